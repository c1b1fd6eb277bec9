/*
 * Writes a block's results into its sheet of the period's workbook, which is copied from a
 * template when the period has none yet. An export opens the workbook, fills the sheet, checks
 * again that no other program holds the file, registers it with the journal and only then saves.
 * Problems with the workbook or its template are mostly reported as XlsError with a message for
 * the user. The rows of a sheet are laid out from the number of lines, so totals move down as a
 * block grows.
 */
#include "framework/workbook_export.h"


#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "framework/report_data.h"
#include "platform/files.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/table.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

// Month 3 of 2024 gives "Velt-sostav_3.2024.xls", the month without a leading zero. Later runs
// find the workbook by this name alone, so changing the pattern would start new workbooks beside
// the existing ones.
std::string periodWorkbookName(int tper, int y) {
  return "Velt-sostav_" + std::to_string(tper) + "." + std::to_string(y) + ".xls";
}

std::string calculationDateText() { return "Дата расчета " + dateText(localToday()); }

const std::array<std::string_view, 5>& levelLineLabels() {
  static const std::array<std::string_view, 5> labels{"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ",
                                                      "500-750 кВ"};
  return labels;
}

// Office programs leave a lock file beside a document they have open; for book.xls the names tried
// are ".~lock.book.xls#" and "~$book.xls". A workbook that does not exist yet passes, since it is
// about to be created.
void refuseWorkbookOpenElsewhere(const fs::path& file, std::string_view retry) {
  const std::string name = utf8FromPath(file.filename());
  for (const fs::path& lock : {file.parent_path() / pathFromUtf8(".~lock." + name + "#"),
                               file.parent_path() / pathFromUtf8("~$" + name)}) {
    // With an error code, a lock file that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (fs::exists(lock, ec))
      throw xls::XlsError("Книга " + utf8FromPath(file) + " открыта в другой программе. Закройте ее и " +
                          std::string(retry) + ".");
  }
  if (fs::exists(file) && !platform::fileWritable(file))
    throw xls::XlsError("Книга " + utf8FromPath(file) +
                        " доступна только для чтения: записать в нее расчет нельзя.");
}

namespace {

// Copies the template under the workbook's name: written beside it under a temporary name,
// flushed and renamed, so an interrupted copy never leaves a cut workbook that a later run would
// reuse. Within an action the journal notes that the workbook is new, so that undoing the action
// removes it again.
void copyTemplate(const fs::path& from, const fs::path& to) {
  std::string bytes;
  try {
    if (!store::io::exists(from))
      throw xls::XlsError("Не найден шаблон книги " + utf8FromPath(from) +
                          ": книга расчетного периода не может быть создана.");
    bytes = store::io::readWhole(from);
  } catch (const store::io::IoError& e) {
    throw xls::XlsError("Шаблон " + utf8FromPath(from) + " не скопирован в " + utf8FromPath(to) + ": " + e.reason());
  }
  try {
    store::io::replaceWhole(to, bytes, [&] { store::protectFile(to); });
  } catch (const store::io::IoError& e) {
    throw xls::XlsError("Книга " + utf8FromPath(to) + " не создана: " + e.reason());
  } catch (const store::StoreError& e) {
    throw xls::XlsError("Книга " + utf8FromPath(to) + " не создана: " + e.what());
  }
}

// The cell receives the rounded number itself, not just a display format: 12.3456 with 2 decimals
// is stored as 12.35.
void writeValue(xls::Sheet& sheet, int row, const SheetCell& cell) {
  if (const double* d = std::get_if<double>(&cell.value))
    sheet.setNumber(row, cell.col, store::round(*d, cell.decimals));
  else
    sheet.setText(row, cell.col, std::get<std::string>(cell.value));
}

// `cols` is ordered lower, central, upper. TotalBounds arrive unrounded and are rounded here to 2
// decimals whatever the block's own decimals are.
void writeBounds(xls::Sheet& sheet, int row, const std::array<int, 3>& cols, const TotalBounds& b) {
  sheet.setNumber(row, cols[0], store::round(b.mn, 2));
  sheet.setNumber(row, cols[1], store::round(b.sr, 2));
  sheet.setNumber(row, cols[2], store::round(b.mx, 2));
}

// The template read as a workbook with a sheet for every block and the summation: a damaged
// file or another workbook under its name is refused before any copy of it is made.
void checkTemplate(const fs::path& file) {
  std::string why;
  try {
    const xls::Workbook t = xls::Workbook::open(file);
    if (t.sheetCount() < kPeriodSheets)
      why = "в ней " + std::to_string(t.sheetCount()) + " листов, а нужно " + std::to_string(kPeriodSheets);
  } catch (const xls::XlsError& e) {
    why = e.what();
  }
  // Thrown outside the try so that the handler above cannot catch it and wrap the message twice.
  // An empty `why` means the template was accepted; extra sheets are allowed.
  if (!why.empty())
    throw xls::XlsError("Шаблон " + utf8FromPath(file) +
                        " поврежден или не является шаблоном книги расчетного периода (" + why +
                        "): книга расчетного периода не создана.");
}

}  // namespace

xls::Workbook openPeriodWorkbook(Session& session) {
  const CurrentPeriod p = currentPeriod(session);
  const fs::path file = session.db().dir() / pathFromUtf8(periodWorkbookName(p.tper, p.y));
  refuseWorkbookOpenElsewhere(file);
  std::error_code ec;
  // An existing workbook is reused as it is, which keeps the sheets other blocks have already
  // filled.
  if (fs::exists(file, ec)) return xls::Workbook::open(file);
  const fs::path templ = session.db().dir() / pathFromUtf8(kPeriodTemplate);
  // A missing template skips this check on purpose: copyTemplate then reports it as not found
  // rather than as damaged.
  if (fs::exists(templ, ec)) checkTemplate(templ);
  copyTemplate(templ, file);
  try {
    return xls::Workbook::open(file);
  } catch (...) {
    // A copy that cannot be read is no workbook of the period: a later run makes it afresh.
    fs::remove(file, ec);
    throw;
  }
}

void writeSheetHeader(Session& session, xls::Sheet& sheet, int dateRow, int dateCol) {
  const CurrentPeriod p = currentPeriod(session);
  const store::Table& rasper = session.db().table("rasper");
  const store::Table& main = session.db().table("main");
  // Without a record of the enterprise the name cell is left blank, whereas headingValues refuses
  // the report.
  std::string nob;
  if (const auto rec = mainRecord(main, session.state().k_pes)) nob = main.text(*rec, "nob");
  sheet.setText(2, 2, nob);
  sheet.setText(2, 3, session.state().ao_energo);
  sheet.setText(3, 3, rasper.text(periodRecord(rasper), "mes_s"));
  sheet.setNumber(3, 4, p.y);
  sheet.setText(dateRow, dateCol, calculationDateText());
}

void fillBlockSheet(Session& session, xls::Sheet& sheet, const BlockSheet& c) {
  const int n = static_cast<int>(c.lines.size());
  const int C = c.columns;
  constexpr int first = 6;

  // The block's earlier content, with spare lines for a longer earlier export.
  sheet.clear(xls::Range{first, 1, n + c.clearedBelow, C});
  // One row more than the lines, for the total: 10 lines occupy rows 6 to 15 and the body ends at
  // 16.
  const xls::Range body{first, 1, n + first, C};
  const xls::Range formatted{first, 1, n + first, std::max(C, c.formatColumns)};
  sheet.emptyContents(formatted);
  // A row that held a bold total in a shorter earlier export may now hold data, so bold is
  // switched off before any total is written.
  xls::FormatChange regular;
  regular.bold = false;
  regular.size = 10.0;
  sheet.change(formatted, regular);
  // With no lines and no framed total nothing is framed, as the range would end above its first
  // row.
  if (c.frameTotalLine)
    sheet.setFrame(body, xls::Line::Thin);
  else if (n > 0)
    sheet.setFrame(xls::Range{first, 1, first + n - 1, C}, xls::Line::Thin);

  writeSheetHeader(session, sheet, 3, c.dateColumn);

  for (int i = 0; i < n; ++i)
    for (const SheetCell& cell : c.lines[static_cast<std::size_t>(i)])
      writeValue(sheet, first + i, cell);

  // The medium edges come after the thin frame, which would otherwise be drawn over them.
  // separatorRight of 0 or less means the last column.
  if (n > 0) {
    const int last = first + n - 1;
    for (int col : c.separatorsLeft)
      sheet.setEdge(xls::Range{first, col, last, col}, xls::Edge::Left, xls::Line::Medium);
    if (c.heavyOutline) {
      const int right = c.separatorRight > 0 ? c.separatorRight : C;
      sheet.setEdge(xls::Range{first, right, last, right}, xls::Edge::Right, xls::Line::Medium);
      sheet.setEdge(xls::Range{last, 1, last, C}, xls::Edge::Bottom, xls::Line::Medium);
    }
  }

  // A trailer replaces the standard totals altogether: its lines follow the data directly and the
  // groups are not written.
  if (!c.trailer.empty()) {
    int row = first + n;
    for (const SheetLine& line : c.trailer) {
      for (const SheetCell& cell : line.cells) writeValue(sheet, row, cell);
      if (line.bold) sheet.setRowBold(row, true);
      ++row;
    }
    return;
  }

  // Copied so that the defaults can be filled in without touching the caller's content; with no
  // groups, a single one is built from the block's total and levels.
  std::vector<SheetGroup> groups = c.groups;
  std::vector<std::string> labels = c.levelLabels;
  if (groups.empty()) {
    groups.push_back({"Итого", c.total, std::vector<TotalBounds>(c.levels.begin(), c.levels.end())});
  }
  if (labels.empty()) labels.assign(levelLineLabels().begin(), levelLineLabels().end());

  // Each group takes one total row plus one row per label. With 10 lines and five labels the total
  // is in row 16, the levels in 17 to 21, and the next group starts at 22. The levels caption
  // shares the row of the first label.
  int row = first + n;
  for (const SheetGroup& g : groups) {
    sheet.setText(row, c.totalLabelColumn, g.caption);
    writeBounds(sheet, row, c.lossColumns, g.total);
    sheet.setRowBold(row, true);
    ++row;
    sheet.setText(row, 1, std::string(kLevelsCaption));
    // Labels and levels are matched by position: a label without a level prints zeros, and levels
    // beyond the last label are not printed.
    for (std::size_t l = 0; l < labels.size(); ++l, ++row) {
      sheet.setText(row, c.levelLabelColumn, labels[l]);
      writeBounds(sheet, row, c.lossColumns, l < g.levels.size() ? g.levels[l] : TotalBounds{});
    }
  }
}

void keepWorkbookForAction(const fs::path& file) { store::protectFile(file); }

void writeBlockSheet(Session& session, const BlockSheet& content) {
  xls::Workbook book = openPeriodWorkbook(session);
  xls::Sheet sheet = book.sheet(content.sheet);
  fillBlockSheet(session, sheet, content);
  // Checked a second time because the user may have opened the workbook while the sheet was being
  // filled.
  refuseWorkbookOpenElsewhere(book.path());
  // Must come before save(), while the file still holds the content that undoing the action has to
  // bring back.
  keepWorkbookForAction(book.path());
  book.save();
}

}  // namespace velt
