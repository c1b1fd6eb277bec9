/*
 * Merges the counters of a dbf file into one record of sne: requireSneRecord finds the record and
 * addCounters does the adding over the field list kept here. The variant that asks only obtains a
 * path from the file dialog, then takes the same route.
 */
#include "blocks/auxiliaries/sne_import.h"

#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "store/utf8_path.h"

namespace velt {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& sneImportCounters() {
  static const std::vector<std::string> fields{
      "n35",    "n110_10", "n110_35", "n220",       "n330",       "n500",  "nopu35", "nopu110_10",
      "nopu110_35", "nper35", "nper110_10", "nper110_35", "nm35", "nm110",  "nm220",  "nb35",
      "nb110",  "nb220",   "nb330",   "nb500",      "npb",        "npz",   "nkp",    "nkrz",
      "nks",    "nkb",     "npsk",    "npsk2",      "nsk",        "ssk",   "ntd",    "std7",
      "nts",    "sts",     "nkz35",   "nkz110",     "nkz220",     "npn35", "npn110", "spl",
      "oxtr",   "oxb"};
  return fields;
}

ImportOutcome addSneCounters(Session& session, int nom1, const std::filesystem::path& file) {
  const std::size_t rec = requireSneRecord(session, nom1);
  return addCounters(session, "sne", rec, file, "sne.dbf", sneImportCounters(),
                     [](store::Table& sne, std::size_t r) { Prov_Null(sne, r); });
}

ImportOutcome addSneCountersAsked(Session& session, int nom1) {
  const auto chosen = session.ui().chooseFile("dbf", kFileLabel, kOpenButton);
  // Without a chosen file the function leaves before the record is even looked up.
  if (!chosen) return ImportOutcome::Cancelled;
  return addSneCounters(session, nom1, pathFromUtf8(*chosen));
}

}  // namespace velt
