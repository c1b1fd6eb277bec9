/*
 * Computes the yearly or monthly norm of auxiliary consumption from the counters of one sne
 * record, then stores, reports, archives and sums it. calculateSne checks the input, runs
 * computeSne and writes the components with their period; the period stamp is what writeSneArchive
 * and sumSubstations later use to tell current results from old ones, so calculation comes first.
 * Both archive paths end in archiveRecord. The run state's sdw7 carries the latest substation or
 * sum total. Value lists are built and checked through put before they are handed to a table, so a
 * value that does not fit stops the work before that list is written.
 */
#include "blocks/auxiliaries/sne_calc.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/report_data.h"
#include "platform/report/report.h"
#include "store/database.h"
#include "store/journal.h"

namespace velt {

// Table 1: wv, wv1, wt1 (with a control building), wt2 (without), dwt (alternating operating
// current), wobt (other substations), per substation and year.
const std::array<ClassNorms, 6> kClassNorms{{
    {0.4, 2.2, 14.3, 7.0, 4.2, 6.7},
    {1.5, 2.2, 20.2, 11.0, 9.3, 13.6},
    {3.0, 3.3, 0.0, 18.0, 21.9, 29.4},
    {6.0, 7.1, 14.4, 0.0, 0, 78.7},
    {12.0, 7.4, 14.4, 0.0, 0, 185.0},
    {24.0, 7.4, 16.0, 0.0, 0, 193.7},
}};

// Table 2: wek (air breaker), wp (oil breaker with pneumatic drive), wot2 (disconnector or
// short-circuiter), per unit and year.
const std::array<VoltageNorms, 5> kVoltageNorms{{
    {4.5, 2.4, 1.1},
    {7.5, 3.5, 1.1},
    {9.0, 0.0, 1.8},
    {26.0, 0.0, 0.0},
    {30.6, 0.0, 0.0},
}};

// Table 3: kt1, kt2 and the КРУН cell norms of each zone.
const std::array<ZoneNorms, 8> kZoneNorms{{
    {1.7, 1.8, {2.0, 0.9, 1.5, 3.3}},
    {1.5, 1.7, {1.2, 0.4, 0.6, 1.7}},
    {1.25, 1.5, {1.2, 0.45, 0.7, 1.8}},
    {1.2, 1.4, {0.7, 0.2, 0.35, 1.0}},
    {1.0, 1.0, {0.3, 0.1, 0.2, 0.6}},
    {1.2, 1.4, {0.7, 0.2, 0.35, 1.0}},
    {0.5, 0.3, {0.3, 0.1, 0.2, 0.5}},
    {0.8, 0.7, {0.0, 0.0, 0.0, 0.0}},
}};

// Table 4: breaker heating per breaker and year, by voltage and zone.
const std::array<std::array<double, 8>, 5> kOilBreakerHeating{{
    {12.0, 5.0, 0.7, 0.5, 0.02, 0.2, 0.0, 0.01},
    {50.0, 18.0, 2.2, 1.4, 0.06, 0.45, 0.0, 0.02},
    {180.0, 70.0, 10.0, 6.0, 0.3, 2.0, 0.0, 0.1},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
}};
// Rows follow the five equipment voltages and columns the eight zones, as in kOilBreakerHeating.
// computeSne adds the two tables in one loop over the voltages, so their row order must stay the
// same.
const std::array<std::array<double, 8>, 5> kAirBreakerHeating{{
    {13.0, 10.0, 9.0, 8.2, 6.0, 8.2, 5.3, 4.2},
    {14.0, 10.5, 9.0, 8.2, 6.0, 8.2, 5.3, 4.2},
    {17.0, 15.0, 12.0, 10.0, 8.0, 10.0, 6.0, 6.0},
    {30.0, 20.0, 16.0, 15.0, 12.0, 15.0, 9.0, 9.0},
    {35.0, 25.0, 20.0, 18.0, 16.0, 20.0, 14.0, 12.0},
}};

// Table 5: the monthly shares of each zone, January..December and the year.
const std::array<std::array<double, 13>, 8> kMonthFactor1{{
    {0.112, 0.101, 0.112, 0.108, 0.111, 0.008, 0.0, 0.008, 0.108, 0.112, 0.108, 0.112, 1.0},
    {0.127, 0.115, 0.127, 0.123, 0.065, 0.0, 0.0, 0.0, 0.066, 0.127, 0.123, 0.127, 1.0},
    {0.152, 0.137, 0.152, 0.13, 0.0, 0.0, 0.0, 0.0, 0.0, 0.13, 0.147, 0.152, 1.0},
    {0.159, 0.143, 0.159, 0.113, 0.0, 0.0, 0.0, 0.0, 0.0, 0.113, 0.154, 0.159, 1.0},
    {0.19, 0.172, 0.19, 0.037, 0.0, 0.0, 0.0, 0.0, 0.0, 0.037, 0.184, 0.19, 1.0},
    {0.159, 0.143, 0.159, 0.113, 0.0, 0.0, 0.0, 0.0, 0.0, 0.113, 0.154, 0.159, 1.0},
    {0.36, 0.14, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.14, 0.36, 1.0},
    {0.238, 0.215, 0.04, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.039, 0.23, 0.238, 1.0},
}};
// Applied to the heating of breakers, disconnectors and КРУН cells, while kMonthFactor1 serves the
// heating of buildings. Index 12 is the whole year and holds 1.0, so a yearly calculation keeps
// the full norm.
const std::array<std::array<double, 13>, 8> kMonthFactor2{{
    {0.135, 0.122, 0.135, 0.1, 0.018, 0.0, 0.0, 0.0, 0.09, 0.135, 0.13, 0.135, 1.0},
    {0.15, 0.136, 0.15, 0.078, 0.0, 0.0, 0.0, 0.0, 0.04, 0.15, 0.146, 0.15, 1.0},
    {0.171, 0.154, 0.15, 0.02, 0.0, 0.0, 0.0, 0.0, 0.009, 0.16, 0.165, 0.171, 1.0},
    {0.183, 0.165, 0.17, 0.013, 0.0, 0.0, 0.0, 0.0, 0.0, 0.109, 0.177, 0.183, 1.0},
    {0.256, 0.23, 0.01, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.008, 0.24, 0.256, 1.0},
    {0.183, 0.165, 0.17, 0.013, 0.0, 0.0, 0.0, 0.0, 0.0, 0.109, 0.177, 0.183, 1.0},
    {0.43, 0.07, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.07, 0.43, 1.0},
    {0.34, 0.16, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.16, 0.34, 1.0},
}};
// The same for all zones and used only for the wv part of wo. The twelve monthly shares add up to
// 1, so the months together give the yearly value.
const std::array<double, 13> kMonthFactor3{0.12, 0.11, 0.1,  0.07, 0.05, 0.05, 0.05,
                                           0.05, 0.06, 0.1,  0.12, 0.12, 1.0};

namespace {

using Values = std::vector<std::pair<int, store::Value>>;

// The result fields of a record, in the order the record stores them.
constexpr const char* kResultFields[] = {"wo", "wopu", "wtr", "wb", "wot", "wz", "wob", "wbb", "wsk", "wupr"};

// The fields an archive row copies from its record besides the period.
constexpr const char* kArchivedFields[] = {
    "nom",  "nom1", "nazv", "won",  "wo",  "wox",  "wopun", "wopu", "wopux", "wtrn",
    "wtr",  "wtrx", "wbn",  "wb",   "wbx", "wzn",  "wz",    "wzx",  "wskn",  "wsk",
    "wskx", "wotn", "wot",  "wotx", "wupr", "wob", "wbb"};

// The fields the sum over substations adds up: the results and the counters.
constexpr const char* kSummedCounters[] = {
    "n35",   "n110_10", "n110_35", "n220",   "n330",   "n500",   "nopu35", "nopu110_10",
    "nopu110_35", "nper35", "nper110_10", "nper110_35", "nm35", "nm110", "nm220", "nb35",
    "nb110", "nb220",   "nb330",   "nb500",  "nkz35",  "nkz110", "nkz220", "npn35",
    "npn110", "npb",    "npz",     "nkp",    "nkrz",   "nks",    "nkb",    "npsk",
    "npsk2", "nsk",     "ssk",     "ntd",    "std7",   "nts",    "sts",    "spl",
    "oxtr",  "oxb"};

// Periods and record numbers are kept as doubles; rounding before a comparison keeps a tiny
// fraction from making equal numbers differ.
int whole(double v) { return static_cast<int>(std::lround(v)); }

// Adds one checked value to a list and writes nothing itself. A missing field or a value the table
// refuses throws here, so callers fill the whole list before their first write.
void put(Values& values, const store::Table& t, std::string_view field, store::Value v) {
  const int fi = t.fieldIndex(field);
  if (fi < 0) throw store::StoreError("В таблице " + t.name() + " нет поля " + std::string(field));
  checkFieldValue(t, field, v);
  values.emplace_back(fi, std::move(v));
}

// Reads back what calculateSne or sumSubstations stored, so the numbers have the precision of the
// record's fields and not that of computeSne.
SneComponents storedComponents(const store::Table& sne, std::size_t rec) {
  SneComponents c;
  c.wo = sne.number(rec, "wo");
  c.wopu = sne.number(rec, "wopu");
  c.wtr = sne.number(rec, "wtr");
  c.wb = sne.number(rec, "wb");
  c.wot = sne.number(rec, "wot");
  c.wz = sne.number(rec, "wz");
  c.wob = sne.number(rec, "wob");
  c.wbb = sne.number(rec, "wbb");
  c.wsk = sne.number(rec, "wsk");
  c.wupr = sne.number(rec, "wupr");
  return c;
}

// Goes by kResultFields, so a name added there also needs a branch in componentValue, which throws
// on an unknown one.
void putComponents(Values& values, const store::Table& sne, const SneComponents& c) {
  for (const char* f : kResultFields) put(values, sne, f, componentValue(c, f));
}

// Two decimals with digit groups, unlike the counters below.
report::Number money(double v) { return report::Number{v, 2, true}; }

// A counter as the reports print it: with its field's decimals, without digit groups.
report::Value counterValue(const store::Table& sne, std::size_t rec, const std::string& field) {
  // A box without a field prints as 0, which fills its column in the tables of the data report.
  if (field.empty()) return report::Number{0, 0, false};
  return report::Number{sne.number(rec, field), sne.field(field).decimals, false};
}

// The kind of record and its name, for the reports' headings.
void putRecordName(report::ReportData& data, int nom1, const std::string& nazv) {
  // The sum record is named by the constant whatever its nazv holds. Exactly one of the three
  // flags set below is true for a given nom1.
  data.set("name_pc", nom1 == kSubstationTotal ? std::string(kSubstationTotalName) : trimmedText(nazv));
  data.set("enterprise_record", nom1 == kEnterpriseRecord);
  data.set("substation_record", nom1 != kEnterpriseRecord && nom1 != kSubstationTotal);
  data.set("total_record", nom1 == kSubstationTotal);
}

// Rows come in the order of sneComponentNames. The part flag marks wopu and wob, whose amounts are
// already contained in other rows.
report::Rows componentRows(const SneComponents& c) {
  report::Rows rows;
  for (const SneComponentName& n : sneComponentNames()) {
    report::Values row;
    row["caption"] = std::string(n.caption);
    row["value"] = money(componentValue(c, n.field));
    row["part"] = n.part;
    row["field"] = std::string(n.field);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The report is built inside the guard, through make, so an error in building it is handled like
// one in showing it. When the interface shows no reports, make is not called at all.
void previewGuarded(Session& session, const std::string& name, const std::function<ReportDocument()>& make) {
  if (!session.ui().showsReports()) return;
  session.errors().guard("REPORT FORM " + name + " PREVIEW", [&] { session.ui().preview(make()); });
}

// Copies its arguments, since the lambda is used after this function has returned.
store::Condition sameRecordOfPeriod(int nom, int nom1, int tper, int y) {
  return [=](const store::Row& r) {
    return whole(r.number("nom")) == nom && whole(r.number("nom1")) == nom1 &&
           whole(r.number("nmec")) == tper && whole(r.number("ngod")) == y;
  };
}

// Writes the archive of record `rec` for the current period: the arx_sne row (an earlier one
// replaced after the question) and the arx_sum row with sr and, when given, the bounds.
ArchiveOutcome archiveRecord(Session& session, std::size_t rec, int nom1, double sr,
                             std::optional<std::pair<double, double>> bounds) {
  // The caller must have made sure that the record holds results of the current period: the row is
  // stamped with that period without comparing it here.
  store::Table& sne = session.db().table("sne");
  const int nom = session.state().k_pes;
  const CurrentPeriod now = currentPeriod(session);

  store::TableUse archiveUse(session.db(), "arx_sne");
  store::TableUse sumUse(session.db(), "arx_sum");
  store::Table& archive = archiveUse.table();
  store::Table& arxSum = sumUse.table();
  // Collects all matching rows, not just the first, so that replacing an archive also clears
  // duplicates.
  const std::vector<std::size_t> earlier = archive.select(sameRecordOfPeriod(nom, nom1, now.tper, now.y));
  if (!earlier.empty() &&
      session.ui().ask("Архив за эту дату существует. Заменить?", kWarningTitle, Buttons::OkCancel,
                       Icon::Question, Answer::Cancel) != Answer::Ok)
    return ArchiveOutcome::Cancelled;

  // Everything is built and checked before the first write.
  Values row;
  // A null brought by an older table is archived as 0: the archive admits no nulls.
  for (const char* f : kArchivedFields) {
    store::Value v = sne.value(rec, f);
    if (std::holds_alternative<std::monostate>(v)) v = 0.0;
    put(row, archive, f, v);
  }
  // The key is put from the selected enterprise and the nom1 argument, in addition to the values
  // copied from the record above.
  put(row, archive, "nom", static_cast<double>(nom));
  put(row, archive, "nom1", static_cast<double>(nom1));
  put(row, archive, "nmec", static_cast<double>(now.tper));
  put(row, archive, "ngod", static_cast<double>(now.y));

  const std::string key = periodKey(now.tper, now.y);
  // A row of arx_sum is identified by period key, block, enterprise and record number together;
  // without the block number another block's total could be overwritten.
  const auto sumRec = arxSum.locate([&](const store::Row& r) {
    return r.text("mes_god") == key && whole(r.number("nomz")) == kAuxiliariesBlock &&
           whole(r.number("nom")) == nom && whole(r.number("nom1")) == nom1;
  });
  Values total;
  put(total, arxSum, "sr", sr);
  put(total, arxSum, "ngod", static_cast<double>(now.y));
  put(total, arxSum, "nmes", static_cast<double>(now.tper));
  // Without bounds mn and mx are left out of the list, so an existing row keeps the ones it has.
  // sumSubstations calls it this way.
  if (bounds) {
    put(total, arxSum, "mn", bounds->first);
    put(total, arxSum, "mx", bounds->second);
  }
  // The key fields are needed only for a new row; an existing one was found by these very values.
  if (!sumRec) {
    put(total, arxSum, "mes_god", key);
    put(total, arxSum, "nomz", static_cast<double>(kAuxiliariesBlock));
    put(total, arxSum, "nom", static_cast<double>(nom));
    put(total, arxSum, "nom1", static_cast<double>(nom1));
  }

  // The new row goes in before the earlier one is removed: the period's archive is never
  // missing from the file.
  {
    // When sumSubstations is the caller, this transaction opens inside the one it already holds.
    store::Transaction tx(session.db(), "блок 4: запись в архив");
    archive.append(row);
    // The positions in earlier were taken before the append, so the marking has to come before
    // pack, which may move rows.
    for (std::size_t r : earlier) archive.markDeleted(r);
    if (archive.count() != archive.size()) archive.pack();
    if (sumRec)
      arxSum.set(*sumRec, total);
    else
      arxSum.append(total);
    tx.commit();
  }
  // Told only after the commit, so the message never announces an archive that failed to be
  // written.
  session.ui().tell(kArchiveWritten, kProgramTitle, Icon::Information);
  return ArchiveOutcome::Written;
}

}  // namespace

// The order is that of the printed report. Rows with part set to true must not be added to a
// total: wopu is inside wo, and wob repeats wb, wot and wz.
const std::vector<SneComponentName>& sneComponentNames() {
  static const std::vector<SneComponentName> names{
      {"wo", "Освещение, вентиляция и отопление помещений", false},
      {"wopu", "в т.ч. отопление зданий ОПУ и ЗРУ", true},
      {"wtr", "Охлаждение трансформаторов", false},
      {"wb", "Обогрев выключателей", false},
      {"wot", "Обогрев отделителей и короткозамыкателей", false},
      {"wz", "Обогрев шкафов КРУН", false},
      {"wob", "Итого обогрев оборудования (выключатели, КРУН, отделители)", true},
      {"wbb", "Компрессорные установки воздушных выключателей и пневмоприводов", false},
      {"wsk", "Собственные нужды синхронных компенсаторов", false},
      {"wupr", "Оперативные цепи и цепи управления", false},
  };
  return names;
}

// Links field names to members, so lists of names can drive both storing and printing. An unknown
// name throws and does not pass as 0.
double componentValue(const SneComponents& c, std::string_view f) {
  if (f == "wo") return c.wo;
  if (f == "wopu") return c.wopu;
  if (f == "wtr") return c.wtr;
  if (f == "wb") return c.wb;
  if (f == "wot") return c.wot;
  if (f == "wz") return c.wz;
  if (f == "wob") return c.wob;
  if (f == "wbb") return c.wbb;
  if (f == "wsk") return c.wsk;
  if (f == "wupr") return c.wupr;
  throw std::invalid_argument("Нет составляющей " + std::string(f));
}

SnePeriod snePeriod(Session& session) {
  const CurrentPeriod p = currentPeriod(session);
  const PeriodInfo info = derivePeriod(p.y, p.tper);
  // D is the share of the year that the period covers: 31 days of 365 give about 0.085, a whole
  // year gives 1. The cast matters, as an integer division would turn every month into 0.
  return {info.tper, info.tper == kYearPeriod ? 1.0
                                              : static_cast<double>(info.kol_day) / info.kol_dayg};
}

// Reads the record and returns the components without writing anything. Norms spread evenly over
// the year are multiplied by D, seasonal ones by a monthly factor, and those of building heating
// also by the zone's kt1.
SneComponents computeSne(const store::Table& sne, std::size_t rec, const SnePeriod& period,
                         const SneNorms& norms) {
  // A null name stands for a counter that does not exist at that voltage and counts as 0, which
  // lets the loops below run over all classes without special cases.
  const auto n = [&](const char* field) -> double { return field ? sne.number(rec, field) : 0.0; };
  const char* N[6] = {"n35", "n110_10", "n110_35", "n220", "n330", "n500"};
  const char* NOPU[6] = {"nopu35", "nopu110_10", "nopu110_35", "nopu220", "nopu330", "nopu500"};
  const char* NPER[6] = {"nper35", "nper110_10", "nper110_35", nullptr, nullptr, nullptr};
  const char* NM[5] = {"nm35", "nm110", "nm220", nullptr, nullptr};
  const char* NB[5] = {"nb35", "nb110", "nb220", "nb330", "nb500"};
  const char* NKZ[5] = {"nkz35", "nkz110", "nkz220", nullptr, nullptr};
  const char* NPN[5] = {"npn35", "npn110", nullptr, nullptr, nullptr};

  // Zones and periods are numbered from 1 and the tables from 0. The zone must lie in 1..8 and
  // period.j in 1..13, where 13 is the year; a period of 0 would turn into a huge unsigned index.
  const std::size_t z = kClimateZone - 1;
  const std::size_t j = static_cast<std::size_t>(period.j - 1);
  const double D = period.D;
  const double kt1 = kZoneNorms[z].kt1;
  const double kt2 = kZoneNorms[z].kt2;
  const double km1 = kMonthFactor1[z][j];
  const double km2 = kMonthFactor2[z][j];
  const double km3 = kMonthFactor3[j];

  SneComponents c;
  for (std::size_t i = 0; i < 6; ++i) {
    const ClassNorms& t = kClassNorms[i];
    // Substations with alternating operating current take dwt, the rest wobt. In the 110/6-10
    // class, 5 substations with 2 of them in nper give 2 * 9.3 + 3 * 13.6 = 59.4 for a full year.
    c.wupr += (t.dwt * n(NPER[i]) + t.wobt * (n(N[i]) - n(NPER[i]))) * D;
    // Substations with a control building take wt1, the rest wt2. For 35 kV, 10 substations with 4
    // in nopu35 give 4 * 14.3 + 6 * 7.0 = 99.2 before the zone and month factors.
    c.wopu += kt1 * km1 * (t.wt1 * n(NOPU[i]) + t.wt2 * (n(N[i]) - n(NOPU[i])));
  }
  // Added once, outside the loop, because the building area and the count npz are not divided by
  // voltage class.
  c.wopu += (143 * n("spl") + 4 * n("npz")) * kt1 * km1;
  for (std::size_t i = 0; i < 6; ++i)
    c.wo += kClassNorms[i].wv * n(N[i]) * km3 + kClassNorms[i].wv1 * n(N[i]) * D;
  // Has to follow the last addition to wopu, which from here on is part of wo. That is why both
  // totals leave wopu out.
  c.wo += c.wopu;

  double heating = 0, disconnectors = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    // The heating norms already depend on the zone, so no kt2 is applied to them; the disconnector
    // norms do not, and get kt2 after the loop.
    heating += kOilBreakerHeating[i][z] * n(NM[i]) + kAirBreakerHeating[i][z] * n(NB[i]);
    disconnectors += kVoltageNorms[i].wot2 * n(NKZ[i]);
    // Pneumatic drives and air breakers work all year round, so their share follows D and not the
    // heating season factors.
    c.wbb += kVoltageNorms[i].wp * n(NPN[i]) * D + kVoltageNorms[i].wek * n(NB[i]) * D;
  }
  // With chk2 set the typed amount replaces the computed heating as it stands, without a month
  // factor, so oxb must already be meant for the period calculated.
  c.wb = norms.chk2 ? n("oxb") : heating * km2;
  c.wot = kt2 * disconnectors * km2;
  // Counted per substation with air breakers, not per breaker, and seasonal like building heating:
  // hence npb, km1 and kt1.
  c.wbb += 15.0 * n("npb") * km1 * kt1;
  const auto& krun = kZoneNorms[z].krun;
  // The four norms stand in the order nkp, nkrz, nks, nkb. With the first zone's norms, 10 cells
  // in nkp and 2 in nkb give 10 * 2.0 + 2 * 3.3 = 26.6 before km2.
  c.wz = (krun[0] * n("nkp") + krun[1] * n("nkrz") + krun[2] * n("nks") + krun[3] * n("nkb")) * km2;
  // A subtotal of the three values above, so it has to come after them; the totals leave it out.
  c.wob = c.wz + c.wb + c.wot;
  // With chk1 set, oxtr is taken unscaled. Otherwise 2 transformers in ntd with a power of 100 in
  // std7 give 7 * 2 + 0.28 * 100 = 42 for a full year, and D reduces that to the period.
  c.wtr = norms.chk1 ? n("oxtr") : (7 * n("ntd") + 0.28 * n("std7") + 75 * n("nts") + 1.3 * n("sts")) * D;
  // The part counted per substation is seasonal and depends on the zone; the part counted per
  // machine and by its power runs evenly through the period.
  c.wsk = (39 * n("npsk") + 54 * n("npsk2")) * kt1 * km1 + (40 * n("nsk") + 2.7 * n("ssk")) * D;
  return c;
}

// Rounds each component before adding, so that the total agrees with the two-decimal lines printed
// above it: three components of 1.004 give 3.00, while plainTotal gives 3.012.
double roundedTotal(const SneComponents& c) {
  return store::round(c.wo, 2) + store::round(c.wtr, 2) + store::round(c.wb, 2) +
         store::round(c.wz, 2) + store::round(c.wsk, 2) + store::round(c.wot, 2) +
         store::round(c.wbb, 2) + store::round(c.wupr, 2);
}

// Adds the same eight components without rounding; writeSneArchive rounds the result once.
double plainTotal(const SneComponents& c) {
  return c.wo + c.wtr + c.wb + c.wz + c.wot + c.wbb + c.wsk + c.wupr;
}

std::optional<std::string> negativeInput(const store::Table& sne, std::size_t rec) {
  for (const std::string& f : sneInputFields()) {
    // A table without the field has nothing to check, and reading it by name is avoided.
    if (!sne.hasField(f)) continue;
    const double v = sne.number(rec, f);
    if (v < 0)
      return "Расчет не произведен: поле " + f + " (" + sneFieldPlace(f) +
             ") содержит отрицательное значение " + store::describe(store::Value{v});
  }
  return std::nullopt;
}

SneCalcOutcome calculateSne(Session& session, int nom1) {
  store::Table& sne = session.db().table("sne");
  const std::size_t rec = requireSneRecord(session, nom1);
  // Cleared first, so that a message left by an earlier refusal is not taken for the outcome of
  // this run.
  session.state().stopped_message.clear();
  if (const auto why = negativeInput(sne, rec)) {
    session.state().stopped_message = *why;
    session.ui().tell(*why, kProgramTitle, Icon::Stop);
    return SneCalcOutcome::Refused;
  }
  const SnePeriod period = snePeriod(session);
  const CurrentPeriod now = currentPeriod(session);
  const SneComponents c = computeSne(sne, rec, period, readNorms(session));
  const double sdw = roundedTotal(c);

  store::Table& main = session.db().table("main");
  // Needed for a substation as well: nom is written from this record below, although only the
  // enterprise record updates main.
  const auto mainRec = mainRecord(main, session.state().k_pes);
  if (!mainRec)
    throw std::runtime_error("В таблице main нет записи ПЭС с номером " +
                             std::to_string(session.state().k_pes));

  // Checked whole before the first write: a result the record cannot hold changes nothing.
  Values values;
  putComponents(values, sne, c);
  put(values, sne, "nmec", static_cast<double>(now.tper));
  put(values, sne, "ngod", static_cast<double>(now.y));
  put(values, sne, "nom", main.number(*mainRec, "nom"));
  Values mainValues;
  // Only the enterprise record feeds snesr, from which writeSneArchive later takes the
  // enterprise's total. For other records the list stays empty and main is not written.
  if (nom1 == kEnterpriseRecord) put(mainValues, main, "snesr", sdw);

  {
    // The components and the total in main are written together, so main never shows a total of
    // another calculation than the one in sne.
    store::Transaction tx(session.db(), "блок 4: расчет");
    sne.set(rec, values);
    if (!mainValues.empty()) main.set(*mainRec, mainValues);
    tx.commit();
  }
  // An enterprise calculation leaves sdw7 untouched, so it still holds the last substation or sum
  // total.
  if (nom1 != kEnterpriseRecord) session.state().sdw7 = store::round(sdw, 2);

  const double total = nom1 == kEnterpriseRecord ? sdw : session.state().sdw7;
  // Comes after the commit, because sneReport reads the components back from the stored record; a
  // failing preview does not undo the calculation.
  previewGuarded(session, "rep_sne", [&] { return sneReport(session, nom1, total); });
  return SneCalcOutcome::Done;
}

// The components come from the record but the total from the caller, who decides how it was
// rounded. Nothing here checks that the two belong together.
ReportDocument sneReport(Session& session, int nom1, double total) {
  store::Table& sne = session.db().table("sne");
  const std::size_t rec = requireSneRecord(session, nom1);
  report::ReportData data;
  data.add(headingValues(session));
  putRecordName(data, nom1, sne.text(rec, "nazv"));
  // A record that was never calculated has no valid month, and its period then prints as empty
  // text.
  const int nmec = whole(sne.number(rec, "nmec"));
  const int ngod = whole(sne.number(rec, "ngod"));
  const RunState& st = session.state();
  // The record's own period: the report of a sum or a calculation prints what it computed.
  data.set("period", nmec >= 1 && nmec <= kYearPeriod
                         ? (nmec == kYearPeriod ? std::to_string(ngod) + " год"
                                                : st.n_mec[static_cast<std::size_t>(nmec - 1)] + " " +
                                                      std::to_string(ngod))
                         : std::string());
  data.set("zone", report::Number{kClimateZone, 0, false});
  const SneNorms norms = readNorms(session);
  data.set("chk1", norms.chk1);
  data.set("chk2", norms.chk2);
  data.set("total", money(total));
  data.lists["components"] = componentRows(storedComponents(sne, rec));
  return report::render("rep_sne", data);
}

ReportDocument sneDataReport(Session& session, int nom1) {
  store::Table& sne = session.db().table("sne");
  const std::size_t rec = requireSneRecord(session, nom1);
  report::ReportData data;
  data.add(headingValues(session));
  putRecordName(data, nom1, sne.text(rec, "nazv"));
  report::Rows group1, group2, single;
  for (const SneLine& line : sneLines()) {
    report::Values row;
    row["caption"] = line.caption;
    // Lines without columns have exactly one box, so only the first is read.
    if (line.group == 0) {
      row["value"] = counterValue(sne, rec, line.boxes.front().field);
      // The sub-lines of line 10 stand under "полных".
      row["sub"] = line.caption.rfind("только", 0) == 0;
      single.push_back(std::move(row));
      continue;
    }
    // Columns are named from c1 on: six for a group 1 line and five for a group 2 line. The report
    // form has to use the same names.
    for (std::size_t i = 0; i < line.boxes.size(); ++i)
      row["c" + std::to_string(i + 1)] = counterValue(sne, rec, line.boxes[i].field);
    (line.group == 1 ? group1 : group2).push_back(std::move(row));
  }
  data.lists["group1"] = std::move(group1);
  data.lists["group2"] = std::move(group2);
  data.lists["single"] = std::move(single);
  const SneNorms norms = readNorms(session);
  data.set("chk1", norms.chk1);
  data.set("chk2", norms.chk2);
  data.set("oxtr", counterValue(sne, rec, "oxtr"));
  data.set("oxb", counterValue(sne, rec, "oxb"));
  return report::render("data_sne", data);
}

ArchiveOutcome writeSneArchive(Session& session, int nom1) {
  store::Table& sne = session.db().table("sne");
  const std::size_t rec = requireSneRecord(session, nom1);
  const CurrentPeriod now = currentPeriod(session);
  // The archive of a period holds what was computed for it, never a result of another period.
  if (whole(sne.number(rec, "nmec")) != now.tper || whole(sne.number(rec, "ngod")) != now.y) {
    session.ui().tell(kNotComputed, kProgramTitle, Icon::Information);
    return ArchiveOutcome::NotComputed;
  }
  store::Table& main = session.db().table("main");
  const auto mainRec = mainRecord(main, session.state().k_pes);
  if (!mainRec)
    throw std::runtime_error("В таблице main нет записи ПЭС с номером " +
                             std::to_string(session.state().k_pes));
  // The enterprise total was stored in main by the calculation; a substation's total is stored
  // nowhere in sne and is added up again from its components.
  const double sr = nom1 == kEnterpriseRecord ? main.number(*mainRec, "snesr")
                                              : store::round(plainTotal(storedComponents(sne, rec)), 2);
  return archiveRecord(session, rec, nom1, sr,
                       std::make_pair(main.number(*mainRec, "snemn"), main.number(*mainRec, "snemx")));
}

SubstationSumOutcome sumSubstations(Session& session) {
  store::Table& sne = session.db().table("sne");
  const int nom = session.state().k_pes;
  const CurrentPeriod now = currentPeriod(session);
  // Substations not calculated for the current period are left out without a message, so the sum
  // covers only those found here.
  const std::vector<std::size_t> computed = sne.select([&](const store::Row& r) {
    const int nom1 = whole(r.number("nom1"));
    return whole(r.number("nom")) == nom && nom1 >= 1 && nom1 <= kLastSubstationNumber &&
           whole(r.number("nmec")) == now.tper && whole(r.number("ngod")) == now.y;
  });
  // A sum of nothing is no result: the total record and the archive keep what they hold.
  if (computed.empty()) {
    session.ui().tell(kNoSubstationComputed, kProgramTitle, Icon::Information);
    return SubstationSumOutcome::NoneComputed;
  }
  const auto totalRec = sneRecord(session, kSubstationTotal);
  if (!totalRec) {
    session.ui().tell(kNoSubstationComputed, kProgramTitle, Icon::Information);
    return SubstationSumOutcome::NoTotalRecord;
  }

  // Results come first, then counters; sums runs parallel to this list, so index i means the same
  // field in both.
  std::vector<std::string> fields(std::begin(kResultFields), std::end(kResultFields));
  fields.insert(fields.end(), std::begin(kSummedCounters), std::end(kSummedCounters));
  std::vector<double> sums(fields.size(), 0.0);
  // One action: the sum into the total record, its archive row in arx_sne and its arx_sum row
  // take effect together or not at all. The total record stays when the user keeps the earlier
  // archive, as that answer ends the action, not undoes it.
  store::Transaction tx(session.db(), std::string(kSubstationSumAction));
  {
    for (std::size_t rec : computed) {
      // Writes zeros over the listed nulls in the substation's own record, so this has to happen
      // inside the transaction opened above.
      Prov_Null(sne, rec);
      for (std::size_t i = 0; i < fields.size(); ++i) sums[i] += sne.number(rec, fields[i]);
    }
    Values values;
    // put throws when a sum does not fit its field. The total record has not been changed at that
    // point and the transaction is not committed.
    for (std::size_t i = 0; i < fields.size(); ++i) put(values, sne, fields[i], sums[i]);
    put(values, sne, "nmec", static_cast<double>(now.tper));
    put(values, sne, "ngod", static_cast<double>(now.y));
    sne.set(*totalRec, values);
  }

  // T adds the sums as they were made, not as the record's fields keep them.
  double T = 0;
  // Counters are in the same list but are no consumption, so only result fields are added; wopu
  // and wob are left out because wo, wb, wot and wz already contain them.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i] != "wopu" && fields[i] != "wob" &&
        std::find(std::begin(kResultFields), std::end(kResultFields), fields[i]) != std::end(kResultFields))
      T += sums[i];
  session.state().sdw7 = T;
  // Both previews run with the transaction still open and read the total record as it was just
  // set.
  previewGuarded(session, "rep_sne", [&] { return sneReport(session, kSubstationTotal, T); });
  previewGuarded(session, "data_sne", [&] { return sneDataReport(session, kSubstationTotal); });
  // A preview can end with a request to stop. The new sum is then kept and only the archive is
  // skipped.
  if (session.errors().endRequested()) {
    tx.commit();
    return SubstationSumOutcome::Cancelled;
  }

  const ArchiveOutcome a = archiveRecord(session, *totalRec, kSubstationTotal, T, std::nullopt);
  // Reached also when the user declines to replace the archive; the sum is committed in that case
  // too.
  tx.commit();
  return a == ArchiveOutcome::Written ? SubstationSumOutcome::Written : SubstationSumOutcome::Cancelled;
}

ArchiveView sneArchiveView(Session& session) {
  RunState& st = session.state();
  // With pr_999 equal to 1 the view shows the sum record. Otherwise k_res names the record, and
  // without a value there it is the enterprise's own.
  const bool ofSum = st.pr_999 == 1;
  const int nom1 = ofSum ? kSubstationTotal : st.k_res.value_or(kEnterpriseRecord);
  const int year = currentPeriod(session).y;

  ArchiveView v;
  v.number = kAuxiliariesBlock;
  v.name = "sne";
  v.archiveTable = "arx_sne";
  v.tmpFields = {"mes_god", "nomz", "nom", "nom1", "nmes", "ngod", "mn", "sr", "mx"};
  v.archiveReport = "rep1_sne";
  v.sumReport = "reps_sne";
  v.decimals = 2;
  // The archived components print as the calculation's report prints them.
  for (const char* f : kArchivedFields)
    if (f[0] == 'w') v.reportDecimals[f] = 2;
  // The conditions copy nom1 and year, because the returned view keeps them after this function's
  // variables are gone.
  v.narrowed = [nom1](const store::Row& r) { return whole(r.number("nom1")) == nom1; };
  // From the input screen only the current year is listed; the sum lists every year.
  if (ofSum)
    v.listed = v.narrowed;
  else
    v.listed = [nom1, year](const store::Row& r) {
      return whole(r.number("nom1")) == nom1 && whole(r.number("ngod")) == year;
    };
  std::string nazv;
  // A deleted substation has no record in sne while its archive stays, so the heading then gets an
  // empty name and no error.
  if (const auto rec = sneRecord(session, nom1)) nazv = session.db().table("sne").text(*rec, "nazv");
  report::ReportData names;
  putRecordName(names, nom1, nazv);
  v.reportValues = names.values;
  // The sum report adds only the totals for this block: its component sums print as 0.
  for (const char* f : {"ywo", "ywopu", "ywtr", "ywb", "ywz", "ywsk", "ywot"})
    v.reportValues[f] = money(0);
  return v;
}

}  // namespace velt
