// Layouts of every table of the program: the single source used to create a fresh
// installation, by the schema upgrade's tests and by the rest of the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/table.h"

namespace velt::store {

struct TableLayout {
  std::string name;           // "main", "pbc", "arx_pbc", ...
  std::vector<Field> fields;  // the full current layout, in column order
};

// Every table of the program except the work tables (tmp, tmp1, tmp2), which are rebuilt on use.
const std::vector<TableLayout>& catalogue();

// nullptr when the name is not a catalogued table.
const TableLayout* findLayout(std::string_view name);

// Nominal voltage, kV, of the transformer catalogue's groups 1..5 (kat_tran.priz).
inline constexpr double kGroupVoltage[5] = {6, 10, 20, 35, 110};

// Creates every catalogued table that the folder lacks, empty with its layout; `rasper` gets
// one record for the given period, the monthly distribution tables (popr, popr1, popr_k) one
// record of equal shares summing exactly to their target, `kat_tran` the starter catalogue read
// from `starterCatalogue` (a file of the program's data, found by start-up: starterCatalogueFile()
// of platform/data_dirs.h). Returns the names created.
std::vector<std::string> createMissingTables(Database& db, int year, int month,
                                             const std::filesystem::path& starterCatalogue);

}  // namespace velt::store
