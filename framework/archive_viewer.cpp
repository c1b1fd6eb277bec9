#include "framework/archive_viewer.h"

#include "framework/archive_run.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "store/file_io.h"
#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/report_data.h"
#include "platform/report/report.h"
#include "store/database.h"
#include "store/journal.h"
#include "store/table.h"

namespace velt {

namespace {

namespace fs = std::filesystem;

// These codes are pieces of field names: "04" gives u04, u04mn and u04mx. commonTmpFields and
// archivedMonthSums both build names from the two arrays, so a change here alters the columns of
// tmp and the sums together.
const char* const kLevelCodes[] = {"04", "6", "35", "110", "220", "500"};
const char* const kPtLevelCodes[] = {"6", "35", "110", "220", "500"};

// The totals fields every block's tmp has, in their order in tmp.
std::vector<std::string> commonTmpFields() {
  std::vector<std::string> f = {"mes_god", "nomz", "nom", "nmes", "ngod", "mn", "sr", "mx"};
  // The two loops nest in opposite ways, and that fixes the column order: the u fields run level
  // by level (u04, u04mn, u04mx, u6 ...), the pt fields suffix by suffix (pt6n, pt35n ... pt500n,
  // then pt6nmn ...).
  for (const char* l : kLevelCodes)
    for (const char* suffix : {"", "mn", "mx"}) f.push_back(std::string("u") + l + suffix);
  for (const char* suffix : {"", "mn", "mx"})
    for (const char* l : kPtLevelCodes) f.push_back(std::string("pt") + l + "n" + suffix);
  for (const char* name : {"pt", "ptmn", "ptmx"}) f.emplace_back(name);
  return f;
}

std::vector<std::string> tmpFields(const BlockDefinition& def) {
  std::vector<std::string> f = commonTmpFields();
  // An extra that repeats a common field is skipped, so no column is asked for twice; the others
  // follow the common fields in the order of the definition.
  for (const std::string& extra : def.tmpExtras)
    if (std::find(f.begin(), f.end(), extra) == f.end()) f.push_back(extra);
  return f;
}

// Translates k_pes, which finds the record in main, into that record's nom, the number the archive
// rows are matched by. A missing record throws, so no caller goes on with a made-up enterprise.
int enterpriseNom(Session& session) {
  store::Table& main = session.db().table("main");
  const auto rec = mainRecord(main, session.state().k_pes);
  if (!rec)
    throw std::runtime_error("В таблице main нет записи ПЭС с номером " +
                             std::to_string(session.state().k_pes));
  return static_cast<int>(std::lround(main.number(*rec, "nom")));
}

// A work table is rebuilt whole; one left open by an earlier step is let go first, or the
// rebuilding would find it held.
fs::path workTable(Session& session, std::string_view name) {
  if (session.db().isOpen(name)) session.db().close(name);
  return session.db().file(name);
}

// An unset condition lets the row through. Views made by archiveViewOf leave both conditions unset
// and so are not narrowed.
bool passes(const store::Condition& c, const store::Row& r) { return !c || c(r); }

// What tmp was last built from in this process, so that the printing right after the opening
// of a viewer need not read arx_sum again: the block and enterprise, arx_sum's file stamp and
// tmp's own, and when it was built by the file system's clock.
struct TmpSource {
  int number = 0;
  int nom = 0;
  std::vector<std::string> fields;
  platform::FileStamp sum, tmp;
  std::int64_t builtAt = 0;
};


std::map<fs::path, TmpSource>& tmpSources() {
  static std::map<fs::path, TmpSource> sources;
  return sources;
}

// The block's rows of arx_sum for the enterprise into tmp. A tmp built here from an arx_sum
// whose file is exactly as it was then (and was not changed in the clock's tick of the building,
// which its stamp could not show), and that nobody has touched since, holds those rows already.
// A view that narrows the rows by a condition of its own is always built afresh.
fs::path buildTmp(Session& session, const ArchiveView& view, int nom) {
  const fs::path tmp = workTable(session, "tmp");
  const fs::path sumFile = session.db().file("arx_sum");
  const auto sumNow = platform::fileStamp(sumFile);
  const auto tmpNow = platform::fileStamp(tmp);
  auto& sources = tmpSources();
  if (const auto it = sources.find(tmp); it != sources.end()) {
    const TmpSource& was = it->second;
    if (!view.listed && was.number == view.number && was.nom == nom && was.fields == view.tmpFields && sumNow &&
        tmpNow && *sumNow == was.sum && *tmpNow == was.tmp && platform::latestChange(was.sum) < was.builtAt)
      return tmp;
    sources.erase(it);
  }
  store::TableUse sum(session.db(), "arx_sum");
  const double nomz = view.number;
  // The columns are looked up once: the condition is asked of every record of arx_sum.
  const int nomField = fieldPosition(sum.table(), "nom"), blockField = fieldPosition(sum.table(), "nomz");
  sum.table().selectDistinctInto(tmp, view.tmpFields, [=, &view](const store::Row& r) {
    return r.table().number(r.recno(), nomField) == static_cast<double>(nom) &&
           r.table().number(r.recno(), blockField) == nomz && passes(view.listed, r);
  });
  const std::int64_t builtAt = platform::fileClockNow();
  const auto sumAfter = platform::fileStamp(sumFile);
  const auto tmpAfter = platform::fileStamp(tmp);
  if (!view.listed && sumNow && sumAfter && tmpAfter && *sumAfter == *sumNow)
    sources[tmp] = TmpSource{view.number, nom, view.tmpFields, *sumNow, *tmpAfter, builtAt};
  return tmp;
}

// VAL() of a piece of the period key: leading blanks, digits; anything else reads 0.
int keyNumber(std::string_view key, std::size_t from, std::size_t length) {
  // substr throws when the start lies beyond the end of the string, so a key that is too short is
  // answered with 0 first. A length reaching past the end is harmless: substr cuts it.
  if (from >= key.size()) return 0;
  std::string_view s = key.substr(from, length);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  int v = 0;
  for (char c : s) {
    // Reading stops at the first other character and keeps the digits before it: " 6" gives 6,
    // "6/" also 6, and "/2" gives 0. Up to nine digits fit an int; the pieces read in this file
    // have at most four characters.
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The key is captured by value, so the condition does not depend on the caller's string. It is
// compared as a whole string, not as a month and a year.
store::Condition keyRows(const std::string& mes_god, int nomz, int nom) {
  return [mes_god, nomz, nom](const store::Row& r) {
    return r.text("mes_god") == mes_god && r.number("nomz") == static_cast<double>(nomz) &&
           r.number("nom") == static_cast<double>(nom);
  };
}

int blockDecimals(const BlockDefinition& def) {
  const BlockBoundsRule* rule = findBlockBoundsRule(def.name);
  return rule ? rule->decimals : 2;
}

store::Condition keyRows(const std::string& mes_god, const ArchiveView& view, int nom) {
  // The view is captured by reference and must outlive the condition; use it within the call that
  // owns the view, as deleteArchiveEntry does.
  return [base = keyRows(mes_god, view.number, nom), &view](const store::Row& r) {
    return base(r) && passes(view.narrowed, r);
  };
}

// The tolerance absorbs the rounding noise of doubles: 3.0000000001 counts as whole, 2.5 does not.
bool whole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// Counts (kol) are whole numbers for most blocks and print without decimals then; a count
// with a fraction keeps the column's decimals, so nothing is cut off. A block may fix it.
int countDecimals(const ArchiveView& def, const store::Table& t,
                  const std::vector<std::size_t>& recs, const std::vector<double>& more = {}) {
  // The block's own setting wins over what the data hold. After that a table without kol gives 0,
  // and so does an empty selection, because nothing in it has a fraction.
  if (auto it = def.reportDecimals.find("kol"); it != def.reportDecimals.end()) return it->second;
  if (!t.hasField("kol")) return 0;
  bool allWhole = std::all_of(more.begin(), more.end(), whole);
  for (std::size_t rec : recs) allWhole = allWhole && whole(t.number(rec, "kol"));
  return allWhole ? 0 : t.field("kol").decimals;
}

// How the rows of tmp print: every total in the block's decimals but never in more than its
// field keeps (a block of 3 decimals has its level values archived with 2), the codes as whole
// numbers.
ColumnForms totalsForms(const ArchiveView& def, const store::Table& t, int kolDecimals) {
  const int d = def.decimals;
  ColumnForms forms;
  for (const store::Field& f : t.fields()) {
    // Fields of other types get no form here.
    if (f.type != 'N' && f.type != 'F') continue;
    if (f.name == "nomz" || f.name == "nom" || f.name == "nom1" || f.name == "nmes" ||
        f.name == "ngod")
      forms[f.name] = ColumnForm{0, false};
    else if (f.name == "kol")
      forms[f.name] = ColumnForm{kolDecimals, kolDecimals > 0};
    else
      forms[f.name] = ColumnForm{std::min(d, f.decimals), {}};
  }
  return forms;
}

// How the archived rows of a listing print: the losses in the block's decimals, columns the
// block prints otherwise as its calculation report does, the rest with their own decimals.
ColumnForms listingForms(const ArchiveView& def) {
  const int d = def.decimals;
  ColumnForms forms;
  for (const auto& [field, decimals] : def.reportDecimals) forms[field] = ColumnForm{decimals, {}};
  // Set after reportDecimals, so for these three columns the block's decimals replace an entry of
  // the same name.
  for (const char* loss : {"dwmn", "dw", "dwmx"}) forms[loss] = ColumnForm{d, {}};
  return forms;
}

report::Number code(int v) { return report::Number{static_cast<double>(v), 0, false}; }

// The heading of an archive report: the organisation, the enterprise, the run date and the
// archived period (mes_s and y are those of the period printed, not of rasper).
report::ReportData archiveReportData(Session& session, int m_beg, int m_end, int year) {
  const RunState& st = session.state();
  report::ReportData data;
  data.add(headingValues(session));
  // Period 13 picks n_mec[12], so n_mec needs an element for the year after the twelve months. The
  // clamp keeps a number outside 1..13 within the array.
  data.set("mes_s", st.n_mec[static_cast<std::size_t>(std::clamp(m_end, 1, 13) - 1)]);
  data.set("y", std::to_string(year));
  data.set("period", archivePeriodText(st, m_beg, m_end, year));
  data.set("m_beg", code(m_beg));
  data.set("m_end", code(m_end));
  data.set("ggg", code(year));
  // The genitive names stop at December, hence the clamp to 12 here and not 13: the listing of a
  // year passes 13 as m_beg as well and gets the twelfth name.
  data.set("mes_beg", std::string(kMonthsGenitive[static_cast<std::size_t>(std::clamp(m_beg, 1, 12) - 1)]));
  data.set("mes_end", st.n_mec[static_cast<std::size_t>(std::clamp(m_end, 1, 13) - 1)]);
  return data;
}

// Orders record numbers, not the table itself. Records of the same month keep their relative
// order.
std::vector<std::size_t> byMonth(const store::Table& t, std::vector<std::size_t> recs) {
  std::stable_sort(recs.begin(), recs.end(), [&](std::size_t a, std::size_t b) {
    return t.number(a, "nmes") < t.number(b, "nmes");
  });
  return recs;
}

// Returns a reference into the view, so the view must outlive its use. An unset name throws before
// render is called.
const std::string& reportName(const ArchiveView& def, const std::string& name, const char* what) {
  if (name.empty())
    throw std::runtime_error("Для блока " + def.name + " не задан отчет " + what);
  return name;
}

void printListing(Session& session, const ArchiveView& def, int nom, const std::string& key,
                  int period, int year) {
  const fs::path tmpFile = buildTmp(session, def, nom);
  const fs::path tmp2File = workTable(session, "tmp2");
  {
    store::Table tmp = store::Table::open(tmpFile);
    tmp.selectDistinctInto(tmp2File, {}, [&key](const store::Row& r) { return r.text("mes_god") == key; });
  }
  const fs::path tmp1File = workTable(session, "tmp1");
  {
    store::TableUse archive(session.db(), def.archiveTable);
    const store::Condition ofPeriod = archivedPeriod(archive.table(), nom, period, year);
    // Where the period lies comes from the archive's memory of its periods, when the records it
    // names are the period's; otherwise from a pass over the archive, which is remembered.
    std::optional<ArchivePeriods> known = recallPeriods(archive.table());
    std::vector<std::size_t> records;
    if (known) records = known->records(nom, period, year);
    if (!known || !known->holds(archive.table(), records, nom, period, year)) {
      known = ArchivePeriods::read(archive.table());
      records = known->records(nom, period, year);
      rememberPeriods(archive.table(), *known);
    }
    archive.table().selectDistinctInto(
        tmp1File, def.listingFields, [&](const store::Row& r) { return ofPeriod(r) && passes(def.narrowed, r); },
        &records);
  }

  store::Table tmp2 = store::Table::open(tmp2File);
  const std::vector<std::size_t> totals = tmp2.select();
  if (totals.empty())
    throw std::runtime_error("В таблице arx_sum нет итогов блока " + std::to_string(def.number) +
                             " за " + key);
  store::Table tmp1 = store::Table::open(tmp1File);

  report::ReportData data = archiveReportData(session, period, period, year);
  data.add(def.reportValues);
  data.lists["tmp1"] = tableRows(tmp1, tmp1.select(), listingForms(def));
  data.lists["tmp2"] = tableRows(tmp2, {totals.front()},
                                 totalsForms(def, tmp2, countDecimals(def, tmp2, {totals.front()})));
  const ReportDocument doc = report::render(reportName(def, def.archiveReport, "архива за период"), data);
  tmp1.close();
  tmp2.close();
  session.ui().preview(doc);
}

void printSum(Session& session, const ArchiveView& def, int nom, int m_beg, int m_end, int year) {
  const fs::path tmpFile = buildTmp(session, def, nom);
  const fs::path tmp1File = workTable(session, "tmp1");
  {
    store::Table tmp = store::Table::open(tmpFile);
    tmp.selectDistinctInto(tmp1File, {}, [=](const store::Row& r) {
      const double n = r.number("nmes");
      // printArchivePeriod sends period 13 to printListing, so m_end is at most 12 here. For
      // months 1..6 the year's own row, with nmes 13, fails n <= m_end and is not added on top of
      // its months.
      return n >= m_beg && n <= m_end && r.number("ngod") == static_cast<double>(year);
    });
  }
  store::Table tmp1 = store::Table::open(tmp1File);
  const std::vector<std::size_t> months = byMonth(tmp1, tmp1.select());

  std::map<std::string, double, std::less<>> total = archivedMonthSums(tmp1, months);

  RunState& st = session.state();
  // These names must be ones archivedMonthSums fills: operator[] would add an unknown name with 0,
  // and the loop below would pass it to the report.
  st.sdw = total["sdw"];
  st.sdwmn = total["sdwmn"];
  st.sdwmx = total["sdwmx"];
  st.ssn = total["ssn"];

  const int d = def.decimals;
  // The total is checked along with the months so that one number of decimals suits the whole
  // column: 2.5 and 3.5 add up to a whole 6, yet the fractions of the months keep the decimals for
  // all three.
  const int kolDecimals = countDecimals(def, tmp1, months, {total["skk"]});
  // The level sums (su...) add the level fields, which keep 2 decimals whatever the block's.
  const int levelDecimals = tmp1.hasField("u6") ? std::min(d, tmp1.field("u6").decimals) : d;
  report::ReportData data = archiveReportData(session, m_beg, m_end, year);
  data.add(def.reportValues);
  for (const auto& [name, v] : total) {
    // rfind with position 0 tests for a leading "su". That takes in su6pt, su6n and su330 too,
    // while ssn, sdw, sdwmn and sdwmx fall through to the block's decimals.
    const int places = name == "skk" ? kolDecimals : name.rfind("su", 0) == 0 ? levelDecimals : d;
    data.set(name, report::Number{v, places, name != "skk" || kolDecimals > 0});
  }
  report::Rows rows = tableRows(tmp1, months, totalsForms(def, tmp1, kolDecimals));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row i is paired with record months[i], so the rows must stay in the order in which months
    // was passed to tableRows.
    const auto n = std::lround(tmp1.number(months[i], "nmes"));
    rows[i]["mes"] = n >= 1 && n <= 12 ? st.n_mec[static_cast<std::size_t>(n - 1)] : std::to_string(n);
  }
  data.lists["tmp1"] = std::move(rows);
  const ReportDocument doc = report::render(reportName(def, def.sumReport, "суммы за период"), data);
  tmp1.close();
  session.ui().preview(doc);
}

}  // namespace

std::map<std::string, double, std::less<>> archivedMonthSums(const store::Table& tmp,
                                                             const std::vector<std::size_t>& recs) {
  // Every sum starts at 0 and adds the field of each month as it is stored.
  std::vector<std::pair<std::string, std::string>> sums;  // {name, field of tmp}
  // Each pair ties a report name to its source field, and the loop further down does the adding
  // for all of them alike.
  for (const char* l : kLevelCodes)
    for (const char* suffix : {"", "mn", "mx"})
      sums.emplace_back(std::string("su") + l + suffix, std::string("u") + l + suffix);
  for (const char* l : kPtLevelCodes) sums.emplace_back(std::string("su") + l + "pt", std::string("pt") + l + "n");
  for (const char* suffix : {"", "mn", "mx"})
    for (const char* l : kPtLevelCodes)
      sums.emplace_back(std::string("su") + l + "n" + suffix, std::string("pt") + l + "n" + suffix);
  sums.emplace_back("su330", "pt");
  sums.emplace_back("su330mn", "ptmn");
  sums.emplace_back("su330mx", "ptmx");
  sums.emplace_back("ssn", "sn");
  sums.emplace_back("skk", "kol");
  sums.emplace_back("sdw", "sr");
  sums.emplace_back("sdwmn", "mn");
  sums.emplace_back("sdwmx", "mx");

  std::map<std::string, double, std::less<>> total;
  for (const auto& [name, field] : sums) {
    double v = 0;
    // The name is entered even when the field is missing, so a report finds the same 18 + 5 + 15 +
    // 3 + 5 = 46 names for any block. With no records they are all 0.
    if (tmp.hasField(field))
      for (std::size_t rec : recs) v += tmp.number(rec, field);
    total[name] = v;
  }
  return total;
}

// Makes keyNumber available outside this file, so that other code reads a key by the same rule as
// deleteArchiveEntry.
int periodKeyNumber(std::string_view key, std::size_t from, std::size_t length) {
  return keyNumber(key, from, length);
}

std::string archivePeriodText(const RunState& state, int m_beg, int m_end, int year) {
  const std::string y = std::to_string(year);
  // The year has to be tested first: its listing comes with m_beg and m_end both 13, which would
  // otherwise pass the equality test below and be clamped to the twelfth month.
  if (m_end == kYearPeriod) return y + " год";
  const std::string& last = state.n_mec[static_cast<std::size_t>(std::clamp(m_end, 1, 12) - 1)];
  if (m_beg == m_end) return last + " " + y;
  return "с " + std::string(kMonthsGenitive[static_cast<std::size_t>(std::clamp(m_beg, 1, 12) - 1)]) +
         " по " + last + " " + y;
}

// listed, narrowed and reportValues stay empty, so the view takes all rows of the block and
// enterprise and adds no report values.
ArchiveView archiveViewOf(const BlockDefinition& def) {
  ArchiveView v;
  v.number = def.number;
  v.name = def.name;
  v.archiveTable = def.archiveTable;
  v.tmpFields = tmpFields(def);
  v.listingFields = def.listingFields;
  v.archiveReport = def.archiveReport;
  v.sumReport = def.sumReport;
  v.decimals = blockDecimals(def);
  v.reportDecimals = def.reportDecimals;
  return v;
}

std::vector<ArchiveEntry> openArchiveList(Session& session, const BlockDefinition& def) {
  return openArchiveList(session, archiveViewOf(def));
}

std::vector<ArchiveEntry> openArchiveList(Session& session, const ArchiveView& def) {
  const int nom = enterpriseNom(session);
  store::Table tmp = store::Table::open(buildTmp(session, def, nom));
  std::vector<ArchiveEntry> entries;
  for (std::size_t rec : tmp.select())
    entries.push_back({tmp.text(rec, "mes_god"), static_cast<int>(std::lround(tmp.number(rec, "nmes"))),
                       static_cast<int>(std::lround(tmp.number(rec, "ngod")))});
  std::stable_sort(entries.begin(), entries.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
    // Compares numbers, not keys: as text " 6/2008" would come before "12/2007", because a blank
    // sorts before a digit. Within a year the period 13 follows month 12.
    return a.ngod != b.ngod ? a.ngod < b.ngod : a.nmes < b.nmes;
  });
  return entries;
}

bool deleteArchiveEntry(Session& session, const BlockDefinition& def, const ArchiveEntry& entry) {
  return deleteArchiveEntry(session, archiveViewOf(def), entry);
}

bool deleteArchiveEntry(Session& session, const ArchiveView& def, const ArchiveEntry& entry) {
  if (entry.mes_god.empty()) return false;
  if (def.archiveTable.empty())
    throw std::runtime_error("У блока " + std::to_string(def.number) + " не задана таблица архива");
  const int nom = enterpriseNom(session);
  if (session.ui().ask(kDeleteQuestion, kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return false;

  const int month = keyNumber(entry.mes_god, 0, 2);
  const int year = keyNumber(entry.mes_god, 3, 4);
  store::Transaction tx(session.db(), blockActionName(def.number, "удаление из архива"));
  {
    store::TableUse archive(session.db(), def.archiveTable);
    const store::Condition ofPeriod = archivedPeriod(archive.table(), nom, month, year);
    archive.table().markDeleted([&](const store::Row& r) { return ofPeriod(r) && passes(def.narrowed, r); });
  }
  {
    store::TableUse sum(session.db(), "arx_sum");
    sum.table().markDeleted(keyRows(entry.mes_god, def, nom));
  }
  // tmp is the list being shown; one that another viewer built over other fields is not ours
  // and is rebuilt by the next opening anyway.
  const fs::path tmpFile = workTable(session, "tmp");
  if (store::io::exists(tmpFile)) {
    store::Table tmp = store::Table::open(tmpFile);
    if (tmp.hasField("mes_god") && tmp.hasField("nomz") && tmp.hasField("nom"))
      tmp.markDeleted(keyRows(entry.mes_god, def, nom));
  }
  tx.commit();
  return true;
}

ArchivePrint printArchivePeriod(Session& session, const BlockDefinition& def,
                                const ArchiveEntry& selected, int firstMonth) {
  return printArchivePeriod(session, archiveViewOf(def), selected, firstMonth);
}

ArchivePrint printArchivePeriod(Session& session, const ArchiveView& def,
                                const ArchiveEntry& selected, int firstMonth) {
  // Both range checks run before the run state is touched, so a refused call leaves m_beg and
  // m_end as they were.
  if (firstMonth < 1 || firstMonth > 12)
    throw std::runtime_error("Первый месяц периода " + std::to_string(firstMonth) +
                             " вне диапазона 1..12");
  if (selected.nmes > kYearPeriod)
    throw std::runtime_error("Период " + std::to_string(selected.nmes) + " вне диапазона 1..13");
  RunState& st = session.state();
  st.m_beg = firstMonth;
  st.m_end = selected.nmes;
  // An entry with period 0 ends here as well, since firstMonth is at least 1. m_beg and m_end stay
  // set even though nothing is printed.
  if (st.m_end < st.m_beg) {
    session.ui().notice(kWrongPeriod, kWrongPeriodSeconds);
    return ArchivePrint::WrongPeriod;
  }

  const int nom = enterpriseNom(session);
  // From 6 to 6 lists June, and from 3 to 13 lists the year whatever the first month; from 1 to 6
  // goes to printSum.
  if (st.m_end == st.m_beg || st.m_end == kYearPeriod) {
    // An entry without a key gets one built from its period and year, because printListing finds
    // the totals by key.
    const std::string key =
        selected.mes_god.empty() ? periodKey(selected.nmes, selected.ngod) : selected.mes_god;
    printListing(session, def, nom, key, st.m_end, selected.ngod);
    // The listing of block 4's sum over substations is a one-off: the next view is of one
    // substation again.
    st.pr_999 = 0;
  } else {
    printSum(session, def, nom, st.m_beg, st.m_end, selected.ngod);
  }
  return ArchivePrint::Printed;
}

}  // namespace velt
