// Block 4: the record kinds and their numbering, typing counters, the calculation against
// hand-worked figures, its refusals, the archive of a record and the sum over substations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "blocks/block_fixture.h"
#include "framework/archive_viewer.h"
#include "store/catalogue.h"

namespace velt {
namespace {

using test::FakeUi;
using test::imageOf;

// Gives the tests of block 4 a prepared sne table, enterprise 2 as the current one, and helpers
// that address a record by its nom1: 0 for the enterprise itself, 999 for the sum of substations,
// the numbers between for single substations.
class SneTest : public test::BlockFixture {
 protected:
  // The base SetUp runs inside ASSERT_NO_FATAL_FAILURE because a fatal failure in a called
  // function ends that function alone; without the wrapper, prov_sne would go on with a half-built
  // session. Clearing the calls afterwards lets a test count messages from zero.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BlockFixture::SetUp());
    prov_sne(s);
    ui.calls.clear();
  }

  store::Table& sne() { return table("sne"); }
  std::size_t record(int nom1) { return requireSneRecord(s, nom1); }

  // Writes straight into the table, past the checks and the copying of storeSneText. That is how a
  // test can plant a negative value or a ready-made result such as wo; it also means that setting
  // n220 here does not fill nopu220.
  void setCounters(int nom1, const test::Fields& fields) {
    for (const auto& [f, v] : fields) sne().set(record(nom1), f, v);
  }
  double stored(int nom1, const char* field) { return sne().number(record(nom1), field); }

  SneComponents components(int nom1, int tper, int y, SneNorms norms = {}) {
    period(tper, y);
    return computeSne(sne(), record(nom1), snePeriod(s), norms);
  }

  // value() throws when no number could be given, so a test never goes on with an invalid nom1.
  int addNamed(const std::string& name) { return addSubstation(s, name).value(); }

  // Counts the archive rows of enterprise 2 for one nom1, over all periods. Tests use it to tell a
  // replaced row (still 1) from an added one (2). The numbers are read as double, hence the
  // rounding before they are compared.
  std::size_t archiveRows(const char* table_, int nom1) {
    store::TableUse t(s.db(), table_);
    return t.table().count([nom1](const store::Row& r) {
      return std::lround(r.number("nom")) == 2 && std::lround(r.number("nom1")) == nom1;
    });
  }
};

// ---- the worked cases

struct Worked {
  const char* what;
  // Fields not listed here stay blank in the freshly appended record and have to count as 0.
  test::Fields counters;
  // tper is the month from 1 to 12, or 13 for the whole year.
  int tper, y;
  SneNorms norms;
  // Filled by position in the cases below, so the order of the members of SneComponents matters:
  // wo comes first, then wopu and wtr, and wupr is last.
  SneComponents want;
};

// January's share of a 365-day year, about 0.0849. It scales the yearly figures down to the month:
// 10 * 6.7 = 67 for the year becomes 5.69 for January.
constexpr double kJan = 31.0 / 365;

TEST_F(SneTest, WorkedCasesMatchTheirHandCalculation) {
  const SneComponents zero{};
  // 1.25 * 0.152 * 7 * 10 = 13.3. The January case expects it twice, as wopu and again inside wo,
  // which comes to 0.48 + 1.8685 + 13.3 = 15.6485. For the whole year the monthly factor 0.152
  // drops out and 87.5 is left.
  const double janWopu = 1.25 * 0.152 * 7.0 * 10;
  const std::vector<Worked> cases = {
      {"all counters 0", {}, 1, 2015, {}, zero},
      {"n35 = 10, January of a non-leap year",
       {{"n35", 10.0}},
       1,
       2015,
       {},
       {10 * 0.4 * 0.12 + 10 * 2.2 * kJan + janWopu, janWopu, 0, 0, 0, 0, 0, 0, 0, 10 * 6.7 * kJan}},
      {"n35 = 10 for the year",
       {{"n35", 10.0}},
       13,
       2015,
       {},
       {10 * 0.4 + 10 * 2.2 + 87.5, 87.5, 0, 0, 0, 0, 0, 0, 0, 67.0}},
      {"July in zone 3: no heating, the day shares stay",
       {{"nkz35", 5.0}, {"nkp", 10.0}, {"npz", 1.0}, {"nm35", 4.0}, {"nb110", 2.0}, {"npn35", 2.0}, {"npb", 1.0}},
       7,
       2015,
       {},
       {0, 0, 0, 0, 0, 0, 0, (2.4 * 2 + 7.5 * 2) * 31.0 / 365, 0, 0}},
      {"July with the breaker-heating norm",
       {{"nm35", 4.0}, {"oxb", 12.5}},
       7,
       2015,
       {false, true},
       {0, 0, 0, 12.5, 0, 0, 12.5, 0, 0, 0}},
      {"the cooling norm replaces the transformers' figure",
       {{"ntd", 3.0}, {"oxtr", 40.25}},
       2,
       2016,
       {true, false},
       {0, 0, 40.25, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Worked& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a record of its own under a key the other tests do not use, so no counter of
    // an earlier case can leak into the next.
    const std::size_t rec = sne().appendBlank();
    sne().set(rec, {{sne().fieldIndex("nom"), 3.0}, {sne().fieldIndex("nom1"), 500.0}});
    for (const auto& [f, v] : c.counters) sne().set(rec, f, v);
    // The period has to be set before snePeriod(s) reads it from the session.
    period(c.tper, c.y);
    const SneComponents got = computeSne(sne(), rec, snePeriod(s), c.norms);
    // Compares the components that should be 0 as well, so a counter that leaks into a wrong
    // component is caught. The tolerance can be as tight as 1e-9 because these are computeSne's
    // own results, not values rounded to the decimals of a table field.
    for (const SneComponentName& n : sneComponentNames())
      EXPECT_NEAR(componentValue(got, n.field), componentValue(c.want, n.field), 1e-9) << n.field;
    // Takes the record out again, so that two live records never share the key 3/500.
    sne().markDeleted(rec);
  }
}

TEST_F(SneTest, EveryCounterSetInMarchMatchesTheHandCalculation) {
  // The 999 in oxtr and oxb is a trap: the norm boxes are not ticked here, so neither value may
  // reach a result. With the cooling norm on, wtr would be 999 instead of about 29.4.
  setCounters(kEnterpriseRecord,
              {{"n35", 2.0},       {"n110_10", 3.0}, {"n110_35", 1.0}, {"n220", 1.0},   {"n500", 1.0},
               {"nopu35", 1.0},    {"nopu110_10", 2.0}, {"nopu110_35", 1.0}, {"nopu220", 1.0},
               {"nopu500", 1.0},   {"nper35", 1.0},  {"nper110_10", 1.0}, {"nm35", 4.0},   {"nm110", 2.0},
               {"nm220", 1.0},     {"npn35", 2.0},   {"npn110", 1.0},  {"nb35", 1.0},     {"nb110", 2.0},
               {"nb220", 3.0},     {"nb500", 2.0},   {"nkz35", 5.0},   {"nkz110", 4.0},   {"nkz220", 2.0},
               {"npb", 2.0},       {"npz", 1.0},     {"nkp", 10.0},    {"nkrz", 3.0},     {"nks", 2.0},
               {"nkb", 1.0},       {"npsk", 1.0},    {"npsk2", 1.0},   {"nsk", 2.0},      {"ssk", 50.0},
               {"ntd", 3.0},       {"std7", 40.5},   {"nts", 2.0},     {"sts", 126.0},    {"spl", 0.35},
               {"oxtr", 999.0},    {"oxb", 999.0}});
  period(3, 2015);
  ASSERT_EQ(calculateSne(s, kEnterpriseRecord), SneCalcOutcome::Done);

  // Worked by hand for March of 2015 in zone 3: km1 0.152, km2 0.15, km3 0.1, kt1 1.25, kt2 1.5.
  const double D = 31.0 / 365;
  const double wupr = 349.2 * D;
  // 0.19 is kt1 * km1 = 1.25 * 0.152, which gives 29.8585.
  const double wopu = 0.19 * 157.15;
  // wo already contains wopu: 3.83 + 2.4460 + 29.8585 = 36.1345. The total below must therefore
  // not add wopu again.
  const double wo = 3.83 + 28.8 * D + wopu;
  const double wb = 18.03, wot = 3.0375, wz = 2.4825;
  const double wbb = 116 * D + 5.7;
  const double wtr = 346.14 * D;
  const double wsk = 17.67 + 215 * D;
  const std::vector<std::pair<const char*, double>> want = {
      {"wupr", wupr}, {"wopu", wopu}, {"wo", wo},   {"wb", wb},   {"wot", wot},
      {"wbb", wbb},   {"wz", wz},     {"wob", 23.55}, {"wtr", wtr}, {"wsk", wsk}};
  // wupr, wot, wob and wbb are kept with 2 decimals, the others with 4.
  for (const auto& [f, v] : want) {
    // Allows half a unit of the last decimal the field keeps, 0.005 for two decimals. wot, worked
    // out as 3.0375, may thus be stored as 3.04. The extra 1e-12 absorbs binary noise when a value
    // lies right on the limit.
    const int decimals = sne().field(f).decimals;
    EXPECT_NEAR(stored(kEnterpriseRecord, f), v, 0.5 * std::pow(10.0, -decimals) + 1e-12) << f;
  }
  // The calculation stamps its period into the record. Archiving and summing rely on nmec and ngod
  // to tell whether the results belong to the current period.
  EXPECT_EQ(stored(kEnterpriseRecord, "nmec"), 3);
  EXPECT_EQ(stored(kEnterpriseRecord, "ngod"), 2015);

  double total = 0;
  // Each component is rounded to 2 decimals before adding: 36.13 + 29.40 + 18.03 + 2.48 + 35.93 +
  // 3.04 + 15.55 + 29.66 = 170.22. wopu is left out because it is part of wo, and wob because it
  // is wb + wot + wz = 18.03 + 3.0375 + 2.4825 = 23.55.
  for (double v : {wo, wtr, wb, wz, wsk, wot, wbb, wupr}) total += std::round(v * 100) / 100;
  EXPECT_NEAR(mainValue(2, "snesr"), total, 1e-9);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_sne");
  EXPECT_NE(ui.reports[0].html.find("Охлаждение трансформаторов"), std::string::npos);
}

TEST_F(SneTest, ASubstationsTotalGoesToSdw7AndNotToMain) {
  const int nom1 = addNamed("ПС Северная");
  setCounters(nom1, {{"n35", 10.0}});
  period(1, 2015);
  const double before = mainValue(2, "snesr");
  ASSERT_EQ(calculateSne(s, nom1), SneCalcOutcome::Done);
  // Just two components are not 0 here: wo, 15.6485 rounded to 15.65, and wupr, 5.6904 rounded to
  // 5.69. The report shows their sum, 21.34, with a decimal comma.
  EXPECT_NEAR(s.state().sdw7, 15.65 + 5.69, 1e-9);
  EXPECT_EQ(mainValue(2, "snesr"), before);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_NE(ui.reports[0].html.find("ПС Северная"), std::string::npos);
  EXPECT_NE(ui.reports[0].html.find("21,34"), std::string::npos);
}

TEST_F(SneTest, ANegativeInputStopsTheCalculationNamingTheField) {
  // storeSneText would refuse -2.5, so it is planted directly. The valid n35 makes sure there
  // would be results to write if the calculation did not stop.
  setCounters(kEnterpriseRecord, {{"n35", 1.0}, {"std7", -2.5}});
  period(1, 2015);
  const auto sneBefore = imageOf(sne());
  const auto mainBefore = imageOf(table("main"));
  EXPECT_EQ(calculateSne(s, kEnterpriseRecord), SneCalcOutcome::Refused);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Tell);
  EXPECT_NE(ui.calls[0].text.find("std7"), std::string::npos) << ui.calls[0].text;
  EXPECT_NE(ui.calls[0].text.find("16. Суммарная мощность трансформаторов типа Д"), std::string::npos);
  // The refusal has to come before the first write: neither results nor a period stamp may be left
  // in sne, nor a total in main.
  EXPECT_EQ(imageOf(sne()), sneBefore);
  EXPECT_EQ(imageOf(table("main")), mainBefore);
}

// ---- typing

TEST_F(SneTest, TypedValuesAreStoredCheckedAndCopiedIntoLineTwo) {
  const std::size_t rec = record(kEnterpriseRecord);
  // nullopt means the text was accepted and stored; otherwise the returned text gives the reason.
  EXPECT_EQ(storeSneText(s, rec, "n220", "4"), std::nullopt);
  EXPECT_EQ(stored(kEnterpriseRecord, "n220"), 4);
  // Typing n220 also fills nopu220, its counterpart in line two, and n500 does the same for
  // nopu500. This is why nopu220 itself is refused as input below.
  EXPECT_EQ(stored(kEnterpriseRecord, "nopu220"), 4);
  EXPECT_EQ(storeSneText(s, rec, "n500", "2"), std::nullopt);
  EXPECT_EQ(stored(kEnterpriseRecord, "nopu500"), 2);
  EXPECT_EQ(storeSneText(s, rec, "spl", "0,125"), std::nullopt);
  EXPECT_DOUBLE_EQ(stored(kEnterpriseRecord, "spl"), 0.125);

  struct Refused {
    const char* field;
    const char* text;
    const char* says;
  };
  // Three negative values reported under their screen captions, a number too long for n220, a text
  // that is no number, and two fields that are not typed: nopu220, which is copied, and wo, which
  // is calculated.
  for (const Refused& r : {Refused{"n35", "-1", "1. Общее число ПС: 35 кВ"},
                           Refused{"nb330", "-3", "6. Число воздушных выключателей 330 кВ"},
                           Refused{"oxtr", "-0.5", "на охлаждение тр-ров"},
                           Refused{"n220", "1234567", "n220"},
                           Refused{"n35", "abc", "не является числом"},
                           Refused{"nopu220", "1", "не вводится"},
                           Refused{"wo", "1", "не вводится"}}) {
    SCOPED_TRACE(r.field + std::string("=") + r.text);
    const auto before = imageOf(sne());
    const auto why = storeSneText(s, rec, r.field, r.text);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(r.says), std::string::npos) << *why;
    EXPECT_EQ(imageOf(sne()), before);
  }
}

TEST_F(SneTest, TheNormBoxesLiveInRasper) {
  // nullopt leaves a box as it is, so chk2 stays unticked here. The next call sets both.
  setNorms(s, true, std::nullopt);
  EXPECT_TRUE(readNorms(s).chk1);
  EXPECT_FALSE(readNorms(s).chk2);
  setNorms(s, false, true);
  const store::Table& rasper = table("rasper");
  EXPECT_FALSE(rasper.logical(periodRecord(rasper), "chk1"));
  EXPECT_TRUE(rasper.logical(periodRecord(rasper), "chk2"));

  // Ticked, the cooling norm serves every record and period.
  setNorms(s, true, false);
  setCounters(kEnterpriseRecord, {{"ntd", 5.0}, {"oxtr", 7.75}});
  // A month with heating, one without and the whole year all give 7.75: the norm is taken as it
  // stands, not scaled by days or by the period.
  for (int tper : {1, 7, 13}) {
    period(tper, 2015);
    ASSERT_EQ(calculateSne(s, kEnterpriseRecord), SneCalcOutcome::Done);
    EXPECT_EQ(stored(kEnterpriseRecord, "wtr"), 7.75);
  }
}

// ---- record kinds and numbering

TEST_F(SneTest, ProvSneMakesEachKindOnceAndRenamesTheSum) {
  // A foreign name in the sum record, which prov_sne has to put right. It is then called twice to
  // show that a repeated call adds no second record.
  sne().set(record(kSubstationTotal), "nazv", std::string("чужое"));
  prov_sne(s);
  prov_sne(s);
  for (int nom = 1; nom <= 3; ++nom) {
    for (int nom1 : {kEnterpriseRecord, kSubstationTotal}) {
      // Exactly one catches a missing record as well as a doubled one.
      EXPECT_EQ(sne().count([&](const store::Row& r) {
                  return r.number("nom") == nom && r.number("nom1") == nom1;
                }),
                1u)
          << nom << "/" << nom1;
    }
  }
  EXPECT_EQ(sne().text(record(kSubstationTotal), "nazv"), "Сумма ПС");
}

TEST_F(SneTest, NewSubstationsAreNumberedAboveEveryNumberEverUsed) {
  EXPECT_EQ(addSubstation(s), 1);
  EXPECT_EQ(addSubstation(s), 2);
  EXPECT_EQ(addSubstation(s), 3);
  EXPECT_EQ(sne().text(record(1), "nazv"), "Новый-1");
  EXPECT_EQ(sne().text(record(2), "nazv"), "Новый-2");
  const auto list = loadSubstations(s);
  ASSERT_EQ(list.size(), 3u);
  // loadSubstations also leaves the numbers in the session state, in list order and without the
  // special records 0 and 999.
  EXPECT_EQ(s.state().mas_nom1, (std::vector<int>{1, 2, 3}));

  // Number 3 deleted without an archive: the number is free again.
  ui.answers = {Answer::Ok};
  EXPECT_TRUE(deleteSubstation(s, 3));
  EXPECT_EQ(ui.calls.back().text, "Удалить ПС Новый-3?");
  EXPECT_EQ(ui.calls.back().def, Answer::Cancel);
  EXPECT_EQ(sne().size(), sne().count());  // packed at once
  EXPECT_EQ(addSubstation(s), 3);

  // Number 3 archived and deleted: a new substation must not take over its archive.
  period(1, 2015);
  // writeSneArchive refuses a record not calculated for the current period, so the calculation has
  // to come first.
  ASSERT_EQ(calculateSne(s, 3), SneCalcOutcome::Done);
  ASSERT_EQ(writeSneArchive(s, 3), ArchiveOutcome::Written);
  ui.answers = {Answer::Ok};
  EXPECT_TRUE(deleteSubstation(s, 3));
  EXPECT_EQ(archiveRows("arx_sne", 3), 1u);
  // The live records end at 2, but arx_sne still holds 3, so the next number is 4. Reusing 3 would
  // attach the old archive to the new substation.
  EXPECT_EQ(addSubstation(s), 4);
  // Only an arx_sum row left of number 5 counts as well.
  {
    store::TableUse sum(s.db(), "arx_sum");
    const std::size_t r = sum.table().appendBlank();
    sum.table().set(r, {{sum.table().fieldIndex("nom"), 2.0}, {sum.table().fieldIndex("nomz"), 4.0},
                        {sum.table().fieldIndex("nom1"), 5.0}});
  }
  // sne now goes up to 4 and arx_sum up to 5, hence 6: the highest number in the live table and
  // both archives, plus one.
  EXPECT_EQ(addSubstation(s), 6);
  // Another enterprise's numbers do not count.
  s.state().k_pes = 3;
  EXPECT_EQ(addSubstation(s), 1);
}

TEST_F(SneTest, NoNumberLeftAddsNothingAndSaysSo) {
  setCounters(kEnterpriseRecord, {});
  const std::size_t rec = sne().appendBlank();
  // 998 is the last number a substation can have; the next, 999, belongs to the sum record.
  sne().set(rec, {{sne().fieldIndex("nom"), 2.0}, {sne().fieldIndex("nom1"), 998.0}});
  const auto before = imageOf(sne());
  ui.calls.clear();
  EXPECT_EQ(addSubstation(s), std::nullopt);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, std::string(kNoSubstationNumberLeft));
  EXPECT_EQ(imageOf(sne()), before);
}

TEST_F(SneTest, DeletingAsksAndCancelKeepsEverything) {
  addNamed("ПС Западная");
  const auto before = imageOf(sne());
  ui.answers = {Answer::Cancel};
  EXPECT_FALSE(deleteSubstation(s, 1));
  EXPECT_EQ(ui.calls.back().text, "Удалить ПС ПС Западная?");
  EXPECT_EQ(imageOf(sne()), before);
  // The sum and the enterprise's own record are not substations and cannot be deleted this way.
  EXPECT_FALSE(deleteSubstation(s, kSubstationTotal));
  EXPECT_FALSE(deleteSubstation(s, kEnterpriseRecord));
}

// ---- archive of a record

TEST_F(SneTest, ArchiveOfARecordNotComputedForThePeriodIsRefused) {
  setCounters(kEnterpriseRecord, {{"n35", 10.0}});
  period(5, 2015);
  ASSERT_EQ(calculateSne(s, kEnterpriseRecord), SneCalcOutcome::Done);
  // Moves the session to June while the record still carries the stamp of May, so its results must
  // not be archived as June's.
  period(6, 2015);
  ui.calls.clear();
  EXPECT_EQ(writeSneArchive(s, kEnterpriseRecord), ArchiveOutcome::NotComputed);
  expectOnlyTheMessage("Расчет не произведен");
  EXPECT_EQ(archiveRows("arx_sne", 0), 0u);
  EXPECT_EQ(archiveRows("arx_sum", 0), 0u);
}

TEST_F(SneTest, ArchivingTwiceReplacesAfterTheQuestion) {
  const int nom1 = addNamed("ПС Восточная");
  setCounters(nom1, {{"n35", 10.0}, {"nb35", 1.0}});
  period(1, 2015);
  ASSERT_EQ(calculateSne(s, nom1), SneCalcOutcome::Done);
  ui.calls.clear();
  ASSERT_EQ(writeSneArchive(s, nom1), ArchiveOutcome::Written);
  expectOnlyTheMessage("Информация в архив записана");

  setCounters(nom1, {{"n35", 20.0}});
  ASSERT_EQ(calculateSne(s, nom1), SneCalcOutcome::Done);
  ui.calls.clear();
  ui.answers = {Answer::Cancel};
  // Cancel leaves the old archive in place. It is also the default button, so a hasty Enter
  // replaces nothing.
  EXPECT_EQ(writeSneArchive(s, nom1), ArchiveOutcome::Cancelled);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "Архив за эту дату существует. Заменить?");
  EXPECT_EQ(ui.calls[0].def, Answer::Cancel);

  ui.answers = {Answer::Ok};
  ASSERT_EQ(writeSneArchive(s, nom1), ArchiveOutcome::Written);
  EXPECT_EQ(archiveRows("arx_sne", nom1), 1u);
  EXPECT_EQ(archiveRows("arx_sum", nom1), 1u);

  store::TableUse arx(s.db(), "arx_sne");
  const auto row = arx.table().locate([&](const store::Row& r) { return r.number("nom1") == nom1; });
  EXPECT_EQ(arx.table().text(*row, "nazv"), "ПС Восточная");
  // stored() now gives the result for n35 = 20, so equality shows that the row was really replaced
  // and not just kept as a single one.
  EXPECT_DOUBLE_EQ(arx.table().number(*row, "wo"), stored(nom1, "wo"));
  EXPECT_EQ(arx.table().number(*row, "nmec"), 1);
  store::TableUse sum(s.db(), "arx_sum");
  const auto total = sum.table().locate([&](const store::Row& r) { return r.number("nom1") == nom1; });
  // The month is padded to two characters, " 1/2015" beside "13/2015" for a year.
  EXPECT_EQ(sum.table().text(*total, "mes_god"), " 1/2015");
  EXPECT_EQ(sum.table().number(*total, "nomz"), 4);
  double plain = 0;
  // A substation's archived sum adds the stored components and rounds once at the end, unlike the
  // calculation's total, which rounds each part first. Two parts of 0.004 would give 0.01 here but
  // 0 there.
  for (const char* f : {"wo", "wtr", "wb", "wz", "wsk", "wot", "wbb", "wupr"}) plain += stored(nom1, f);
  EXPECT_NEAR(sum.table().number(*total, "sr"), std::round(plain * 100) / 100, 1e-9);
}

TEST_F(SneTest, TheEnterpriseRecordsArchiveTakesMain) {
  setCounters(kEnterpriseRecord, {{"n110_10", 3.0}});
  period(13, 2015);
  ASSERT_EQ(calculateSne(s, kEnterpriseRecord), SneCalcOutcome::Done);
  store::Table& main = table("main");
  // For the enterprise's record the archive takes its total and both limits from main, not from
  // sne. The limits are set after the calculation, right before they are archived.
  main.set(*mainRecord(main, 2), "snemn", 1.5);
  main.set(*mainRecord(main, 2), "snemx", 2.5);
  ASSERT_EQ(writeSneArchive(s, kEnterpriseRecord), ArchiveOutcome::Written);
  store::TableUse sum(s.db(), "arx_sum");
  const auto total = sum.table().locate([](const store::Row& r) { return r.number("nomz") == 4; });
  ASSERT_TRUE(total);
  EXPECT_EQ(sum.table().text(*total, "mes_god"), "13/2015");
  EXPECT_EQ(sum.table().number(*total, "sr"), mainValue(2, "snesr"));
  EXPECT_EQ(sum.table().number(*total, "mn"), 1.5);
  EXPECT_EQ(sum.table().number(*total, "mx"), 2.5);
}

// ---- the sum over substations

TEST_F(SneTest, TwoSubstationsOfMarchAreSummedAndTheFebruaryOneIsLeftOut) {
  const int a = addNamed("ПС А"), b = addNamed("ПС Б"), c = addNamed("ПС В");
  // Results and period stamps are written by hand, so the sum is tested without calculateSne.
  // Substation c differs in nmec alone, and its large values would show at once if it were let in.
  setCounters(a, {{"wo", 1.5}, {"nmec", 3.0}, {"ngod", 2015.0}, {"n35", 2.0}});
  setCounters(b, {{"wo", 2.25}, {"nmec", 3.0}, {"ngod", 2015.0}, {"n35", 1.0}, {"spl", 0.25}});
  setCounters(c, {{"wo", 100.0}, {"nmec", 2.0}, {"ngod", 2015.0}, {"n35", 50.0}});
  period(3, 2015);
  ui.calls.clear();
  ASSERT_EQ(sumSubstations(s), SubstationSumOutcome::Written);
  // 1.5 + 2.25 from a and b, without the 100 of February. The counters are added up the same way:
  // n35 is 2 + 1 = 3.
  EXPECT_EQ(stored(kSubstationTotal, "wo"), 3.75);
  EXPECT_EQ(stored(kSubstationTotal, "n35"), 3);
  EXPECT_EQ(stored(kSubstationTotal, "spl"), 0.25);
  EXPECT_EQ(stored(kSubstationTotal, "nmec"), 3);
  EXPECT_EQ(s.state().sdw7, 3.75);
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[0].name, "rep_sne");
  EXPECT_EQ(ui.reports[1].name, "data_sne");
  EXPECT_EQ(ui.calls.back().text, "Информация в архив записана");
  store::TableUse sum(s.db(), "arx_sum");
  const auto total = sum.table().locate([](const store::Row& r) { return r.number("nom1") == 999; });
  ASSERT_TRUE(total);
  // wo is the one component that is not 0, so the archived total equals it.
  EXPECT_EQ(sum.table().number(*total, "sr"), 3.75);

  // Summing again asks before replacing and leaves one row of each.
  ui.answers = {Answer::Ok};
  ASSERT_EQ(sumSubstations(s), SubstationSumOutcome::Written);
  EXPECT_EQ(archiveRows("arx_sne", 999), 1u);
  EXPECT_EQ(archiveRows("arx_sum", 999), 1u);
}

TEST_F(SneTest, ASumWithNoSubstationComputedWritesNothing) {
  const int a = addNamed("ПС А");
  setCounters(a, {{"wo", 1.5}, {"nmec", 2.0}, {"ngod", 2015.0}});
  period(3, 2015);
  const auto sneBefore = imageOf(sne());
  ui.calls.clear();
  EXPECT_EQ(sumSubstations(s), SubstationSumOutcome::NoneComputed);
  expectOnlyTheMessage("Расчет по подстанциям данного ПЭСа не проводился");
  // The sum record must not even be cleared when there is nothing to add up.
  EXPECT_EQ(imageOf(sne()), sneBefore);
  EXPECT_EQ(archiveRows("arx_sne", 999), 0u);
  EXPECT_EQ(archiveRows("arx_sum", 999), 0u);
}

// Empty counters, as the earlier edition's files hold them (null flags) and as tables of dBase III
// form do (a blank number): they count as 0, and the sum writes its zeros into them.
TEST_F(SneTest, EmptyCountersCountZeroAndTheSumWritesZerosIntoThem) {
  for (const bool nullFlags : {true, false}) {
    SCOPED_TRACE(nullFlags ? "null flags" : "blank numbers");
    // The table has to be closed before its file is removed and built anew in the other form;
    // prov_sne then makes the basic records again.
    s.db().close("sne");
    const auto file = s.db().file("sne");
    std::filesystem::remove(file);
    std::vector<store::Field> fields = store::findLayout("sne")->fields;
    // The keys and the period stamp keep their layout; the other numeric fields take the form
    // under test.
    for (store::Field& f : fields)
      if (f.type == 'N' && f.name != "nom" && f.name != "nom1" && f.name != "nmec" && f.name != "ngod")
        f.nullable = nullFlags;
    store::Table::create(file, fields).close();
    prov_sne(s);
    const int a = addNamed("ПС А");
    for (const char* f : {"n110_10", "nkp", "spl"}) sne().set(record(a), f, store::Value{});
    // Checks the premise: the value reads back as empty, not as 0, in both forms.
    ASSERT_TRUE(std::holds_alternative<std::monostate>(sne().value(record(a), "n110_10")));
    setCounters(a, {{"n35", 10.0}});
    period(1, 2015);
    // arx_sum and arx_sne still hold the sum for January 2015 from the first pass, and writing it
    // again would bring up the question about replacing.
    if (!nullFlags) period(1, 2016);  // a period of its own in the archive
    ASSERT_EQ(calculateSne(s, a), SneCalcOutcome::Done);
    // kJan assumes 365 days, so the figure 5.69 is checked for 2015 and not for the leap year
    // 2016.
    if (nullFlags) {
      EXPECT_NEAR(stored(a, "wupr"), 10 * 6.7 * kJan, 5e-3);
    }
    // The calculation reads an empty counter as 0 but leaves it empty; it is the sum that writes
    // the 0 into the substation's record.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sne().value(record(a), "n110_10")));

    ASSERT_EQ(sumSubstations(s), SubstationSumOutcome::Written);
    for (const char* f : {"n110_10", "nkp", "spl"}) {
      EXPECT_EQ(sne().value(record(a), f), store::Value{0.0}) << f;
      EXPECT_EQ(stored(kSubstationTotal, f), 0) << f;
    }
    EXPECT_EQ(stored(kSubstationTotal, "n35"), 10);
    ui.calls.clear();
  }
}

// ---- the archive viewer's view of block 4

TEST_F(SneTest, TheViewerListsOneSubstationsYearOrTheSumOfEveryYear) {
  const int a = addNamed("ПС А"), b = addNamed("ПС Б");
  setCounters(a, {{"n35", 1.0}});
  setCounters(b, {{"n35", 2.0}});
  // The two years let the lists below differ. The session ends up in March 2015, and that year
  // limits the list of a single substation.
  for (auto [tper, y] : {std::pair{1, 2014}, std::pair{2, 2015}, std::pair{3, 2015}}) {
    period(tper, y);
    ASSERT_EQ(calculateSne(s, a), SneCalcOutcome::Done);
    ASSERT_EQ(writeSneArchive(s, a), ArchiveOutcome::Written);
    ASSERT_EQ(calculateSne(s, b), SneCalcOutcome::Done);
    ASSERT_EQ(writeSneArchive(s, b), ArchiveOutcome::Written);
    ASSERT_EQ(sumSubstations(s), SubstationSumOutcome::Written);
  }
  s.state().k_res = a;
  // pr_999 chooses the view: 0 lists the substation in k_res, 1 the sum of substations. The view
  // is built from this state, so it has to be built again after a change.
  s.state().pr_999 = 0;
  ArchiveView view = sneArchiveView(s);
  auto list = openArchiveList(s, view);
  // January 2014 is missing because the current year is 2015.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mes_god, " 2/2015");
  EXPECT_EQ(list[1].mes_god, " 3/2015");

  // Deleting February of substation a leaves b's and the sum's February.
  ui.answers = {Answer::Ok};
  ASSERT_TRUE(deleteArchiveEntry(s, view, list[0]));
  // Three periods were archived for a, so two are left, while b and the sum keep their three.
  EXPECT_EQ(archiveRows("arx_sne", a), 2u);
  EXPECT_EQ(archiveRows("arx_sne", b), 3u);
  EXPECT_EQ(archiveRows("arx_sum", b), 3u);
  EXPECT_EQ(archiveRows("arx_sum", 999), 3u);

  ui.reports.clear();
  ASSERT_EQ(printArchivePeriod(s, view, list[1], 3), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep1_sne");
  EXPECT_NE(ui.reports[0].html.find("ПС А"), std::string::npos);

  s.state().pr_999 = 1;
  view = sneArchiveView(s);
  list = openArchiveList(s, view);
  // The sum is listed for every year, so 2014 appears too, and February is still there although it
  // was deleted for a.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mes_god, " 1/2014");
  ui.reports.clear();
  ASSERT_EQ(printArchivePeriod(s, view, list[2], 2), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "reps_sne");
  EXPECT_NE(ui.reports[0].html.find("Сумма ПС"), std::string::npos);
}

}  // namespace
}  // namespace velt
