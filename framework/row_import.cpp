#include "framework/row_import.h"

#include <optional>
#include <system_error>

#include "app/common.h"
#include "app/error_handler.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

namespace {

// Changes A to Z only and leaves other bytes alone, so Cyrillic letters in a file name must match
// in case.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

ImportOutcome refuse(Session& session, const std::string& message) {
  session.ui().tell(message, kErrorTitle, Icon::Stop);
  return ImportOutcome::Refused;
}

}  // namespace

// Cuts after the last slash of either kind: C:\data\pbc.dbf gives pbc.dbf, and a name without a
// slash comes back whole.
std::string sfl(std::string_view path) {
  const auto at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

namespace {

// The checks both modes make before anything is read: the file is there, has the expected
// name, is not the working folder's own table and opens as a table. Returns the refusal.
std::optional<ImportOutcome> refusedFile(Session& session, const fs::path& file,
                                         std::string_view expected, const fs::path& own) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return refuse(session, std::string(kNoSuchFile));
  if (lowerAscii(sfl(utf8FromPath(file))) != lowerAscii(expected))
    return refuse(session, "Имя файла должно быть " + std::string(expected));
  if (fs::equivalent(file, own, ec))
    return refuse(session, "Выбран файл " + utf8FromPath(file) +
                               " рабочей папки программы. Выберите файл, набранный на другом "
                               "компьютере.");
  return std::nullopt;
}

}  // namespace

ImportOutcome importRows(Session& session, const BlockDefinition& def, const fs::path& file,
                         std::string_view expected, const std::vector<std::string>& required,
                         std::size_t* appended) {
  if (appended) *appended = 0;
  store::Table& input = blockInput(session, def);
  // The working folder's own table would append the enterprise's rows to themselves.
  if (auto refused = refusedFile(session, file, expected, input.path())) return *refused;

  const double nom = session.state().k_pes;
  // The file is looked at before anything is appended: it must be a table of the block's layout.
  {
    std::optional<store::Table> other;
    try {
      // Only read, and not held: the file may lie on a read-only medium or be open elsewhere.
      other.emplace(store::Table::openReadOnly(file));
    } catch (const store::StoreError& e) {
      return refuse(session, "Файл " + utf8FromPath(file) + " не удается прочитать как таблицу: " + e.what());
    }
    std::string missing;
    std::size_t lacking = 0;
    for (const std::string& f : required)
      if (!other->hasField(f)) {
        missing += (missing.empty() ? "" : ", ") + f;
        ++lacking;
      }
    if (!missing.empty())
      return refuse(session, "Файл " + utf8FromPath(file) + " не является таблицей " + def.name +
                                 (lacking == 1 ? ": в нем нет поля " : ": в нем нет полей ") + missing);
    // The rows are numbered after the enterprise's own: as many as "Добавить строку" takes.
    std::size_t coming = 0;
    try {
      coming = other->select([nom](const store::Row& r) { return r.number("nom") == nom; }).size();
    } catch (const store::StoreError& e) {
      return refuse(session, "Файл " + utf8FromPath(file) + " не удается прочитать как таблицу: " + e.what());
    }
    try {
      checkRowLimit(input, input.select(enterpriseRows(session.state().k_pes)).size() + coming,
                    "Строки из файла " + sfl(utf8FromPath(file)) + " не добавлены.");
    } catch (const Refusal& e) {
      session.ui().tell(e.what(), kProgramTitle, Icon::Information);
      return ImportOutcome::Refused;
    }
  }

  store::Transaction tx(session.db(), "добавление строк из " + sfl(utf8FromPath(file)) + ", " + def.name);
  std::size_t n = 0;
  try {
    n = input.appendFrom(file, [nom](const store::Row& r) { return r.number("nom") == nom; });
  } catch (const store::io::IoError&) {
    // A table that cannot be written is a run-time error of the action, undone as a whole.
    throw;
  } catch (const store::StoreError& e) {
    // Nothing was appended: the table converts every record before it writes one.
    return refuse(session, "Строки из файла " + utf8FromPath(file) + " не добавлены: " + e.what());
  }
  W_NPP(input, enterpriseRows(session.state().k_pes));
  tx.commit();
  if (appended) *appended = n;
  return ImportOutcome::Imported;
}

ImportOutcome addCounters(Session& session, const std::string& table, std::size_t rec,
                          const fs::path& file, std::string_view expected,
                          const std::vector<std::string>& fields,
                          const std::function<void(store::Table&, std::size_t)>& prepare) {
  store::Table& local = session.db().table(table);
  if (auto refused = refusedFile(session, file, expected, local.path())) return *refused;

  std::vector<double> add(fields.size(), 0.0);
  {
    std::optional<store::Table> other;
    try {
      // Only read, and not held: the file may lie on a read-only medium or be open elsewhere.
      other.emplace(store::Table::openReadOnly(file));
    } catch (const store::StoreError& e) {
      return refuse(session, "Файл " + utf8FromPath(file) + " не удается прочитать как таблицу: " + e.what());
    }
    bool any = false;
    for (const std::string& f : fields) any = any || other->hasField(f);
    if (!other->hasField("nom") || !any)
      return refuse(session, "Файл " + utf8FromPath(file) + " не является таблицей " + table +
                                 ": в нем нет полей счетчиков");
    const double nom = session.state().k_pes;
    const auto from = other->locate([nom](const store::Row& r) { return r.number("nom") == nom; });
    for (std::size_t i = 0; from && i < fields.size(); ++i)
      if (other->hasField(fields[i])) {
        if (other->field(fields[i]).type != 'N' && other->field(fields[i]).type != 'F')
          return refuse(session, "Файл " + utf8FromPath(file) + ": поле " + fields[i] + " не числовое");
        add[i] = other->number(*from, fields[i]);  // a null reads 0
      }
  }

  store::Transaction tx(session.db(), "сложение данных из " + sfl(utf8FromPath(file)));
  if (prepare) prepare(local, rec);
  std::vector<std::pair<int, store::Value>> sums;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int fi = local.fieldIndex(fields[i]);
    if (fi < 0) throw store::StoreError("В таблице " + table + " нет поля " + fields[i]);
    const store::Value v = local.number(rec, fi) + add[i];
    checkFieldValue(local, fields[i], v);
    sums.emplace_back(fi, v);
  }
  local.set(rec, sums);
  tx.commit();
  return ImportOutcome::Imported;
}

ImportOutcome importRowsAsked(Session& session, const BlockDefinition& def,
                              std::string_view expected, const std::vector<std::string>& required) {
  const auto chosen = session.ui().chooseFile("dbf", kFileLabel, kOpenButton);
  if (!chosen) return ImportOutcome::Cancelled;
  return importRows(session, def, pathFromUtf8(*chosen), expected, required);
}

}  // namespace velt
