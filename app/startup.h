// One run of the program over one working folder: the tables, the run state, the error handler
// and the start-up and shutdown that every front end goes through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/error_handler.h"
#include "app/period.h"
#include "app/run_state.h"
#include "app/table_memory.h"
#include "platform/ui.h"
#include "store/database.h"

namespace velt {

enum class StartResult {
  Ready,           // start-up ran to its end (some steps may have failed: see errors())
  FolderBusy,      // another copy holds the folder; the user was told
  FolderFailed,    // the folder could not be taken for another reason (handler shown)
  FolderReadOnly,  // nothing can be written in the folder; the user was told
  EndedByUser,     // the user answered Yes in the error question
  DamagedEnterprises,  // main holds no record after it was fixed
};

// The enterprise tables kept open for the whole run and compacted tables, in start-up order.
struct OpenStep {
  std::string_view table;
  bool keptOpen;  // opened for exclusive use and kept open; otherwise compacted by OPEN_DB
};
const std::vector<OpenStep>& openOrder();

// Whether a file can be made in the folder: tried with a file of a unique name, removed again.
bool folderWritable(const std::filesystem::path& dir);
// "Нет доступа на запись в папку " and the folder.
std::string readOnlyFolderMessage(const std::filesystem::path& dir);

// Whether a file name is one a save cut short leaves beside the file it replaces: a workbook's
// ".Velt-sostav_5.2015.xls.Ab12Cd", ".Velt.xls.tmp", a seeded table's "~new_rasper.dbf", the
// settings file's ".velt.ini.Ab12Cd", the memory of the tables' ".velt-st.tables.Ab12Cd".
bool isCutShortSave(std::string_view name);
// Removes such files from the folder (the caller holds it); returns their names.
std::vector<std::string> removeCutShortSaves(const std::filesystem::path& dir);

class Session {
 public:
  Session(std::filesystem::path dir, Ui& ui);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the start-up up to the point where the windows open: takes the folder, creates the
  // tables a fresh installation lacks, upgrades the schema, sets the run state, compacts the
  // tables, fixes the enterprise list in main, selects the first enterprise and derives the
  // period. Every step runs under the error handler; a failed step does not stop the later
  // ones unless the user asks to end.
  StartResult startup();

  // Shutdown: closes every table. Safe to call more than once.
  void cleanup();

  // Whether the run may go on (start-up reached its end and nobody asked to end since).
  bool running() const { return started_ && !errors_.endRequested(); }

  store::Database& db() { return db_; }
  Ui& ui() { return ui_; }
  RunState& state() { return state_; }
  const RunState& state() const { return state_; }
  ErrorHandler& errors() { return errors_; }

  // The period of rasper, derived again (tper below 1 stored as 1) into the run state.
  PeriodInfo refreshPeriod();

 private:
  bool openTables(TableMemory& memory);
  void fixEnterprises();

  store::Database db_;
  Ui& ui_;
  RunState state_;
  ErrorHandler errors_;
  bool started_ = false;
};

}  // namespace velt
