/*
 * Runs the month-end calculation from a modal table with one line per block, shows its outcomes
 * there and opens single blocks. refresh() fills the figures from the session's data; the outcome
 * column belongs to the run and to the return from a block. run() gives runMonthEnd hooks that
 * lead back into onStep(), and the stops gathered there decide at which row openLine() opens a
 * block and when forgetMendedStop() rewrites its line. Events are processed inside the run, so
 * running_ must keep openLine(), reject(), a second run() and the refresh on activation out until
 * it ends.
 */
#include "desktop/totals/month_board_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "desktop/framework/buttons.h"
#include "app/error_handler.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "desktop/blocks/sne_screen.h"
#include "desktop/desktop_ui_window.h"
#include "desktop/framework/block_screen.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "desktop/totals/summation_screen.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/workbook_export.h"
#include "totals/summation.h"

namespace velt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The blocks in the order of the main window's buttons, the summation last.
constexpr int kLines[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, kSummationBlock};

// The order is that of kHeaders, and kColumns, being last, is their number. A new column needs its
// caption at the same position there.
enum Column { kBlock, kRows, kComputed, kArchived, kLoss, kLower, kUpper, kOutcome, kColumns };

// Indexed by Column. An entry left out would be a null pointer, which QString::fromUtf8 turns into
// an empty caption.
const char* const kHeaders[kColumns] = {"Блок",     "Строк",         "Рассчитано",
                                        "В архиве", "Потери, тыс.кВт·ч", "Нижняя граница",
                                        "Верхняя граница", "Итог"};

// A figure as every window of the program shows one: three decimals and a decimal comma.
QString figure(double v) { return QString::number(v, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')); }

// A message in one line of the table: its line breaks and runs of blanks as single blanks.
QString lineText(const std::string& message) { return displayText(message).simplified(); }

// No default branch, so that a compiler can warn when a new StepOutcome has no text here; a value
// outside the enumeration falls through to the empty string at the end.
QString stepText(const MonthEndStep& st) {
  switch (st.outcome) {
    case StepOutcome::Computed:
      return st.block == kSummationBlock ? QStringLiteral("просуммировано") : QStringLiteral("рассчитано");
    case StepOutcome::Stopped:
      // A row above 0 is a place the user can go to, hence the hint about Enter. Row 7 with the
      // message "x" gives "остановлен в строке 7: x (Enter — открыть)"; an empty message leaves
      // out the colon.
      if (st.row > 0) {
        QString text = QStringLiteral("остановлен в строке %1").arg(st.row);
        if (!st.message.empty()) text += QStringLiteral(": ") + lineText(st.message);
        return text + QStringLiteral(" (Enter — открыть)");
      }
      return QStringLiteral("остановлен: ") + lineText(st.message);
    case StepOutcome::Skipped: return QStringLiteral("нечего считать");
    case StepOutcome::Archived: return QStringLiteral("рассчитано, записано в архив");
    case StepOutcome::ArchiveKept: return QStringLiteral("рассчитано, архив оставлен прежним");
    case StepOutcome::Failed: return QStringLiteral("ошибка: ") + qs(st.message);
    case StepOutcome::Cancelled: return QStringLiteral("прервано");
  }
  return {};
}

// setItem() makes the table the owner and deletes the item that stood there, so refresh() may lay
// new cells over old ones. ItemIsEditable is left out of the flags, which keeps the figures
// read-only.
QTableWidgetItem* cell(const QString& text, bool number = false) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

// The order counts: refresh() writes into the heading and the table, so both must exist by then,
// and the column widths are measured only after it has filled the cells.
MonthBoard::MonthBoard(Session& session, Openers openers, QWidget* parent)
    : QDialog(parent), session_(session), openers_(std::move(openers)) {
  // WindowPlaces files the size and place of a window under its object name, so another name here
  // would lose the place the user left.
  setObjectName(QStringLiteral("month_board"));
  setWindowTitle(QStringLiteral("ВЕЛТ-ст — Закрытие месяца"));
  setModal(true);
  // A line's index here is also its row in the table, and lineOf() and openLine() rely on that.
  // The table must therefore never be sorted or have rows moved.
  lines_.assign(std::begin(kLines), std::end(kLines));

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Закрытие месяца"), this);
  heading->setObjectName(QStringLiteral("heading"));
  heading->setAlignment(Qt::AlignCenter);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  enterprise_ = new QLabel(this);
  enterprise_->setObjectName(QStringLiteral("enterprise"));
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);

  table_ = new QTableWidget(static_cast<int>(lines_.size()), kColumns, this);
  table_->setObjectName(QStringLiteral("blocks"));
  for (int c = 0; c < kColumns; ++c)
    table_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kHeaders[c])));
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the buttons; the arrows choose the block.
  table_->setTabKeyNavigation(false);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const int n = lines_[i];
    QString caption = blockButtonCaption(n).trimmed();
    table_->setItem(static_cast<int>(i), kBlock, cell(QStringLiteral("%1. ").arg(n) + caption));
  }
  connect(table_, &QTableWidget::cellActivated, this, [this](int row, int) { openLine(row); });
  layout->addWidget(table_, 1);
  // The current line's outcome in full, in room kept for three lines of it so that neither a
  // long message nor its going changes the board's size.
  detail_ = new QLabel(this);
  detail_->setObjectName(QStringLiteral("detail"));
  detail_->setWordWrap(true);
  detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // With a line spacing of 16 pixels this is 3 * 16 + 4 = 52 pixels, whatever the text.
  detail_->setFixedHeight(3 * detail_->fontMetrics().lineSpacing() + 4);
  detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(detail_);
  connect(table_, &QTableWidget::currentCellChanged, this, [this] { showDetail(); });

  workbook_ = new QCheckBox(QStringLiteral("Запись расчета в файл \"Velt-sostav_мес.год .xls\""), this);
  workbook_->setObjectName(QStringLiteral("workbook"));
  layout->addWidget(workbook_);
  reports_ = new QCheckBox(QStringLiteral("Отчеты блоков на &экран (для печати и PDF)"), this);
  reports_->setObjectName(QStringLiteral("reports"));
  reports_->setChecked(true);
  layout->addWidget(reports_);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const char* text) {
    QPushButton* b = screenButton(this, name, text);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* open = button("openBlock", "&Открыть блок");
  QPushButton* compute = button("computeAll", "&Рассчитать все");
  QPushButton* archive = button("archiveAll", "Рассчитать и записать в &архив все");
  QPushButton* sum = button("summation", "&Суммирование");
  cancel_ = button("cancel", "&Прервать");
  QPushButton* close = button("close", "&Закрыть");
  cancel_->setEnabled(false);
  // cancel_ is kept out of this list because setRunning() switches it the opposite way: it is
  // enabled just while the others are not.
  actions_ = {open, compute, archive, sum, close};
  layout->addLayout(buttons);
  connect(open, &QPushButton::clicked, this, [this] { openLine(table_->currentRow()); });
  connect(compute, &QPushButton::clicked, this, [this] { run(false); });
  connect(archive, &QPushButton::clicked, this, [this] { run(true); });
  connect(sum, &QPushButton::clicked, this, [this] { openLine(lineOf(kSummationBlock)); });
  // The click only sets a flag. The run goes on until runMonthEnd next asks the cancelled hook,
  // which is why the status speaks of the current step.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancelRequested_ = true;
    status_->setText(QStringLiteral("Прерывается после текущего шага…"));
  });
  // reject() is virtual, so this reaches MonthBoard::reject() and its refusal to close during a
  // run.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  // A range of 0 to 0 would make Qt draw the moving "busy" bar, so the idle bar has one step and
  // stands at 0.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setFormat(QStringLiteral("%v из %m"));
  // "0 из 1" before any run would count steps that do not exist yet.
  progress_->setTextVisible(false);
  layout->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its room is kept as the detail line's: what a run says does not widen or heighten the board.
  status_->setFixedHeight(3 * status_->fontMetrics().lineSpacing() + 4);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(status_);

  refresh();
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Columns 900 wide in all ask for 1100; 1200 would ask for 1400 and is held at 1300. The height
  // is held at 520, beyond which the lines scroll.
  int width = 0;
  for (int c = 0; c < kColumns; ++c) width += table_->columnWidth(c);
  int height = table_->horizontalHeader()->height() + 2 * table_->frameWidth();
  for (int r = 0; r < table_->rowCount(); ++r) height += table_->rowHeight(r);
  table_->setMinimumSize(std::min(width + 200, 1300), std::min(height, 520));
  // Without a current line currentRow() is -1, and openLine() would ignore the "Открыть блок"
  // button.
  table_->setCurrentCell(0, 0);
}

MonthBoard::~MonthBoard() = default;

// Gives -1 for a block that has no line; callers must test for it before using the result as a
// row.
int MonthBoard::lineOf(int block) const {
  const auto it = std::find(lines_.begin(), lines_.end(), block);
  return it == lines_.end() ? -1 : static_cast<int>(it - lines_.begin());
}

QString MonthBoard::outcome(int block) const {
  const int line = lineOf(block);
  const QTableWidgetItem* item = line < 0 ? nullptr : table_->item(line, kOutcome);
  return item ? item->text() : QString();
}

// Lays new cells over every column but the outcome, whose cell is created once. setOutcome() uses
// that cell without a test, so refresh() must have run through before any outcome is written.
void MonthBoard::refresh() {
  session_.errors().guard("Закрытие месяца: состояние блоков", [&] {
    const CurrentPeriod p = currentPeriod(session_);
    const int nom = session_.state().k_pes;
    enterprise_->setText(qs(enterpriseName(session_)) + QStringLiteral(" — ") + qs(periodCaption(p.tper, p.y)));
    // Which blocks have the period in arx_sum.
    std::vector<int> archived;
    const store::Table& arx = session_.db().table("arx_sum");
    const std::string key = periodKey(p.tper, p.y);
    // Both the period key and the enterprise must match. Numbers are rounded before they are
    // compared, so 2.9999999 counts as 3; a block archived twice does no harm, as the list is only
    // searched.
    for (std::size_t rec : arx.select())
      if (arx.text(rec, "mes_god") == key && std::lround(arx.number(rec, "nom")) == nom)
        archived.push_back(static_cast<int>(std::lround(arx.number(rec, "nomz"))));
    const SummationFigures f = sumFigures(session_);

    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const int n = lines_[i];
      const int row = static_cast<int>(i);
      QString rows = QStringLiteral("—"), computed = QStringLiteral("—"), inArchive = QStringLiteral("—");
      TotalBounds total;
      bool hasFigure = false;
      // The auxiliaries' branch below is reached only when findBlock has no definition for that
      // number; the summation is kept out of this branch by its number in either case.
      if (const BlockDefinition* def = findBlock(n); def && n != kSummationBlock) {
        const store::Table& input = blockInput(session_, *def);
        const std::vector<std::size_t> recs = blockRows(session_, *def);
        // A row counts only when both its month and its year are those of the period, so rows last
        // computed for another month show as not computed.
        std::size_t ofPeriod = 0;
        for (std::size_t rec : recs)
          if (std::lround(input.number(rec, "nmec")) == p.tper && std::lround(input.number(rec, "ngod")) == p.y)
            ++ofPeriod;
        rows = QString::number(recs.size());
        // Rows computed for the period have a loss, be it 0: "—" says only that none were.
        hasFigure = ofPeriod > 0;
        // The empty case comes first, because 0 of 0 rows would otherwise compare equal and read
        // "да". Three of five rows give "3 из 5"; none of five gives "нет".
        computed = recs.empty() ? QStringLiteral("—")
                   : ofPeriod == recs.size() ? QStringLiteral("да")
                   : ofPeriod == 0 ? QStringLiteral("нет")
                                   : QStringLiteral("%1 из %2").arg(ofPeriod).arg(recs.size());
        for (const SummedBlock& b : f.blocks)
          if (b.number == n) total = b.total;
      } else if (n == kAuxiliariesBlock) {
        // Without an enterprise record the column keeps its "—", which differs from "нет": a
        // record that exists but belongs to another period.
        if (const auto rec = sneRecord(session_, kEnterpriseRecord)) {
          const store::Table& sne = session_.db().table("sne");
          const bool ofPeriod = std::lround(sne.number(*rec, "nmec")) == p.tper &&
                                std::lround(sne.number(*rec, "ngod")) == p.y;
          computed = ofPeriod ? QStringLiteral("да") : QStringLiteral("нет");
          hasFigure = ofPeriod;
        }
        total = f.sne;
      } else if (n == kSummationBlock) {
        computed = f.periodComputed ? QStringLiteral("да") : QStringLiteral("нет");
        total = f.sum;
        hasFigure = f.periodComputed;
      }
      // The summation has no archive state of its own on the board, so its line keeps the "—".
      if (n != kSummationBlock)
        inArchive = std::find(archived.begin(), archived.end(), n) != archived.end() ? QStringLiteral("да")
                                                                                      : QStringLiteral("нет");
      table_->setItem(row, kRows, cell(rows, true));
      table_->setItem(row, kComputed, cell(computed));
      table_->setItem(row, kArchived, cell(inArchive));
      table_->setItem(row, kLoss, cell(hasFigure ? figure(total.sr) : QStringLiteral("—"), true));
      table_->setItem(row, kLower, cell(hasFigure ? figure(total.mn) : QStringLiteral("—"), true));
      table_->setItem(row, kUpper, cell(hasFigure ? figure(total.mx) : QStringLiteral("—"), true));
      // Created only when missing: refresh() also runs on each activation of the idle window, and
      // a new cell would wipe what the last run reported.
      if (!table_->item(row, kOutcome)) table_->setItem(row, kOutcome, cell(QString()));
    }
  });
}

void MonthBoard::setOutcome(int line, const QString& text) {
  QTableWidgetItem* item = table_->item(line, kOutcome);
  item->setText(text);
  // A long message is cut in its column: the tooltip and the line under the table show it whole.
  item->setToolTip(text);
  // Changing the text does not move the current cell, so the table's signal does not fire and the
  // detail line has to be renewed here.
  if (line == table_->currentRow()) showDetail();
}

// Clears the label when there is no current line or its outcome is empty, so that no text of
// another line stays behind.
void MonthBoard::showDetail() {
  const int line = table_->currentRow();
  const QTableWidgetItem* outcome = line < 0 ? nullptr : table_->item(line, kOutcome);
  detail_->setText(outcome && !outcome->text().isEmpty()
                       ? table_->item(line, kBlock)->text() + QStringLiteral(": ") + outcome->text()
                       : QString());
}

// running_ is set before any widget changes. cancel_ takes the focus only after it is enabled,
// since a disabled widget cannot have it, and the button just pressed has lost it by being
// disabled.
void MonthBoard::setRunning(bool on) {
  running_ = on;
  for (QPushButton* b : actions_) b->setEnabled(!on);
  workbook_->setEnabled(!on);
  reports_->setEnabled(!on);
  table_->setEnabled(!on);
  cancel_->setEnabled(on);
  if (on) cancel_->setFocus();
}

// Called from inside runMonthEnd. Messages that the line itself will show are dropped first; only
// then does showHeldTells() put up the rest as boxes.
void MonthBoard::onStep(const MonthEndStep& st) {
  // The message of a stopped row is the block's outcome, shown in its line; any other message
  // of the step is shown as a box, as outside the board.
  if (st.outcome == StepOutcome::Stopped)
    std::erase_if(heldTells_, [&](const HeldTell& t) { return t.text == st.message; });
  // Block 4's word that its archive was written is the line's "записано в архив": no box
  // stops the run for it.
  if (st.outcome == StepOutcome::Archived)
    std::erase_if(heldTells_, [](const HeldTell& t) { return t.text == kArchiveWritten; });
  showHeldTells();
  // The bar counts blocks, not steps: reports for blocks 2, 3 and 2 again leave it at 2. The value
  // is held at the maximum in case more blocks report than run() counted.
  if (std::find(seen_.begin(), seen_.end(), st.block) == seen_.end()) seen_.push_back(st.block);
  progress_->setValue(std::min(static_cast<int>(seen_.size()), progress_->maximum()));
  const int line = lineOf(st.block);
  // The test comes before the stop is recorded, so the first stop of a block still gets its text,
  // while a later "рассчитано" or "записано в архив" does not replace it. A failure or a
  // cancellation does, because it undoes the block's work.
  if (line >= 0) {
    // A block's later part (its sheet, its archive) does not hide that it stopped.
    if (!stops_.count(st.block) || st.outcome == StepOutcome::Failed || st.outcome == StepOutcome::Cancelled)
      setOutcome(line, stepText(st));
    if (st.outcome == StepOutcome::Stopped) stops_[st.block] = st;
    table_->scrollToItem(table_->item(line, kBlock));
  }
  status_->setText(qs(st.enterpriseName) + QStringLiteral(", ") + table_->item(std::max(line, 0), kBlock)->text() +
                   QStringLiteral(": ") + stepText(st));
  // Between steps the board answers: the progress is drawn and "Прервать" can be pressed.
  QCoreApplication::processEvents();
}

// With `archive` false the blocks are computed only; with true they are written to the archive
// too. The run covers just the session's current enterprise.
void MonthBoard::run(bool archive) {
  if (running_) return;
  MonthEndOptions options;
  options.enterprises = {session_.state().k_pes};
  options.workbook = workbook_->isChecked();
  options.archive = archive;
  // The steps: every block with rows, block 4 and the summation.
  int steps = 2;
  // Nine blocks with rows give 11 steps. Should the count come out too low, onStep() holds the bar
  // at its maximum.
  session_.errors().guard("Закрытие месяца", [&] {
    for (int n : lines_)
      if (const BlockDefinition* def = findBlock(n); def && n != kSummationBlock && !blockRows(session_, *def).empty())
        ++steps;
  });
  progress_->setRange(0, steps);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  // A stop left over from the last run would keep onStep() from writing this run's outcome for
  // that block.
  seen_.clear();
  stops_.clear();
  for (int r = 0; r < table_->rowCount(); ++r) setOutcome(r, QString());
  // Cleared before setRunning() enables the button, so that an earlier request cannot end this run
  // at once.
  cancelRequested_ = false;
  setRunning(true);
  // The check box holds for this run only: after it, reports are switched on again whatever the
  // box says.
  if (openers_.showReports) openers_.showReports(reports_->isChecked());

  MonthEndHooks hooks;
  hooks.progress = [this](const MonthEndStep& st) { onStep(st); };
  // Waiting events are processed before the flag is read, so a click already in the queue counts
  // for this very question.
  hooks.cancelled = [this] {
    QCoreApplication::processEvents();
    return cancelRequested_;
  };
  MonthEndOutcome outcome;
  const int nom = session_.state().k_pes;
  heldTells_.clear();
  holdTells(true);
  session_.errors().guard("Закрытие месяца", [&] { outcome = runMonthEnd(session_, options, hooks); });
  // Switched off first, so that showHeldTells() finds holding_ false and does not hook the
  // messages again after showing what is left.
  holdTells(false);
  showHeldTells();
  // The board stays on the enterprise it was opened for.
  session_.state().k_pes = nom;
  if (openers_.showReports) openers_.showReports(true);
  setRunning(false);
  progress_->setValue(progress_->maximum());

  const CurrentPeriod p = currentPeriod(session_);
  switch (outcome.status) {
    case MonthEndStatus::Done:
    // Stopped rows do not undo the month: the status reads as for a full run, and showRunStatus()
    // adds the number of stopped blocks.
    case MonthEndStatus::Stopped: {
      QString text = QStringLiteral("Закрытие месяца выполнено: ") + qs(periodName(p.tper, p.y));
      if (options.archive) text += QStringLiteral(", записано в архив");
      if (options.workbook) text += QStringLiteral(", листы записаны в ") + qs(periodWorkbookName(p.tper, p.y));
      // Kept without the number of stops, so that showRunStatus() can build the line again each
      // time a stop is mended.
      runStatus_ = text;
      showRunStatus();
      break;
    }
    case MonthEndStatus::Failed:
    case MonthEndStatus::Cancelled: {
      // First each line that reported something becomes "отменено", then the failing step's line
      // gets its own text back. The other way round the reason would be overwritten. Lines not yet
      // reached stay empty.
      for (int r = 0; r < table_->rowCount(); ++r)
        if (!table_->item(r, kOutcome)->text().isEmpty()) setOutcome(r, QStringLiteral("отменено"));
      QString text = QStringLiteral("Закрытие месяца не выполнено, все изменения отменены");
      if (outcome.failure) {
        if (const int line = lineOf(outcome.failure->block); line >= 0)
          setOutcome(line, stepText(*outcome.failure));
        if (outcome.status == MonthEndStatus::Failed) text += QStringLiteral(": ") + qs(outcome.failure->message);
      }
      status_->setText(text);
      // The rows where blocks stopped belong to a run that was undone, so openLine() must not lead
      // to them.
      stops_.clear();
      break;
    }
  }
  refresh();
  // Checked before another window is opened: a user who chose to end the program should not be met
  // by the summation.
  if (session_.errors().endRequested()) {
    QDialog::reject();
    return;
  }
  if (outcome.status == MonthEndStatus::Done || outcome.status == MonthEndStatus::Stopped) {
    // With stops the board stays in front, on a stopped line and with the focus in the table, so
    // that Enter opens the block at its row. The summation opens only when no block stopped.
    if (!stops_.empty()) {
      table_->setCurrentCell(lineOf(stops_.begin()->first), kBlock);
      table_->setFocus();
    } else if (openers_.summation) {
      // The month ends where the user reads it: the summation with its charts.
      table_->setCurrentCell(lineOf(kSummationBlock), kBlock);
      openers_.summation(this, true);
      refresh();
    }
  }
}

// Has effect only with the desktop's own Ui; with another, holding_ stays false and messages are
// not collected.
void MonthBoard::holdTells(bool on) {
  auto* ui = dynamic_cast<DesktopUi*>(&session_.ui());
  if (!ui) return;
  holding_ = on;
  if (!on) {
    ui->setTellHook({});
    return;
  }
  ui->setTellHook([this](std::string_view text, std::string_view title, Icon icon) {
    // The text and title arrive as views, so they are copied; the caller's strings need not live
    // until the messages are shown.
    heldTells_.push_back({std::string(text), std::string(title), icon});
    return true;
  });
}

void MonthBoard::showHeldTells() {
  if (heldTells_.empty()) return;
  // The list is moved out first: a message that comes while these are shown goes into the member
  // and does not disturb the loop. With the hook still on, tell() would only hand the same
  // messages back to heldTells_.
  std::vector<HeldTell> tells;
  tells.swap(heldTells_);
  // Shown past the hook, which then holds the rest of the run's messages again.
  const bool holding = holding_;
  holdTells(false);
  for (const HeldTell& t : tells) session_.ui().tell(t.text, t.title, t.icon);
  if (holding) holdTells(true);
}

// Ignores a line outside the table, such as the -1 of currentRow() or lineOf(), and any call
// during a run. The screens opened from here are modal, so the code after them sees what the user
// changed.
void MonthBoard::openLine(int line) {
  if (running_ || line < 0 || line >= static_cast<int>(lines_.size())) return;
  const int n = lines_[static_cast<std::size_t>(line)];
  session_.errors().guard("Закрытие месяца: блок " + std::to_string(n), [&] {
    session_.state().NOM_Z = n;
    if (n == kSummationBlock) {
      if (openers_.summation) openers_.summation(this, true);
    } else if (n == kAuxiliariesBlock) {
      // As the main window's block 4 button does: a fresh folder has no enterprise record yet.
      prov_sne(session_);
      if (openers_.auxiliaries) openers_.auxiliaries(this);
    } else if (openers_.block) {
      // A block stopped at row 7 is opened at row 7; 0 means no particular row, and the opener
      // then leaves the screen as it starts.
      const auto stop = stops_.find(n);
      openers_.block(this, n, stop == stops_.end() ? 0 : stop->second.row);
    }
  });
  // Must come before forgetMendedStop(), which judges the block by the texts this writes into the
  // table.
  refresh();
  forgetMendedStop(line);
  table_->setCurrentCell(line, kBlock);
  table_->setFocus();
  if (session_.errors().endRequested()) QDialog::reject();
}

// Compares the cells with the very words refresh() writes, "0" and "да", so the two must change
// together. After a stop, "3 из 5" keeps it; "да", or no rows left, ends it and lowers the number
// in the status.
void MonthBoard::forgetMendedStop(int line) {
  const int n = lines_[static_cast<std::size_t>(line)];
  if (!stops_.count(n)) return;
  // Back from the block: its stop is history once its rows are gone or all computed.
  const QString rows = table_->item(line, kRows)->text();
  const QString computed = table_->item(line, kComputed)->text();
  if (rows == QLatin1String("0"))
    setOutcome(line, QStringLiteral("строки удалены после остановки"));
  else if (computed == QLatin1String("да"))
    setOutcome(line, QStringLiteral("рассчитано после остановки"));
  else
    return;
  stops_.erase(n);
  showRunStatus();
}

// With two stops left the text ends in "Остановлено блоков: 2" and the hint; with none it is the
// run's own result alone.
void MonthBoard::showRunStatus() {
  QString text = runStatus_;
  if (!stops_.empty())
    text += QStringLiteral(". Остановлено блоков: %1 — выберите строку и нажмите Enter").arg(stops_.size());
  status_->setText(text);
}

// Qt brings Escape and the title bar's close button here too, so this one test covers them along
// with "Закрыть".
void MonthBoard::reject() {
  // The run is one action: the board stays until it is done or undone.
  if (running_) return;
  QDialog::reject();
}

// Data may have changed while another window was in front. During a run the refresh is left out,
// since processEvents() can deliver an activation between two steps.
bool MonthBoard::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !running_) refresh();
  return QDialog::event(e);
}

// The functions hold the session by reference, so it must outlive their use by the main window.
// Each screen lives on the stack and exec() returns only when it is closed.
void installMonthBoard(MainWindow& window, Session& session) {
  window.setMonthBoard([&session](QWidget* parent) {
    MonthBoard::Openers o;
    o.block = [&session](QWidget* over, int number, int row) {
      const BlockDefinition* def = findBlock(number);
      if (!def) return;
      BlockScreen screen(session, *def, over);
      screen.show();
      if (row > 0) screen.showRow(row);
      screen.exec();
    };
    o.auxiliaries = [&session](QWidget* over) {
      // Set before the screen is built, so that it starts on the enterprise's record.
      session.state().k_res = kEnterpriseRecord;
      SneScreen screen(session, over);
      screen.exec();
    };
    o.summation = [&session](QWidget* over, bool sum) {
      SummationScreen screen(session, openTotalsViewer(session), over);
      // The timer fires once exec() has started its event loop, so the sum runs with the window
      // already up. With the screen as its context, the click is dropped if the screen is gone
      // first.
      if (sum)
        QTimer::singleShot(0, &screen, [&screen] {
          if (screen.isVisible()) screen.sumButton()->click();
        });
      screen.exec();
    };
    o.showReports = [&session](bool shown) {
      if (auto* ui = dynamic_cast<DesktopUi*>(&session.ui())) ui->setReportsShown(shown);
    };
    // A new board for each opening: outcomes and stops of a run last only until it is closed.
    MonthBoard board(session, std::move(o), parent);
    board.exec();
  });
}

}  // namespace velt
