// Import of rows typed on another computer: the enterprise's rows of another copy of a block's
// input table are appended to the local one (R_ADD, first mode). The file is asked for with the
// file-open dialog, or given by the console; a file that is not the expected table is refused
// with a message and nothing changes, and the rows come over all of them or none.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/block.h"
#include "store/table.h"

namespace velt {

class Session;

inline constexpr std::string_view kNoSuchFile = "Такой файл не существует";
inline constexpr std::string_view kFileLabel = "Имя файла:";
inline constexpr std::string_view kOpenButton = "Oткрыть";  // its first letter is the Latin O

// The file name part of a path: the text after the last slash or backslash.
std::string sfl(std::string_view path);

enum class ImportOutcome {
  Cancelled,  // the dialog was cancelled: nothing said, nothing changed
  Refused,    // the file was refused with its message; nothing changed
  Imported,   // the enterprise's rows of the file appended (perhaps none) and renumbered
};

// Checks `file` as the import of `expected` (a file name such as "ptsne.dbf") and appends its
// visible records with nom = k_pes to the block's input table, fields matched by name (those
// the file lacks stay empty), then renumbers the enterprise's rows. The file must carry every
// field of `required`. `appended`, when given, receives the number of rows appended.
ImportOutcome importRows(Session& session, const BlockDefinition& def,
                         const std::filesystem::path& file, std::string_view expected,
                         const std::vector<std::string>& required, std::size_t* appended = nullptr);

// The second mode: the counters `fields` of the first visible record of `file` with nom = k_pes
// (whatever its other keys) are added to record `rec` of `table`, a null or missing counter
// counting as 0; `prepare` is run on the record first (it turns its nulls into 0). The file
// must carry `nom` and at least one of the counters.
ImportOutcome addCounters(Session& session, const std::string& table, std::size_t rec,
                          const std::filesystem::path& file, std::string_view expected,
                          const std::vector<std::string>& fields,
                          const std::function<void(store::Table&, std::size_t)>& prepare = {});

// The same after asking for the file with the dialog limited to dbf files.
ImportOutcome importRowsAsked(Session& session, const BlockDefinition& def,
                              std::string_view expected, const std::vector<std::string>& required);

}  // namespace velt
