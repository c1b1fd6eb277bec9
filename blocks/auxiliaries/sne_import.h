// "Сложение данных с других комп-ров" of the auxiliaries screen: the counters of a "sne.dbf"
// typed on another computer added into the record on the screen.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "framework/row_import.h"

namespace velt {

class Session;

// The counters added, in the order of the input screen's upkeep.
const std::vector<std::string>& sneImportCounters();

// Adds the counters of `file` into the selected enterprise's record `nom1` of sne.
ImportOutcome addSneCounters(Session& session, int nom1, const std::filesystem::path& file);
// The same after asking for the file.
ImportOutcome addSneCountersAsked(Session& session, int nom1);

}  // namespace velt
