#include "app/startup.h"

#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <utility>

#include "store/file_io.h"
#include "app/common.h"
#include "app/settings.h"
#include "app/table_memory.h"
#include "platform/data_dirs.h"
#include "platform/files.h"
#include "platform/xls/templates.h"
#include "platform/xls/worksheet.h"
#include "store/catalogue.h"
#include "store/journal.h"
#include "store/upgrade.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

struct Today {
  int year;
  int month;
};

Today today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1};
}

}  // namespace

bool folderWritable(const std::filesystem::path& dir) { return platform::folderWritable(dir); }

std::string readOnlyFolderMessage(const std::filesystem::path& dir) {
  return "Нет доступа на запись в папку " + utf8FromPath(dir);
}

bool isCutShortSave(std::string_view name) {
  const auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  // A workbook save or a template copy writes ".<workbook>.xls.<suffix>" and renames it into
  // place; a seeded table is built as "~new_<table>.dbf"; the settings file as ".velt.ini.<suffix>",
  // the start-up's memory of the tables as ".velt-st.tables.<suffix>", an archive's memory of its
  // periods as ".velt-st.periods.<table>.<suffix>".
  if (name.rfind(".Velt", 0) == 0) {
    const auto xls = name.find(".xls.");
    return xls != std::string_view::npos && xls + 5 < name.size();
  }
  if (name.rfind("~new_", 0) == 0) return endsWith(".dbf") && name.size() > 9;
  if (isTableMemoryTemp(name) || isPeriodsMemoryTemp(name)) return true;
  const std::string settingsTemp = "." + std::string(kSettingsFile) + ".";
  return name.rfind(settingsTemp, 0) == 0 && name.size() > settingsTemp.size();
}

std::vector<std::string> removeCutShortSaves(const std::filesystem::path& dir) {
  std::vector<std::string> removed;
  std::vector<std::filesystem::path> names;
  try {
    names = store::io::list(dir);
  } catch (const store::StoreError&) {
    return removed;  // the folder's other uses report what is wrong with it
  }
  for (const auto& entry : names) {
    const std::string name = utf8FromPath(entry.filename());
    std::error_code ec;
    if (!isCutShortSave(name) || !std::filesystem::is_regular_file(entry, ec)) continue;
    try {
      if (store::io::removeIfExists(entry)) removed.push_back(name);
    } catch (const store::StoreError&) {
      // Litter that stays does no harm; the next start tries again.
    }
  }
  return removed;
}

const std::vector<OpenStep>& openOrder() {
  static const std::vector<OpenStep> order{
      {"dw_u", true},     {"sne", true},   {"pg", false},    {"sum_per", true},
      {"ptdgr", false},   {"ptukl", false}, {"ptuvl", false}, {"arx_sum", false},
      {"kat_tran", false}, {"ptsne", false}, {"pk", false},    {"rasper", false},
      {"pirm", false},    {"pshr", false}, {"ptr", false},   {"pit", false},
      {"pbc", false},     {"main", true},
  };
  return order;
}

Session::Session(std::filesystem::path dir, Ui& ui)
    : db_(std::move(dir)), ui_(ui), errors_(ui) {}

Session::~Session() { cleanup(); }

StartResult Session::startup() {
  started_ = false;

  // A folder that cannot be written fails every step that follows: said once, and the run ends.
  // A probe that fails for another cause (a full disk) goes to the handler with that cause.
  bool writable = false;
  const int failuresAtStart = errors_.failures();
  if (!errors_.guard("folderWritable " + utf8FromPath(db_.dir()), [&] { writable = folderWritable(db_.dir()); }))
    return StartResult::EndedByUser;
  if (errors_.failures() != failuresAtStart) return StartResult::FolderFailed;
  if (!writable) {
    ui_.tell(readOnlyFolderMessage(db_.dir()), kErrorTitle, Icon::Stop);
    return StartResult::FolderReadOnly;
  }

  // Without the folder nothing else may touch the tables: a second copy must not pack or
  // upgrade files the first one is working on.
  const int failuresBefore = errors_.failures();
  bool busy = false;
  const bool goOnAfterLock = errors_.guard("lockFolder " + utf8FromPath(db_.dir()), [&] {
    try {
      db_.lockFolder();
    } catch (const store::TableBusy&) {
      busy = true;
    }
  });
  if (busy) {
    ui_.tell("Таблицы программы в папке " + utf8FromPath(db_.dir()) +
                 " используются другой копией программы. Работа программы будет закончена.",
             kErrorTitle, Icon::Stop);
    return StartResult::FolderBusy;
  }
  if (!goOnAfterLock) return StartResult::EndedByUser;
  if (errors_.failures() != failuresBefore) return StartResult::FolderFailed;
  // Taking the folder rolled back what a killed copy left half done; the user is told which.
  if (const auto& undone = db_.rolledBackAction())
    ui_.notice("Последняя операция (" + *undone + ") не была завершена и отменена", 3);
  // What a save cut short left beside the files it was replacing: nobody else writes here now.
  removeCutShortSaves(db_.dir());

  const auto onUpgradeError = [this](const std::string& step, const std::exception& e) {
    return errors_.handle(e, step);
  };

  const Today now = today();
  if (!errors_.guard("createMissingTables",
                     [&] {
                       store::createMissingTables(db_, now.year, now.month, starterCatalogueFile());
                     }))
    return StartResult::EndedByUser;
  // The workbook templates a fresh installation starts with; existing ones are never replaced,
  // so a template the user edited keeps his changes.
  if (!errors_.guard("createMissingTemplates", [&] { xls::createMissingTemplates(db_.dir()); }))
    return StartResult::EndedByUser;

  // The width of kat_tran.u comes first: the catalogue's clean-up below relies on it.
  bool goOn = true;
  if (!errors_.guard("runUpgrade 1", [&] { goOn = store::runUpgrade(db_, 1, 1, onUpgradeError); }) ||
      !goOn)
    return StartResult::EndedByUser;

  if (!errors_.guard("read " + std::string(kSettingsFile), [&] {
        state_ = RunState{};
        state_.ao_energo = readOrgName(db_.dir());
      }))
    return StartResult::EndedByUser;

  if (!errors_.guard("runUpgrade 2..29",
                     [&] { goOn = store::runUpgrade(db_, 2, 29, onUpgradeError); }) ||
      !goOn)
    return StartResult::EndedByUser;

  // The worksheet of the metered auxiliaries consumption, as the workbook templates: a fresh
  // folder gets one with its four headings, so that block 8's W exchange works from the start.
  if (!errors_.guard("enersne.xls", [&] {
        const std::filesystem::path sheet = db_.dir() / "enersne.xls";
        std::error_code ec;
        if (!std::filesystem::exists(sheet, ec))
          xls::writeWorksheet(db_.table("ptsne"), {"npp", "nom", "name", "w"}, sheet,
                              [](const store::Row&) { return false; });
      }))
    return StartResult::EndedByUser;

  // What the last start found in the tables, for those nobody has changed since.
  TableMemory memory = TableMemory::load(db_.dir());
  if (!openTables(memory)) return StartResult::EndedByUser;

  if (!errors_.guard("main: ПЭС", [&] { fixEnterprises(); })) return StartResult::EndedByUser;
  if (!db_.isOpen("main") || db_.table("main").size() == 0) {
    ui_.notice("Таблица с названиями ПЭС повреждена - обратитесь к разработчикам", 1);
    return StartResult::DamagedEnterprises;
  }

  state_.k_pes = 1;

  if (!errors_.guard("rasper: расчетный период", [&] {
        if (const auto notice = repairStoredPeriod(db_.table("rasper"), now.year, now.month))
          ui_.notice(*notice, 3);
        refreshPeriod();
      }))
    return StartResult::EndedByUser;

  // Remembered last, when every table is as this start leaves it. The memory only spares the
  // next start some reading: when it cannot be written, that start reads the tables in full.
  try {
    memory.save();
  } catch (const std::exception&) {
  }

  started_ = true;
  return StartResult::Ready;
}

bool Session::openTables(TableMemory& memory) {
  for (const OpenStep& s : openOrder()) {
    const std::string name(s.table);
    const int failuresBefore = errors_.failures();
    if (s.keptOpen) {
      if (!errors_.guard("USE " + name + " EXCLUSIVE", [&] { db_.table(name); })) return false;
    } else {
      if (!errors_.guard("OPEN_DB(\"" + name + "\")", [&] { OPEN_DB(db_, ui_, name, &memory); }))
        return false;
    }
    if (name == "kat_tran") {
      // Blank catalogue lines (no group, no voltage) are left over from "Добавить" without
      // typing; the catalogue stays open for the blocks that look types up in it. A catalogue
      // unchanged since the last start, which removed them, has none to look for.
      if (!errors_.guard("kat_tran: DELETE FOR priz = 0 AND u = 0", [&] {
            store::Table& k = db_.table("kat_tran");
            if (memory.unchanged(k)) return;
            store::Transaction tx(db_, "удаление пустых строк таблицы kat_tran");
            const std::size_t marked = k.markDeleted([](const store::Row& r) {
              return r.number("priz") == 0 && r.number("u") == 0;
            });
            tx.commit();
            if (marked > 0) memory.remember(k, k.count());
          }))
        return false;
    }
    // A table that could not be checked is read in full next time.
    if (errors_.failures() != failuresBefore) memory.forget(name);
  }
  return true;
}

void Session::fixEnterprises() {
  store::Transaction tx(db_, "исправление списка ПЭС в таблице main");
  store::Table& main = db_.table("main");
  // Packed only when it holds marked records: a rewrite of an unchanged table would change
  // nothing but the file's times.
  if (main.count() < main.size()) main.pack();
  const auto kol = static_cast<std::size_t>(state_.kol_pes);
  while (main.size() < kol) main.appendBlank();
  for (std::size_t rec = 0; rec < main.size(); ++rec) {
    if (rec < kol) {
      const std::string& name = state_.pes[rec];
      const double nom = static_cast<double>(rec + 1);
      if (main.text(rec, "nob") != name) main.set(rec, "nob", store::Value{name});
      if (main.number(rec, "nom") != nom) main.set(rec, "nom", store::Value{nom});
    } else {
      main.markDeleted(rec);
    }
  }
  tx.commit();
}

PeriodInfo Session::refreshPeriod() { return applyPeriod(db_.table("rasper"), state_); }

void Session::cleanup() {
  started_ = false;
  db_.closeAll();
}

}  // namespace velt
