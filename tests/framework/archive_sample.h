// What the tests of the archive viewer share: block definitions shaped like blocks 2 and 6 (with
// the viewer's fields) and a small archive of block 6 written straight into arx_sum and arx_pshr.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "framework/archive_viewer.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/sample_block.h"
#include "session_fixture.h"
#include "store/table.h"

namespace velt::test {

// Block 6's archive as the viewer sees it (no calculation: its archive is written directly).
inline BlockDefinition viewerShuntBlock() {
  BlockDefinition d;
  d.number = 6;
  d.name = "pshr";
  d.archiveTable = "arx_pshr";
  d.screen = "f_pshr";
  d.heading = "Потери электроэнергии в шунтирующих реакторах";
  d.viewButton = "Просмотр архива ";
  d.reportDecimals = {{"sn", 2}};
  d.archiveReport = "rep1_pshr";
  d.sumReport = "reps_pshr";
  d.tmpExtras = {"sn", "kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom",  "sn",   "nr",
                     "tr",  "dwmn", "dw",   "dwmx", "names", "unom2"};
  return d;
}

// The sample block of the block actions (on pbc and arx_pbc) with the viewer's fields of block 2.
inline BlockDefinition viewerBankBlock() {
  BlockDefinition d = sampleBlock();
  d.reportDecimals = {{"sn", 2}};
  d.archiveReport = "rep1_bc";
  d.sumReport = "reps_bc";
  d.tmpExtras = {"sn"};
  d.listingFields = {"nom", "ngod", "nmec", "npp", "t",  "tip",
                     "sn",  "dwmn", "dw",   "dwmx", "names", "unom2"};
  return d;
}

struct ArchivedTotal {
  int nom, nomz, nmes, ngod;
  double mn, sr, mx, sn, kol;
  std::map<std::string, double> more;  // level and block-8 fields
};

inline std::size_t archiveTotal(store::Table& arxSum, const ArchivedTotal& t) {
  std::vector<std::pair<int, store::Value>> v = {
      {arxSum.fieldIndex("mes_god"), periodKey(t.nmes, t.ngod)},
      {arxSum.fieldIndex("nomz"), double(t.nomz)},
      {arxSum.fieldIndex("nom"), double(t.nom)},
      {arxSum.fieldIndex("nmes"), double(t.nmes)},
      {arxSum.fieldIndex("ngod"), double(t.ngod)},
      {arxSum.fieldIndex("mn"), t.mn},
      {arxSum.fieldIndex("sr"), t.sr},
      {arxSum.fieldIndex("mx"), t.mx},
      {arxSum.fieldIndex("sn"), t.sn},
      {arxSum.fieldIndex("kol"), t.kol}};
  for (const auto& [field, value] : t.more) v.emplace_back(arxSum.fieldIndex(field), value);
  return arxSum.append(v);
}

struct ReactorRow {
  int nom, nmec, ngod, npp;
  std::string names, unom;
  double sn, nr, tr;
  std::string unom2;
  double dwmn, dw, dwmx;
};

inline std::size_t archiveReactor(store::Table& arx, const ReactorRow& r) {
  return arx.append({{arx.fieldIndex("nom"), double(r.nom)},
                     {arx.fieldIndex("nmec"), double(r.nmec)},
                     {arx.fieldIndex("ngod"), double(r.ngod)},
                     {arx.fieldIndex("npp"), double(r.npp)},
                     {arx.fieldIndex("names"), r.names},
                     {arx.fieldIndex("unom"), r.unom},
                     {arx.fieldIndex("sn"), r.sn},
                     {arx.fieldIndex("nr"), r.nr},
                     {arx.fieldIndex("tr"), r.tr},
                     {arx.fieldIndex("unom2"), r.unom2},
                     {arx.fieldIndex("dwmn"), r.dwmn},
                     {arx.fieldIndex("dw"), r.dw},
                     {arx.fieldIndex("dwmx"), r.dwmx}});
}

// Block 6 of enterprise 1 has 2008 months 1, 2, 4, 6, 7 and the year 13 (3 and 5 are missing),
// and June 2007; enterprise 2 and block 2 have periods of their own. June 2008 has two reactor
// rows, the year one; the other months' rows are not needed by the tests.
inline void fillShuntArchive(store::Database& db) {
  store::Table& sum = db.table("arx_sum");
  archiveTotal(sum, {1, 6, 13, 2008, 4900, 5000, 5100, 1, 1, {}});
  archiveTotal(sum, {1, 6, 6, 2008, 505.83, 537.10, 568.37, 205.5, 4,
                     {{"u110mn", 84.88}, {"u110", 96.46}, {"u110mx", 108.03},
                      {"u500mn", 410.11}, {"u500", 440.64}, {"u500mx", 471.17}}});
  archiveTotal(sum, {1, 6, 2, 2008, 19.04, 20.25, 21.46, 150, 3,
                     {{"u110mn", 4.94}, {"u110", 5.25}, {"u110mx", 5.56},
                      {"u500mn", 14.10}, {"u500", 15}, {"u500mx", 15.90}, {"pt6n", 2.5}}});
  archiveTotal(sum, {1, 6, 7, 2008, 990, 999, 1010, 999, 9, {{"u110", 999}}});
  archiveTotal(sum, {1, 6, 1, 2008, 9.87, 10.5, 11.13, 100, 2,
                     {{"u110mn", 9.87}, {"u110", 10.5}, {"u110mx", 11.13}, {"pt35nmx", 0.75}}});
  archiveTotal(sum, {1, 6, 6, 2007, 770, 777, 780, 77, 7, {{"u110", 777}}});
  archiveTotal(sum, {2, 6, 3, 2008, 880, 888, 890, 88, 8, {{"u110", 888}}});
  archiveTotal(sum, {1, 2, 3, 2008, 660, 666, 670, 66, 0, {{"u110", 666}}});
  archiveTotal(sum, {1, 6, 4, 2008, 1.04, 1.11, 1.18, 10, 1,
                     {{"u6mn", 1.04}, {"u6", 1.11}, {"u6mx", 1.18}, {"pt", 3.25}}});
  archiveTotal(sum, {2, 6, 6, 2008, 50, 55, 60, 5, 1, {{"u110", 55}}});
  db.close("arx_sum");

  store::Table& arx = db.table("arx_pshr");
  archiveReactor(arx, {1, 6, 2008, 1, "ПС Северная", "500", 180, 3, 720, "500", 410.11, 440.64, 471.17});
  archiveReactor(arx, {2, 6, 2008, 1, "ПС Чужая", "35", 5, 1, 100, "35", 1, 2, 3});
  archiveReactor(arx, {1, 6, 2008, 2, "ПС Южная", "110", 25.5, 1, 700.5, "110", 84.88, 96.45885, 108.03});
  archiveReactor(arx, {1, 5, 2008, 1, "ПС Майская", "110", 1, 1, 1, "110", 1, 1, 1});
  archiveReactor(arx, {1, 6, 2007, 1, "ПС Прошлогодняя", "110", 1, 1, 1, "110", 1, 1, 1});
  archiveReactor(arx, {1, 13, 2008, 1, "ПС Годовая", "500", 180, 3, 8784, "500", 4900, 5000, 5100});
  db.close("arx_pshr");

  store::Table& bank = db.table("arx_pbc");
  bank.append({{bank.fieldIndex("nom"), 1.0}, {bank.fieldIndex("nmec"), 6.0},
               {bank.fieldIndex("ngod"), 2008.0}, {bank.fieldIndex("names"), std::string("ПС БСК")}});
  db.close("arx_pbc");
}

}  // namespace velt::test
