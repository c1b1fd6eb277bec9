// Procedures every screen and the start-up share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/table_memory.h"
#include "platform/ui.h"
#include "store/database.h"
#include "store/table.h"

namespace velt {

// Renumbers the visible rows that pass the filter 1..n, in stored order, into npp (only rows
// whose number changes are written); rows outside the filter keep theirs. Returns the first
// of those rows, the one a screen then shows as current.
std::optional<std::size_t> W_NPP(store::Table& table, const store::Condition& filter = {});

// The filter of a block screen: the rows of one enterprise.
store::Condition enterpriseRows(int nom);

// Compacts a table at start-up: opens it for exclusive use; when it holds at least one record
// and fewer than half of them are visible, shows "Идет упаковка таблицы <name>" without waiting
// and packs it; closes it again. A table the database already holds open is compacted in place
// and stays open. Returns whether it was packed. With a memory, the count of a table unchanged
// since the last start is taken from it, and what was found is remembered there.
bool OPEN_DB(store::Database& db, Ui& ui, std::string_view name, TableMemory* memory = nullptr);

// The record of main of the enterprise (the first visible record with that nom).
std::optional<std::size_t> mainRecord(const store::Table& main, int nom);

}  // namespace velt
