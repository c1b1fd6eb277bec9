#include "framework/block_actions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "app/common.h"
#include "app/error_handler.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/archive_run.h"
#include "framework/bounds.h"
#include "store/codepage.h"
#include "store/database.h"
#include "store/journal.h"

namespace velt {

namespace {

using Values = std::vector<std::pair<int, store::Value>>;

std::string numberText(double x) { return store::describe(store::Value{x}); }

// A checked value for the record being built; a later value for the same field replaces the
// earlier one, so a record never carries two values of one field.
void put(Values& values, const store::Table& t, std::string_view field, store::Value v) {
  // Looking up the position first makes an unknown field name fail with a message naming the
  // table, and the value is checked before the list changes, so a refused value leaves the record
  // being built as it was.
  const int fi = fieldPosition(t, field);
  checkFieldValue(t, field, v);
  for (auto& [index, value] : values)
    if (index == fi) {
      value = std::move(v);
      return;
    }
  values.emplace_back(fi, std::move(v));
}

// Only a number is rounded. A null, a text or a logical value passes through unchanged, as does
// everything when `decimals` is negative, so an empty loss stays empty and does not turn into 0.
store::Value rounded(store::Value v, int decimals) {
  if (decimals >= 0)
    if (auto* d = std::get_if<double>(&v)) return store::round(*d, decimals);
  return v;
}

bool isPeriodField(std::string_view name) { return name == "nmec" || name == "ngod"; }

// One record of `to` for record `rec` of `from`: the listed fields copied (the period fields
// are left to the caller, which sets them to the period being written).
Values copyFields(const store::Table& from, std::size_t rec, const store::Table& to,
                  const std::vector<FieldCopy>& fields) {
  Values out;
  for (const FieldCopy& fc : fields) {
    // The test is on the target name, so a period field is skipped even when its source has
    // another name, while a source called nmec that goes to some other field is still copied.
    if (isPeriodField(fc.target())) continue;
    // The position is not used here; the call is made for its exception, so that a wrong source
    // name in the block's field list is reported with the table's name.
    fieldPosition(from, fc.from);
    put(out, to, fc.target(), rounded(from.value(rec, fc.from), fc.decimals));
  }
  return out;
}

// Meant to follow copyFields, which leaves these two fields out. As put replaces an earlier value,
// calling it on a record that already holds a period is harmless too.
void putPeriod(Values& values, const store::Table& t, const CurrentPeriod& p) {
  put(values, t, "nmec", static_cast<double>(p.tper));
  put(values, t, "ngod", static_cast<double>(p.y));
}

// Appends every record (the caller's transaction undoes them all should one fail).
std::vector<std::size_t> appendAll(store::Table& t, const std::vector<Values>& records) {
  // The positions come back in the order of `records`, which lets loadFromArchive take the first
  // one as the first loaded row.
  std::vector<std::size_t> added;
  added.reserve(records.size());
  for (const Values& r : records) added.push_back(t.append(r));
  return added;
}


// The screen works on the selected enterprise's visible rows only; any other record handed
// in is a fault of the caller and is refused before anything is written.
void requireEnterpriseRow(const store::Table& input, std::size_t rec, int nom) {
  // The range test has to come first, since the two tests after it read the record. The message
  // counts records from 1, so position 0 is reported as record 1.
  if (rec >= input.size() || input.isDeleted(rec) ||
      input.number(rec, "nom") != static_cast<double>(nom))
    throw std::runtime_error("Запись " + std::to_string(rec + 1) + " таблицы " + input.name() +
                             " не является строкой ПЭС с номером " + std::to_string(nom));
}

// A new row gets number n + 1 from W_NPP: a number the field cannot hold is refused before
// the row is appended, so renumbering never fails half way.
void checkNextNumber(const store::Table& input, std::size_t rowsNow) {
  checkRowLimit(input, rowsNow + 1, "Строка не добавлена.");
  checkFieldValue(input, "npp", static_cast<double>(rowsNow + 1));
}

// New rows and loaded ones have no results yet: their losses are empty, not 0 (a value
// already given for one of them stays).
void putEmptyLosses(Values& values, const store::Table& input) {
  for (const char* f : {"dwmn", "dw", "dwmx"}) {
    // A block whose table lacks one of the three loss fields is accepted: the missing field is
    // passed over, not reported. The scan of `values` keeps a loss that the new-row defaults or
    // the archive copy supplied, because put would otherwise replace it with null.
    const int fi = input.fieldIndex(f);
    if (fi < 0) continue;
    bool given = false;
    for (const auto& [index, value] : values) given = given || index == fi;
    if (!given) put(values, input, f, store::Value{});
  }
}

// Turns a missing rule into an exception, so callers can use the reference without a test. In
// writeArchive this happens before the transaction opens, so a block without levels changes
// nothing.
const BlockBoundsRule& boundsRule(const BlockDefinition& def) {
  const BlockBoundsRule* rule = findBlockBoundsRule(def.name);
  if (!rule) throw std::runtime_error("Для блока " + def.name + " не заданы уровни напряжения");
  return *rule;
}

}  // namespace

// The year and period are stored as table numbers, so they are rounded to the nearest integer
// before derivePeriod works on them. The result is read afresh on each call, so an operation
// should take it once and use that copy throughout, as loading and archive writing do.
CurrentPeriod currentPeriod(Session& session) {
  store::Table& rasper = session.db().table("rasper");
  const std::size_t rec = periodRecord(rasper);
  const PeriodInfo p = derivePeriod(static_cast<int>(std::lround(rasper.number(rec, "y"))),
                                    static_cast<int>(std::lround(rasper.number(rec, "tper"))));
  return {p.tper, p.y};
}

store::Table& blockInput(Session& session, const BlockDefinition& def) {
  if (def.name.empty()) throw std::runtime_error("У блока " + std::to_string(def.number) + " не задана таблица");
  return session.db().table(def.name);
}

std::vector<std::size_t> blockRows(Session& session, const BlockDefinition& def) {
  return blockInput(session, def).select(enterpriseRows(session.state().k_pes));
}

// An enterprise without a record in main gives an empty name and no error, unlike writeArchive,
// which refuses to go on without that record.
std::string enterpriseName(Session& session) {
  store::Table& main = session.db().table("main");
  const auto rec = mainRecord(main, session.state().k_pes);
  return rec ? main.text(*rec, "nob") : std::string();
}

std::string blockActionName(const BlockDefinition& def, std::string_view what) {
  return blockActionName(def.number, what);
}

// Builds the name under which a transaction is opened: "расчет" for block 3 becomes "расчет, блок
// 3".
std::string blockActionName(int number, std::string_view what) {
  return std::string(what) + ", блок " + std::to_string(number);
}

// Opening a block writes to its table, because W_NPP renumbers the enterprise's rows; hence the
// transaction. The result is what W_NPP returns, and it can be empty.
std::optional<std::size_t> activateBlock(Session& session, const BlockDefinition& def) {
  store::Table& input = blockInput(session, def);
  store::Transaction tx(session.db(), blockActionName(def, "нумерация строк"));
  const auto first = W_NPP(input, enterpriseRows(session.state().k_pes));
  tx.commit();
  return first;
}

std::size_t addBlockRow(Session& session, const BlockDefinition& def) {
  store::Table& input = blockInput(session, def);
  const int nom = session.state().k_pes;
  // With 5 rows present this checks that 6 is both within the row limit and storable in npp,
  // before anything is appended.
  checkNextNumber(input, blockRows(session, def).size());
  Values values;
  for (const auto& [field, value] : def.newRow) put(values, input, field, value);
  putEmptyLosses(values, input);
  // The enterprise number is put last so that it wins over any nom among the block's new-row
  // defaults; without it the row would not belong to the enterprise's selection.
  put(values, input, "nom", static_cast<double>(nom));
  store::Transaction tx(session.db(), blockActionName(def, "добавление строки"));
  const std::size_t rec = input.append(values);
  // Appending and numbering share one transaction, so a failure in W_NPP takes the new row away
  // again and no row without a number remains.
  W_NPP(input, enterpriseRows(nom));
  tx.commit();
  return rec;
}

std::vector<store::Value> fillAllDefaults(Session& session, const BlockDefinition& def) {
  store::Table& input = blockInput(session, def);
  // The empty condition takes the first record of the whole table, whichever enterprise it belongs
  // to. The result has one value per entry of fillAllFields, in that order, and holds nulls when
  // the table has no record, so it can be passed to fillAllRows as it is.
  const auto first = input.locate({});
  std::vector<store::Value> values;
  for (const std::string& field : def.fillAllFields)
    values.push_back(first ? input.value(*first, field) : store::Value{});
  return values;
}

void fillAllRows(Session& session, const BlockDefinition& def, const std::vector<store::Value>& values) {
  // Values and fields are paired by position alone, so differing lengths would put values into the
  // wrong fields or read past the end; this is a caller's error and stops before the table is
  // touched.
  if (values.size() != def.fillAllFields.size())
    throw std::invalid_argument("fillAllRows: " + std::to_string(values.size()) + " values for " +
                                std::to_string(def.fillAllFields.size()) + " fields");
  store::Table& input = blockInput(session, def);
  std::vector<std::pair<int, store::Value>> byIndex;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The checks run once, ahead of the transaction, since the same values go into each row. The
    // list of positions built here is then reused for all the rows.
    checkFieldValue(input, def.fillAllFields[i], values[i]);
    byIndex.emplace_back(input.fieldIndex(def.fillAllFields[i]), values[i]);
  }
  store::Transaction tx(session.db(), blockActionName(def, "вставка во все строки"));
  for (std::size_t rec : blockRows(session, def)) input.set(rec, byIndex);
  tx.commit();
}

bool deleteBlockRow(Session& session, const BlockDefinition& def,
                    std::optional<std::size_t> current) {
  if (!current) return false;
  store::Table& input = blockInput(session, def);
  const int nom = session.state().k_pes;
  // The row is checked before the question, so the user is never asked to confirm deleting a row
  // that would then be refused. Cancel is the preselected answer.
  requireEnterpriseRow(input, *current, nom);
  if (session.ui().ask(kDeleteQuestion, kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return false;
  store::Transaction tx(session.db(), blockActionName(def, "удаление строки"));
  input.markDeleted(*current);
  // Renumbering in the same transaction closes the gap the deleted row leaves in npp.
  W_NPP(input, enterpriseRows(nom));
  tx.commit();
  return true;
}

std::size_t copyBlockRow(Session& session, const BlockDefinition& def, std::size_t current) {
  store::Table& input = blockInput(session, def);
  const int nom = session.state().k_pes;
  requireEnterpriseRow(input, current, nom);
  checkNextNumber(input, blockRows(session, def).size());
  store::Transaction tx(session.db(), blockActionName(def, "копирование строки"));
  // The copy starts with the values of its source, so it must be renumbered before the commit to
  // get a number of its own.
  const std::size_t rec = input.appendCopy(current);
  W_NPP(input, enterpriseRows(nom));
  tx.commit();
  return rec;
}

LoadOutcome loadFromArchive(Session& session, const BlockDefinition& def, int tper, int y,
                            std::optional<std::size_t>* first) {
  if (tper < 1 || tper > kYearPeriod)
    throw std::runtime_error("Период " + std::to_string(tper) + " вне диапазона 1..13");
  store::Table& input = blockInput(session, def);
  const int nom = session.state().k_pes;
  const CurrentPeriod now = currentPeriod(session);

  store::TableUse archiveTable(session.db(), def.archiveTable);
  store::Table& archive = archiveTable.table();
  const std::vector<std::size_t> archived = archive.select(archivedPeriod(archive, nom, tper, y));
  if (archived.empty()) {
    session.ui().tell(kNoArchiveDate, kProgramTitle, Icon::Information);
    return LoadOutcome::NoSuchDate;
  }

  // Every loaded row is built and checked before the question, so that a row the input table
  // would refuse stops the loading before the user is asked and before anything is touched.
  checkRowLimit(input, archived.size(), "Данные не заменены.");
  std::vector<Values> rows;
  rows.reserve(archived.size());
  for (std::size_t rec : archived) {
    Values v = copyFields(archive, rec, input, def.fromArchive);
    putEmptyLosses(v, input);
    put(v, input, "nom", static_cast<double>(nom));
    putPeriod(v, input, now);
    rows.push_back(std::move(v));
  }

  if (session.ui().ask(kReplaceRowsQuestion, kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return LoadOutcome::Cancelled;

  store::Transaction tx(session.db(), blockActionName(def, "загрузка из архива"));
  const std::vector<std::size_t> old = blockRows(session, def);
  const std::vector<std::size_t> added = appendAll(input, rows);
  for (std::size_t rec : old) input.markDeleted(rec);
  tx.commit();
  if (first) *first = added.front();
  return LoadOutcome::Loaded;
}

store::Condition archivedPeriod(const store::Table& archive, int nom, int nmec, int ngod) {
  const int fm = archive.fieldIndex("nmec"), fy = archive.fieldIndex("ngod"), fn = archive.fieldIndex("nom");
  if (fm < 0 || fy < 0 || fn < 0)  // read by name, which names the missing column
    return [=](const store::Row& r) {
      return r.number("nmec") == static_cast<double>(nmec) && r.number("ngod") == static_cast<double>(ngod) &&
             r.number("nom") == static_cast<double>(nom);
    };
  return [=](const store::Row& r) {
    const store::Table& t = r.table();
    return t.number(r.recno(), fm) == static_cast<double>(nmec) &&
           t.number(r.recno(), fy) == static_cast<double>(ngod) && t.number(r.recno(), fn) == static_cast<double>(nom);
  };
}

// The month is padded with a blank and the year with zeros: (3, 2024) gives " 3/2024" and (12,
// 2024) gives "12/2024". writeArchive finds its arx_sum record by this text, so a change of format
// would stop it from matching the records already stored.
std::string periodKey(int tper, int y) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d/%04d", tper, y);
  return buf;
}

ArchiveOutcome writeArchive(Session& session, const BlockDefinition& def, ArchiveRun* run) {
  store::Table& input = blockInput(session, def);
  const int nom = session.state().k_pes;
  const CurrentPeriod now = currentPeriod(session);
  const std::vector<std::size_t> rows = blockRows(session, def);

  bool computed = false;
  for (std::size_t rec : rows)
    if (input.number(rec, "nmec") == static_cast<double>(now.tper) &&
        input.number(rec, "ngod") == static_cast<double>(now.y))
      computed = true;
  if (!computed) {
    session.ui().tell(kNotComputed, kProgramTitle, Icon::Information);
    return ArchiveOutcome::NotComputed;
  }

  store::TableUse archiveTable(session.db(), def.archiveTable);
  store::TableUse sumTable(session.db(), "arx_sum");
  store::Table& archive = archiveTable.table();
  // One pass over the archive, or the memory of its last writing, finds the earlier copy of the
  // period and the marked records.
  std::optional<ArchivePeriods> own;
  ArchivePeriods& periods = run ? run->periods(archive) : own.emplace(ArchivePeriods::of(archive));
  std::vector<std::size_t> earlier = periods.records(nom, now.tper, now.y);
  if (!periods.holds(archive, earlier, nom, now.tper, now.y)) {
    // Records that are not the period's are never marked on a memory's word: read it all.
    periods = ArchivePeriods::read(archive);
    earlier = periods.records(nom, now.tper, now.y);
  }
  // The marks are known now, so that the pack need not look for them.
  archive.trustMarks(periods.deleted(), periods.firstDeleted());
  if (!earlier.empty() &&
      session.ui().ask(def.replaceQuestion, kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return ArchiveOutcome::Cancelled;

  // Everything the writing will store is built and checked first: a value a table would
  // refuse then stops it with the earlier archive and arx_sum as they were.
  std::vector<Values> copies;
  copies.reserve(rows.size());
  for (std::size_t rec : rows) {
    Values v = copyFields(input, rec, archive, def.toArchive);
    putPeriod(v, archive, now);
    copies.push_back(std::move(v));
  }

  ArchiveSums sums;
  if (def.archiveSums) {
    sums = def.archiveSums(input, rows);
  } else {
    for (std::size_t rec : rows) sums.sr += input.number(rec, "dw");
  }

  store::Table& main = session.db().table("main");
  const auto mainRec = mainRecord(main, nom);
  if (!mainRec)
    throw std::runtime_error("В таблице main нет записи ПЭС с номером " + std::to_string(nom));
  double mn = main.number(*mainRec, def.name + "mn");
  double mx = main.number(*mainRec, def.name + "mx");
  if (def.boundsDecimals >= 0) {
    mn = store::round(mn, def.boundsDecimals);
    mx = store::round(mx, def.boundsDecimals);
  }

  // The level values belong to one period: those of another period are not this archive's.
  store::Table& dwu = session.db().table("dw_u");
  const auto dwuRec = dwu.locate(enterpriseRows(nom));
  const bool levelsOfPeriod = dwuRec &&
                              dwu.number(*dwuRec, "nmes") == static_cast<double>(now.tper) &&
                              dwu.number(*dwuRec, "ngod") == static_cast<double>(now.y);
  const auto level = [&](const std::string& field) {
    fieldPosition(dwu, field);
    return levelsOfPeriod ? dwu.number(*dwuRec, field) : 0.0;
  };

  store::Table& arxSum = sumTable.table();
  Values total;
  put(total, arxSum, "mn", mn);
  put(total, arxSum, "mx", mx);
  put(total, arxSum, "sr", sums.sr);
  if (sums.sn) put(total, arxSum, "sn", *sums.sn);
  if (sums.kol) put(total, arxSum, "kol", *sums.kol);
  put(total, arxSum, "nmes", static_cast<double>(now.tper));
  put(total, arxSum, "ngod", static_cast<double>(now.y));
  for (Level l : boundsRule(def).levels) {
    const std::string code(levelCode(l));
    put(total, arxSum, "u" + code + "mn", level(def.name + code + "mn"));
    put(total, arxSum, "u" + code, level(def.name + code));
    put(total, arxSum, "u" + code + "mx", level(def.name + code + "mx"));
  }
  for (const auto& [from, to] : def.dwuToArchive) put(total, arxSum, to, level(from));

  const std::string key = periodKey(now.tper, now.y);
  // The columns are looked up once: the condition is asked of every record of arx_sum.
  const int keyField = fieldPosition(arxSum, "mes_god"), blockField = fieldPosition(arxSum, "nomz"),
            nomField = fieldPosition(arxSum, "nom");
  const auto sumRec = run ? run->sumRecord(arxSum, key, def.number, nom)
                          : arxSum.locate([&](const store::Row& r) {
                              return arxSum.number(r.recno(), nomField) == static_cast<double>(nom) &&
                                     arxSum.number(r.recno(), blockField) == static_cast<double>(def.number) &&
                                     arxSum.text(r.recno(), keyField) == key;
                            });
  if (!sumRec) {
    put(total, arxSum, "mes_god", key);
    put(total, arxSum, "nomz", static_cast<double>(def.number));
    put(total, arxSum, "nom", static_cast<double>(nom));
  }

  // Marked records (the earlier copy, or rows deleted in the viewer) are removed for good by
  // the pack; a run packs each archive once, at its end.
  const bool marked = periods.deleted() + earlier.size() > 0;
  try {
    store::Transaction tx(session.db(), blockActionName(def, "запись в архив"));
    const std::vector<std::size_t> added = appendAll(archive, copies);
    for (std::size_t rec : earlier) archive.markDeleted(rec);
    if (marked && !run) archive.pack();

    std::size_t sumAdded = 0;
    if (sumRec)
      arxSum.set(*sumRec, total);
    else
      sumAdded = arxSum.append(total);
    tx.commit();
    periods.markedPeriod(nom, now.tper, now.y);  // the earlier copy, before the new one is added
    if (!added.empty()) periods.appended(added.front(), added.size(), nom, now.tper, now.y);
    if (run) {
      if (marked) run->packLater(def.archiveTable, def.number);
      if (!sumRec) run->sumAppended(key, def.number, nom, sumAdded);
    } else {
      if (marked) periods.packed();
      // Committed above, unless an outer action decides: then the table may still go back.
      if (tx.outermost()) rememberPeriods(archive, periods);
    }
  } catch (...) {
    // What was written is undone, or left to the action around this one: either way the run's
    // picture of these tables may be wrong now.
    if (run) {
      run->forget(archive.name());
      run->forget("arx_sum");
    }
    throw;
  }
  return ArchiveOutcome::Written;
}

CalcOutcome runCalculation(Session& session, const BlockDefinition& def, bool workbookTicked,
                           const CalculationFinish& finish) {
  if (def.workbookFlag) session.state().*def.workbookFlag = workbookTicked ? 1 : 0;
  session.state().calc_last_record.reset();
  session.state().stopped_record.reset();
  session.state().stopped_field.clear();
  session.state().stopped_message.clear();
  if (!def.calculate) throw std::runtime_error("Для блока " + def.name + " не задан расчет");
  store::Table& input = blockInput(session, def);
  BlockContext ctx{session, def, input, blockRows(session, def)};
  if (ctx.rows.empty()) return CalcOutcome::NoRows;
  // A calculation that stops on a row keeps the rows computed before it: that is its result,
  // so it is committed as well; only a failure undoes it. The report and the sheet belong to
  // the action, so that a kill leaves the tables and the workbook both before or both after
  // it; their own failures are shown by the finish steps and leave the stored results as they
  // are (and the workbook as it was, as a failed save does not touch it).
  store::Transaction tx(session.db(), blockActionName(def, "расчет"));
  const CalcOutcome outcome = def.calculate(ctx);
  if (outcome == CalcOutcome::Done) {
    if (finish.report) finish.report(ctx);
    if (workbookTicked && def.sheet > 0 && finish.sheet) finish.sheet(ctx);
  }
  tx.commit();
  return outcome;
}

// ---- checks

int fieldPosition(const store::Table& table, std::string_view field) {
  const int fi = table.fieldIndex(field);
  if (fi < 0) throw store::StoreError("В таблице " + table.name() + " нет поля " + std::string(field));
  return fi;
}

std::size_t blockRowLimit(const store::Table& input) {
  const store::Field& npp = input.field("npp");
  // An npp that is not a decimal text number is bounded by the largest 32-bit integer instead of
  // by its width.
  if (npp.type != 'N' && npp.type != 'F') return static_cast<std::size_t>(2147483647);
  // Decimals and their point take up width: a field of width 6 with 2 decimals has 6 - 3 = 3 whole
  // digits, so the limit is 999. The bound in the loop stops the multiplication long before a very
  // wide field could overflow it.
  const int digits = npp.width - (npp.decimals > 0 ? npp.decimals + 1 : 0);
  std::size_t limit = 1;
  for (int i = 0; i < digits && limit < (std::size_t{1} << 40); ++i) limit *= 10;
  return limit - 1;
}

void checkRowLimit(const store::Table& input, std::size_t rows, std::string_view consequence) {
  const std::size_t limit = blockRowLimit(input);
  // The limit itself is still allowed. `consequence` completes the message by telling the user
  // what was not done.
  if (rows <= limit) return;
  throw Refusal("В блоке может быть не более " + std::to_string(limit) + " строк одного ПЭС. " +
                std::string(consequence));
}

void checkFieldValue(const store::Table& table, std::string_view field, const store::Value& v) {
  const store::Field& f = table.field(field);
  // Returns the exception and leaves the throw to the caller, so each refusal is visibly the end
  // of its branch.
  const auto refuse = [&](const std::string& why) {
    return store::StoreError("Значение " + store::describe(v) + " " + why + " поле " + f.name +
                             " (" + store::formText(f) + ") таблицы " + table.name());
  };
  if (std::holds_alternative<std::monostate>(v)) {
    // The empty value: null where the column admits it, a blank number otherwise.
    if (!f.nullable && f.type != 'N' && f.type != 'F') throw refuse("нельзя записать в");
    return;
  }
  switch (f.type) {
    case 'C': {
      const auto* s = std::get_if<std::string>(&v);
      if (!s) throw refuse("нельзя записать в текстовое");
      const auto bytes = store::utf8ToCp1251(*s);
      if (!bytes) throw refuse("содержит знаки вне кодовой страницы 1251 и не записано в");
      // Trailing blanks do not count towards the width, and the length is measured in bytes of
      // code page 1251, where a Cyrillic letter takes one byte and not two as in UTF-8.
      const auto end = bytes->find_last_not_of(' ');
      const std::size_t used = end == std::string::npos ? 0 : end + 1;
      if (used > static_cast<std::size_t>(f.width)) throw refuse("не помещается в");
      return;
    }
    case 'D': {
      const auto* s = std::get_if<std::string>(&v);
      std::string t = s ? *s : std::string();
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      // After trimming, the text must be empty or exactly eight digits, such as "20240315"; an
      // empty one stands for no date.
      bool ok = s && (t.empty() || t.size() == 8);
      for (char c : t) ok = ok && c >= '0' && c <= '9';
      if (!ok) throw refuse("не является датой ГГГГММДД и не записано в");
      return;
    }
    case 'L':
      if (!std::holds_alternative<bool>(v)) throw refuse("нельзя записать в логическое");
      return;
    case 'I': {
      const auto* d = std::get_if<double>(&v);
      // Comparing with floor refuses fractions, and NaN as well, since it equals nothing. Infinity
      // passes that test but fails the range test.
      if (!d || *d != std::floor(*d) || *d < -2147483648.0 || *d > 2147483647.0)
        throw refuse("не помещается в");
      return;
    }
    default: {
      const auto* d = std::get_if<double>(&v);
      if (!d) throw refuse("нельзя записать в числовое");
      if (!store::formatNumber(*d, f.width, f.decimals)) throw refuse("не помещается в");
      return;
    }
  }
}

namespace {

// A number as a person types it: an optional sign, digits, and a point or a comma before the
// decimals. Exponents, "inf" and the like are not numbers a loss report holds.
std::optional<double> parseTypedNumber(std::string_view text) {
  std::string s(store::trimBlanks(text));
  // A cleared numeric cell means 0, not null.
  if (s.empty()) return 0.0;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if ((s[i] == '.' || s[i] == ',') && !point) {
      // The comma is replaced because from_chars knows only the point: "1,5" is read as 1.5. A
      // second separator is refused, so "1,234.5" is not a number.
      point = true;
      s[i] = '.';
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const char* b = s.data();
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  if (*b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Judges only whether the text can be read as the field's type. Width, range and date form are
// left to checkFieldValue, so a number too wide for its field is still returned here.
store::Value parseCellText(const store::Table& table, std::string_view field,
                           std::string_view text) {
  const store::Field& f = table.field(field);
  const auto refuse = [&](const std::string& why) {
    return store::StoreError("Значение \"" + store::shownText(text, store::kMaxShownDigits) + "\" " + why +
                             " и не записано в поле " + f.name + " (" + store::formText(f) +
                             ") таблицы " + table.name());
  };
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I': {
      const auto v = parseTypedNumber(text);
      if (!v) throw refuse("не является числом");
      return *v;
    }
    case 'L': {
      const std::string_view t = store::trimBlanks(text);
      for (std::string_view yes : {"T", "t", "Y", "y", "Д", "д", ".T.", ".t."})
        if (t == yes) return true;
      // The empty text is among the values for false, so clearing a logical cell stores false.
      for (std::string_view no : {"", "F", "f", "N", "n", "Н", "н", ".F.", ".f."})
        if (t == no) return false;
      throw refuse("не является логическим значением");
    }
    default:
      return std::string(text);
  }
}

std::string cellText(const store::Field& field, const store::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
  const double d = std::get<double>(v);
  if (field.type == 'N' || field.type == 'F') {
    // A number is shown with the field's decimals and without padding, so 12.5 with two decimals
    // reads "12.50". One that does not fit the field falls through to the general form below, so
    // the cell still shows a value.
    if (auto text = store::formatNumber(d, field.width, field.decimals))
      return std::string(store::trimBlanks(*text));
  }
  return numberText(d);
}

}  // namespace velt
