// A small block for the tests of the common block actions and screen. It works on the tables
// of block 2 (pbc, arx_pbc) so that main and dw_u have its fields, but it is not the real
// block: its loss is sn × t / 1000 with d = 6, and a row with sn = 0 stops the calculation.
#pragma once

#include <string>

#include "app/startup.h"
#include "framework/block.h"
#include "framework/bounds.h"
#include "session_fixture.h"

namespace velt::test {

inline BlockDefinition sampleBlock() {
  BlockDefinition d;
  d.number = 2;
  d.name = "pbc";
  d.archiveTable = "arx_pbc";
  d.screen = "f_pbc";
  d.heading = "Потери в пробном блоке";
  d.columns = {
      {"N п/п", "npp", Control::Text, {}, 0},
      {"      Подстанция", "names", Control::Text, {}, 0},
      {"Тип КУ", "tip", Control::Combo, {"БСК", "СТК"}, 0},
      {"Мощность КУ, Мвар", "sn", Control::Text, {}, 0},
      {"Т работы, час", "t", Control::Text, {}, 0},
      {"U отчет.", "unom2", Control::List, {"6-20", "35", "110", "220", "330", "500", "750"}, 0},
  };
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  for (const char* f : {"nom", "npp", "names", "tip", "sn", "t", "unom2", "dwmn", "dw", "dwmx"})
    d.toArchive.push_back({f, {}, -1});
  for (const char* f : {"nom", "npp", "names", "tip", "sn", "t", "unom2"}) d.fromArchive.push_back({f, {}, -1});
  d.archiveSums = [](const store::Table& input, const std::vector<std::size_t>& rows) {
    ArchiveSums s;
    double sn = 0;
    for (std::size_t rec : rows) {
      s.sr += input.number(rec, "dw");
      sn += input.number(rec, "sn");
    }
    s.sn = sn;
    return s;
  };
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить ";
  d.sheet = 3;
  d.workbookFlag = &RunState::chk4;
  d.calculate = [](BlockContext& ctx) {
    BlockCalculation calc(ctx.session, *findBlockBoundsRule("pbc"));
    int i = 0;
    for (std::size_t rec : ctx.rows) {
      ++i;
      const double sn = ctx.input.number(rec, "sn");
      if (sn == 0) {
        ctx.session.ui().tell(rowCheckText(i), "ВЕЛТ-ст", Icon::Stop);
        return CalcOutcome::Stopped;
      }
      calc.addRow(rec, sn * ctx.input.number(rec, "t") / 1000, 6);
    }
    calc.finish();
    return CalcOutcome::Done;
  };
  return d;
}

}  // namespace velt::test
