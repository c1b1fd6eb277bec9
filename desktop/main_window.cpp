/*
 * Builds the main window and runs what the user starts from it: the block screens, the substation
 * actions, the reference windows, the help and the end of the program. The work on the tables goes
 * through act, which puts it under the error handler, shows a failure in the status bar and ends
 * the program when the user asked for that. The window and the screens it opens share the
 * session's state: the chosen enterprise, block and substation are written there before a screen
 * opens. All ways out meet in cleanup, which sets cleaned_, so code that follows an action checks
 * that flag first.
 */
#include "desktop/main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QInputDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "desktop/framework/screen_action.h"
#include "app/common.h"
#include "desktop/help_window.h"
#include "app/period.h"
#include "desktop/period_window.h"
#include "desktop/placement_window.h"
#include "app/settings.h"
#include "desktop/blocks/kat_tran_window.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "totals/summation.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

struct BlockButton {
  int number;
  const char* caption;
};

// The buttons in the order the user finds them; the captions are the program's own, trailing
// blank included.
constexpr BlockButton kBlockButtons[] = {
    {2, "Потери в БСК и СТК"},
    {3, "Потери в ТТ, ТН, счетчиках, ОПН, РВ, УПВЧ и проводах ПС "},
    {4, "Нормативный расход на собственные нужды ПС"},
    {5, "Потери в токоограничивающих реакторах"},
    {6, "Потери в шунтирующих реакторах"},
    {7, "Потери в СК и генераторах в режиме СК"},
    {8, "Фактический расход на собств. нужды ПС и потери в ТСН"},
    {9, "Потери на корону"},
    {10, "Потери от утечки по изоляторам ВЛ"},
    {11, "Потери в изоляции кабельных линий"},
    {12, "Потери в трансформаторах дугогасящих реакторов"},
    {13, "Суммирование результатов и архив суммарных потерь"},
    {14, "Расход на плавку гололеда"},
};

// The word of each caption whose first letter, with Alt, presses the button: one letter for
// each block, none that the menu pads take (В, С, О).
constexpr std::pair<int, const char*> kBlockKeys[] = {
    {2, "БСК"},     {3, "ТТ"},         {4, "Нормативный"}, {5, "реакторах"},
    {6, "шунтирующих"}, {7, "генераторах"}, {8, "Фактический"}, {9, "корону"},
    {10, "утечки"}, {11, "изоляции"},  {12, "дугогасящих"}, {13, "архив"},
    {14, "плавку"},
};

// The caption with the ampersand before the word that gives its shortcut letter.
QString withShortcut(int number, const QString& caption) {
  // For block 2 the word "БСК" turns "Потери в БСК и СТК" into "Потери в &БСК и СТК", pressed with
  // Alt+Б. The word must stand in the caption letter for letter, case included; otherwise the
  // caption comes back unchanged and the button has no shortcut.
  for (const auto& [n, word] : kBlockKeys) {
    if (n != number) continue;
    const qsizetype at = caption.indexOf(QString::fromUtf8(word));
    if (at >= 0) return caption.left(at) + QLatin1Char('&') + caption.mid(at);
  }
  return caption;
}

const QString kBlockNotReady = QStringLiteral("Этот расчет пока недоступен в программе");
const QString kActionNotReady = QStringLiteral("Эта операция пока недоступна в программе");

QString q(const std::string& s) { return QString::fromStdString(s); }

// Bold captions need more room than the style gives them, or the longest touch the frame.
void roomy(QPushButton* b) { b->setMinimumWidth(b->sizeHint().width() + 24); }

// The day this copy of the program was built, as "22.12.2026".
QString buildDate() {
  // The compiler pads a one-digit day with a second blank ("Dec  2 2026"); simplified() makes it
  // one, so that the pattern fits and the result is "02.12.2026". The C locale is needed because
  // the month name is English whatever the user's language.
  const QDate d = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(),
                                      QStringLiteral("MMM d yyyy"));
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString::fromLatin1(__DATE__);
}

// The about window: what the program is, on top of the others until the user closes it.
class AboutWindow : public QWidget {
 public:
  // The window has no parent; `over` only tells which screen to centre it on. It deletes itself
  // when closed, and MainWindow's destructor deletes it if it is still open.
  explicit AboutWindow(QWidget* over)
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                             Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("inform"));
    setWindowTitle(QStringLiteral("О программе ВЕЛТ-ст"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* text = new QLabel(QStringLiteral(
        "Программа расчета потерь электроэнергии в оборудовании сетей и подстанций  и на корону "
        "- ВЕЛТ-ст"), this);
    text->setObjectName(QStringLiteral("description"));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* version = new QLabel(QStringLiteral("Версия %1, сборка от %2")
                                   .arg(QStringLiteral(VELT_VERSION), buildDate()),
                               this);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Centred each time, as the program always showed it.
    setProperty("veltNoPlace", true);
    // The final size must be known before the window is centred, since the move below is worked
    // out from it.
    adjustSize();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    // Half the window is taken off the screen's centre: on a free area of 1920x1040 a 400x200
    // window goes from (959, 519) less (199, 99) to (760, 420).
    if (screen) move(screen->availableGeometry().center() - rect().center());
  }
};

}  // namespace

// Gives the caption without the shortcut ampersand that the button itself carries, and an empty
// string for a number that has no button.
QString blockButtonCaption(int number) {
  for (const BlockButton& b : kBlockButtons)
    if (b.number == number) return QString::fromUtf8(b.caption);
  return {};
}

// The order is the order of preference: findCalculator takes the first of these it can find.
const QStringList& calculatorPrograms() {
  static const QStringList programs{
      QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
      QStringLiteral("galculator"),       QStringLiteral("qalculate-gtk"),
      QStringLiteral("mate-calc"),        QStringLiteral("xcalc"),
  };
  return programs;
}

QString findCalculator() {
  const QStringList dirs =
      QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // The programs make the outer loop, so preference counts before the order of PATH:
  // gnome-calculator in the last folder is taken before kcalc in the first. The result is a full
  // path, or empty when none is an executable file.
  for (const QString& program : calculatorPrograms()) {
    for (const QString& dir : dirs) {
      const QFileInfo candidate(QDir(dir).filePath(program));
      if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
  }
  return {};
}

// An empty `lookup` means the program's own findBlock. The order below matters: buildBlocks asks
// lookup_ and openBlock_ which buttons to enable, and the lists it and buildSubstationControls
// create must exist before the enterprises are loaded and the tab order is set.
MainWindow::MainWindow(Session& session, BlockOpener openBlock, BlockLookup lookup,
                       QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      session_(session),
      openBlock_(std::move(openBlock)),
      lookup_(lookup ? std::move(lookup) : BlockLookup(findBlock)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("ВЕЛТ-ст"));
  buildMenu();

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(14);
  row->addWidget(buildBlocks(), 0, Qt::AlignTop);
  row->addWidget(buildSubstationControls(), 0, Qt::AlignTop);
  setCentralWidget(central);

  // Who and what every action works on, always in view.
  statusLine_ = new QLabel(this);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  // A temporary message of the status bar covers this label, and clearing the message brings it
  // back; act relies on that.
  statusBar()->addWidget(statusLine_, 1);

  act("main: список ПЭС", [&] {
    const store::Table& main = session_.db().table("main");
    mainRecords_ = main.select();
    // The first item added to an empty box becomes current and sends the change signal. Without
    // the flag that would count as the user's choice and overwrite k_pes before it is read below.
    syncing_ = true;
    for (std::size_t rec : mainRecords_) enterprises_->addItem(q(main.text(rec, "nob")));
    syncing_ = false;
    // Without a record for k_pes the first enterprise is shown; with an empty table currentMain_
    // keeps its value. The items of the box and mainRecords_ stand in the same order, so an index
    // of one serves the other.
    if (auto rec = mainRecord(main, session_.state().k_pes)) currentMain_ = *rec;
    else if (!mainRecords_.empty()) currentMain_ = mainRecords_.front();
  });
  showCurrentEnterprise();

  // The substation controls come right after the button that shows them, then the next block.
  QWidget* previous = blockButton(kAuxiliariesBlock);
  for (QWidget* w : std::initializer_list<QWidget*>{
           cbRES_, substationButton(QStringLiteral("cmdVVOD")), substationButton(QStringLiteral("cmdADD")),
           substationButton(QStringLiteral("cmdDEL")), substationButton(QStringLiteral("CmdSum")),
           substationButton(QStringLiteral("CmdVix")), blockButton(5)}) {
    // Each widget is linked to the last one that exists, so a missing button leaves no gap in the
    // chain.
    if (previous && w) setTabOrder(previous, w);
    if (w) previous = w;
  }

  // The filter sits on the whole application because F1 has to be caught in other windows too; see
  // eventFilter.
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  if (qApp) qApp->removeEventFilter(this);
  // The period and about windows have no parent, and the help may belong to another screen, so
  // they would not go with this window by themselves. Deleting a null pointer does nothing, so a
  // window that was never opened needs no test.
  delete period_.data();
  delete catalogue_.data();
  delete help_.data();
  delete about_.data();
}

// The common way to run an action. After cleanup it does nothing. It returns normally even when
// the action failed, and may itself have ended the program, so a caller that goes on afterwards
// must not assume success and has to look at cleaned_ before touching the window again.
template <class F>
void MainWindow::act(const std::string& step, F&& fn) {
  if (cleaned_) return;
  // An action that failed (a substation added or deleted, say) says so over the status line
  // until the next one works.
  const ScreenActionResult r = runScreenAction(session_, step, std::forward<F>(fn));
  // An action that neither finished nor has an undone text, such as one after which the user chose
  // to end the program, leaves the present message alone.
  if (!r.undone.isEmpty())
    statusBar()->showMessage(r.undone);
  else if (r.finished)
    statusBar()->clearMessage();
  if (session_.errors().endRequested()) cleanup();
}

void MainWindow::buildMenu() {
  QMenuBar* bar = menuBar();

  // A pad that acts itself: no menu drops down, the program ends without a question.
  exitAction_ = bar->addAction(QStringLiteral("&Выход"));
  exitAction_->setObjectName(QStringLiteral("exit"));
  connect(exitAction_, &QAction::triggered, this, &MainWindow::cleanup);

  QMenu* refs = bar->addMenu(QStringLiteral("&Справочники"));
  refs->setToolTipsVisible(true);
  periodAction_ = refs->addAction(QStringLiteral("&Информация о расчетном периоде"));
  periodAction_->setObjectName(QStringLiteral("f_rasper"));
  connect(periodAction_, &QAction::triggered, this, &MainWindow::openPeriodWindow);
  catalogueAction_ = refs->addAction(QStringLiteral("&Трансформаторы 6-35 кВ"));
  catalogueAction_->setObjectName(QStringLiteral("kat_tran"));
  connect(catalogueAction_, &QAction::triggered, this, &MainWindow::openCatalogue);
  refs->addSeparator();
  monthBoardAction_ = refs->addAction(QStringLiteral("&Закрытие месяца…"));
  monthBoardAction_->setObjectName(QStringLiteral("month_board"));
  // The item waits for setMonthBoard, which enables it together with the button on the panel.
  monthBoardAction_->setEnabled(false);
  connect(monthBoardAction_, &QAction::triggered, this, &MainWindow::openMonthBoard);
  orgAction_ = refs->addAction(QStringLiteral("&Название организации…"));
  orgAction_->setObjectName(QStringLiteral("ao_energo"));
  connect(orgAction_, &QAction::triggered, this, &MainWindow::editOrgName);

  QMenu* help = bar->addMenu(QStringLiteral("П&омощь"));
  help->setToolTipsVisible(true);
  helpAction_ = help->addAction(QStringLiteral("&Инструкция"));
  helpAction_->setObjectName(QStringLiteral("help"));
  helpAction_->setShortcut(QKeySequence(Qt::Key_F1));
  // With this context F1 works in the program's other windows as well, not only while this one is
  // active.
  helpAction_->setShortcutContext(Qt::ApplicationShortcut);
  connect(helpAction_, &QAction::triggered, this, &MainWindow::openHelp);
  aboutAction_ = help->addAction(QStringLiteral("&О программе"));
  aboutAction_->setObjectName(QStringLiteral("inform"));
  connect(aboutAction_, &QAction::triggered, this, &MainWindow::openAbout);
  calculatorAction_ = help->addAction(QStringLiteral("&Калькулятор"));
  calculatorAction_->setObjectName(QStringLiteral("calculator"));
  // Looked up once, when the menu is built; openCalculator later starts this same path without
  // searching again.
  calculator_ = findCalculator();
  if (calculator_.isEmpty()) {
    calculatorAction_->setEnabled(false);
    calculatorAction_->setToolTip(QStringLiteral("Калькулятор не найден на этом компьютере"));
  }
  connect(calculatorAction_, &QAction::triggered, this, &MainWindow::openCalculator);
}

QWidget* MainWindow::buildBlocks() {
  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  enterprises_ = new QComboBox(panel);
  enterprises_->setObjectName(QStringLiteral("enterprises"));
  // Only a choice by the user goes on to chooseEnterprise: changes the code makes run under
  // syncing_, and -1 means that nothing is selected.
  connect(enterprises_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!syncing_ && index >= 0) chooseEnterprise(index);
  });
  column->addWidget(enterprises_);
  column->addSpacing(6);

  for (const BlockButton& b : kBlockButtons) {
    auto* button = new QPushButton(withShortcut(b.number, QString::fromUtf8(b.caption)), panel);
    button->setObjectName(QStringLiteral("block%1").arg(b.number));
    roomy(button);
    const BlockDefinition* def = lookup_(b.number);
    // Block 4 opens no screen of its own: its button shows the substation controls.
    const bool available = def && (b.number == kAuxiliariesBlock || openBlock_);
    // This is the first state only. setSubstationScreens and setSummationScreen later set the
    // buttons of their own blocks, whatever the lookup found here.
    button->setEnabled(available);
    if (!available) button->setToolTip(kBlockNotReady);
    const int number = b.number;
    connect(button, &QPushButton::clicked, this, [this, number] { pressBlock(number); });
    column->addWidget(button);
    // Kept by block number for blockButton, through which the setters and the tab order reach the
    // button.
    blockButtons_[b.number] = button;
  }
  // The whole month of the enterprise on one board.
  column->addSpacing(6);
  monthBoardButton_ = new QPushButton(QStringLiteral("Закрытие &месяца: все блоки…"), panel);
  monthBoardButton_->setObjectName(QStringLiteral("monthBoard"));
  roomy(monthBoardButton_);
  monthBoardButton_->setEnabled(false);
  monthBoardButton_->setToolTip(kBlockNotReady);
  connect(monthBoardButton_, &QPushButton::clicked, this, &MainWindow::openMonthBoard);
  column->addWidget(monthBoardButton_);
  return panel;
}

QFrame* MainWindow::buildSubstationControls() {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Cnt1"));
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(12, 10, 12, 12);
  box->setSpacing(6);

  const auto heading = [frame](const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), frame);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };
  // Makes a button disabled and files it under its object name. setSubstationScreens enables the
  // whole set and connects five of them by these names with at(), which throws for a name not
  // filed here, so a renamed button must be renamed there too.
  const auto notReady = [this, frame](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), frame);
    substationButtons_[QString::fromLatin1(name)] = b;
    b->setObjectName(QString::fromLatin1(name));
    b->setEnabled(false);
    b->setToolTip(kActionNotReady);
    roomy(b);
    return b;
  };

  box->addWidget(heading("Расчет по подстанциям"));
  box->addWidget(new QLabel(QStringLiteral("Наименование подстанции"), frame));
  cbRES_ = new QComboBox(frame);
  cbRES_->setObjectName(QStringLiteral("cbRES"));
  cbRES_->setMinimumContentsLength(20);
  box->addWidget(cbRES_);
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  grid->addWidget(notReady("cmdVVOD", "Ввод данных по ПС"), 0, 0);
  grid->addWidget(notReady("cmdADD", "Добавить ПС"), 0, 1);
  grid->addWidget(notReady("cmdDEL", "Удалить ПС"), 1, 0);
  grid->addWidget(notReady("CmdSum", "Сумма по ПС"), 1, 1);
  box->addLayout(grid);
  box->addSpacing(12);
  box->addWidget(heading("Расчет по суммарным данным"));
  box->addWidget(notReady("CmdVix", "Ввод данных "));

  // Hidden explicitly, because isHidden() is what pressBlock and openMonthBoard ask to learn
  // whether the group is out.
  frame->hide();
  substations_ = frame;
  return frame;
}

// Call it once: each call adds its connections to the earlier ones, and a second would make one
// click run the action twice. The button of block 4 is enabled here even if the lookup knew no
// such block, since it only brings out the group.
void MainWindow::setSubstationScreens(SubstationScreens screens) {
  substationScreens_ = std::move(screens);
  if (QPushButton* b = blockButton(kAuxiliariesBlock)) {
    b->setEnabled(true);
    b->setToolTip({});
  }
  for (auto& [name, b] : substationButtons_) {
    b->setEnabled(true);
    b->setToolTip({});
  }
  connect(substationButtons_.at(QStringLiteral("cmdVVOD")), &QPushButton::clicked, this,
          &MainWindow::openSubstation);
  connect(substationButtons_.at(QStringLiteral("cmdADD")), &QPushButton::clicked, this,
          &MainWindow::addSubstation);
  connect(substationButtons_.at(QStringLiteral("cmdDEL")), &QPushButton::clicked, this,
          &MainWindow::deleteSubstation);
  connect(substationButtons_.at(QStringLiteral("CmdSum")), &QPushButton::clicked, this,
          &MainWindow::openSubstationSum);
  connect(substationButtons_.at(QStringLiteral("CmdVix")), &QPushButton::clicked, this,
          &MainWindow::openEnterpriseRecord);
}

void MainWindow::setSummationScreen(std::function<void(QWidget* parent)> open) {
  openSummation_ = std::move(open);
  if (QPushButton* b = blockButton(kSummationBlock)) {
    // An empty function disables the button again and puts the "not ready" tooltip back.
    b->setEnabled(static_cast<bool>(openSummation_));
    b->setToolTip(openSummation_ ? QString() : kBlockNotReady);
  }
}

void MainWindow::setMonthBoard(std::function<void(QWidget* parent)> open) {
  openMonthBoard_ = std::move(open);
  const bool ready = static_cast<bool>(openMonthBoard_);
  monthBoardButton_->setEnabled(ready);
  monthBoardButton_->setToolTip(ready ? QString() : kBlockNotReady);
  monthBoardAction_->setEnabled(ready);
}

void MainWindow::openMonthBoard() {
  if (!openMonthBoard_ || cleaned_) return;
  act("Закрытие месяца", [&] {
    if (!substations_->isHidden()) {
      substations_->hide();
      // Put off until the event loop runs again, when the layout no longer counts the hidden group
      // in its smallest size. Without a remembered size the window is left as it is.
      QMetaObject::invokeMethod(
          this, [this] { if (sizeWithoutControls_.isValid()) resize(sizeWithoutControls_.expandedTo(minimumSizeHint())); },
          Qt::QueuedConnection);
    }
    openMonthBoard_(this);
  });
  // The action may have ended the program, and then there is nothing left to show.
  if (!cleaned_) showCurrentEnterprise();
}

QPushButton* MainWindow::substationButton(const QString& name) const {
  const auto it = substationButtons_.find(name);
  return it == substationButtons_.end() ? nullptr : it->second;
}

// The position in the box is used as the index into mas_nom1, so both lists must keep the same
// order and length; loadSubstations clears and refills them together. Nothing is returned when
// nothing is selected or the index lies beyond the list.
std::optional<int> MainWindow::chosenSubstation() const {
  const int index = cbRES_->currentIndex();
  const auto& numbers = session_.state().mas_nom1;
  if (index < 0 || static_cast<std::size_t>(index) >= numbers.size()) return std::nullopt;
  return numbers[static_cast<std::size_t>(index)];
}

void MainWindow::openSubstation() {
  const auto nom1 = chosenSubstation();
  if (!nom1 || !substationScreens_.openInput) return;
  // Taken before the screen opens, because the box may have another item current by the time the
  // new name is written back.
  const int index = cbRES_->currentIndex();
  act("Ввод данных по ПС", [&] {
    // Set before the test below, so choosing the enterprise's record or the total still moves
    // k_res, although no input screen opens for them.
    session_.state().k_res = *nom1;
    if (*nom1 == kEnterpriseRecord || *nom1 == kSubstationTotal) return;
    substationScreens_.openInput(this);
    // The user may have renamed the substation on its screen.
    if (const auto rec = sneRecord(session_, *nom1)) {
      const std::string nazv = session_.db().table("sne").text(*rec, "nazv");
      // The name goes into both the session's list and the box at the same index, which keeps them
      // alike without reloading and without losing the selection.
      session_.state().mas_nazv[static_cast<std::size_t>(index)] = nazv;
      cbRES_->setItemText(index, q(nazv));
    }
  });
}

void MainWindow::addSubstation() {
  act("Добавить ПС", [&] {
    // The qualifier picks the free function that works on the tables; without it the call would
    // mean this method. When it returns false nothing was added and the list stays as it is.
    if (!velt::addSubstation(session_)) return;
    loadSubstations();
    // The new substation is expected at the end of the reloaded list and becomes the current one.
    cbRES_->setCurrentIndex(cbRES_->count() - 1);
  });
}

void MainWindow::deleteSubstation() {
  const auto nom1 = chosenSubstation();
  // The total and an entry with a blank name are not offered for deletion; the click is simply
  // ignored, without an error.
  if (!nom1 || cbRES_->currentText().trimmed().isEmpty() || *nom1 == kSubstationTotal) return;
  act("Удалить ПС", [&] {
    const int before = cbRES_->count();
    if (!velt::deleteSubstation(session_, *nom1)) return;
    loadSubstations();
    // The count from before the deletion decides: if the only entry was deleted, nothing is
    // selected even if the reloaded list holds something. With three entries before and two after,
    // the first becomes current.
    cbRES_->setCurrentIndex(before == 1 || cbRES_->count() == 0 ? -1 : 0);
  });
}

void MainWindow::openSubstationSum() {
  if (!substationScreens_.openSum) return;
  act("Сумма по ПС", [&] {
    // With nothing chosen k_res becomes empty; the screen opens all the same.
    session_.state().k_res = chosenSubstation();
    substationScreens_.openSum(this);
  });
}

void MainWindow::openEnterpriseRecord() {
  if (!substationScreens_.openInput) return;
  act("Ввод данных ", [&] {
    // The input screen is the same callback as for a single substation; the record number set here
    // is what makes the difference, so it must be set before the call.
    session_.state().k_res = kEnterpriseRecord;
    substationScreens_.openInput(this);
  });
}

QPushButton* MainWindow::blockButton(int number) const {
  const auto it = blockButtons_.find(number);
  return it == blockButtons_.end() ? nullptr : it->second;
}

// Puts the box on the record in currentMain_, which is the authority; the box only follows it. The
// flag keeps this from counting as a new choice, which would reload the substations. A record that
// is not in the list leaves the box unchanged.
void MainWindow::showCurrentEnterprise() {
  for (std::size_t i = 0; i < mainRecords_.size(); ++i) {
    if (mainRecords_[i] == currentMain_) {
      syncing_ = true;
      enterprises_->setCurrentIndex(static_cast<int>(i));
      syncing_ = false;
      return;
    }
  }
}

void MainWindow::loadSubstations() {
  syncing_ = true;
  cbRES_->clear();
  // Both lists of the session are emptied along with the box, so that no name or number of the
  // former enterprise stays behind at an index that is used again.
  session_.state().mas_nazv.clear();
  session_.state().mas_nom1.clear();
  for (const Substation& s : velt::loadSubstations(session_)) cbRES_->addItem(q(s.nazv), s.nom1);
  syncing_ = false;
  // The first substation becomes current, or none when the enterprise has none.
  cbRES_->setCurrentIndex(cbRES_->count() > 0 ? 0 : -1);
}

void MainWindow::showStatus() {
  if (cleaned_ || !session_.running()) return;
  const RunState& state = session_.state();
  QStringList parts;
  parts << (state.ao_energo.empty() ? QStringLiteral("Организация не задана") : q(state.ao_energo));
  parts << enterprises_->currentText();
  // Caught here and not by the error handler: the line is refreshed at each activation, and an
  // error box would give the activation back and start it over. An unreadable period is told in
  // the line itself.
  try {
    const store::Table& rasper = session_.db().table("rasper");
    const std::size_t rec = periodRecord(rasper);
    parts << q(periodCaption(static_cast<int>(std::lround(rasper.number(rec, "tper"))),
                             static_cast<int>(std::lround(rasper.number(rec, "y")))));
  } catch (const std::exception&) {
    parts << QStringLiteral("период не прочитан");
  }
  // The folder on a line of its own, its end kept when it is long: the window stays as narrow
  // as its buttons.
  QString folder = QString::fromStdString(utf8FromPath(session_.db().dir()));
  statusLine_->setToolTip(folder);
  // A path of 75 characters becomes the ellipsis and its last 59, which makes 60; the tooltip set
  // above keeps the whole path.
  if (folder.size() > 60) folder = QStringLiteral("…") + folder.right(59);
  statusLine_->setText(parts.join(QStringLiteral("   |   ")) + QStringLiteral("\nПапка: ") + folder);
}

void MainWindow::editOrgName() {
  if (cleaned_) return;
  bool ok = false;
  const QString name = QInputDialog::getText(
      this, QStringLiteral("Название организации"),
      QStringLiteral("Название организации в заголовках отчетов и книг:"), QLineEdit::Normal,
      q(session_.state().ao_energo), &ok);
  // Cancelling changes nothing, whereas an empty name that was confirmed is stored and the status
  // line then says that no organization is set.
  if (!ok) return;
  act("Название организации", [&] {
    const std::string text = name.trimmed().toStdString();
    // Written to the folder first: if that fails, the session keeps the old name and still agrees
    // with what is stored.
    writeOrgName(session_.db().dir(), text);
    session_.state().ao_energo = text;
  });
  showStatus();
}

// Runs each time the window becomes active, so also on the way back from another window or a
// message box. The box and the status line are refreshed each time; the enterprise is set only at
// the first activation.
void MainWindow::onActivated() {
  showCurrentEnterprise();
  showStatus();
  RunState& state = session_.state();
  if (state.first_time == 1) {
    // Marked done first: a failure here must not come back at every activation, each error
    // box giving the activation back to this window.
    state.first_time = 2;
    act("main: первая активация", [&] {
      // The session starts on enterprise 1 whatever was selected in the constructor; the
      // substations are loaded afterwards because they are read for the current enterprise.
      state.k_pes = 1;
      if (auto rec = mainRecord(session_.db().table("main"), 1)) currentMain_ = *rec;
      showCurrentEnterprise();
      loadSubstations();
    });
  }
  // Not part of the first activation alone: whenever the window becomes active again, the
  // substation list goes back to its first entry.
  if (cbRES_->count() > 0) cbRES_->setCurrentIndex(0);
  update();
}

void MainWindow::chooseEnterprise(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= mainRecords_.size()) return;
  act("main: выбор ПЭС", [&] {
    const std::size_t rec = mainRecords_[static_cast<std::size_t>(index)];
    const store::Table& main = session_.db().table("main");
    currentMain_ = rec;
    // The number comes from the record's own field, not from its place in the list; the table
    // gives it as a floating value, hence the rounding.
    session_.state().k_pes = static_cast<int>(std::lround(main.number(rec, "nom")));
    loadSubstations();
  });
  // Follows currentMain_ and not `index`, so if the action ended on an error before the record was
  // taken over, the box goes back to the former enterprise.
  showCurrentEnterprise();
  showStatus();
  update();
}

// Stores the block number, then takes one of three ways: block 4 brings out the substation group
// and stops there, the summation block opens the screen given by setSummationScreen, and the
// others go to openBlock_ with their definition. Each way but the first puts the group away
// beforehand.
void MainWindow::pressBlock(int number) {
  const BlockDefinition* def = lookup_(number);
  act("NOM_Z = " + std::to_string(number), [&] {
    session_.state().NOM_Z = number;
    if (number == kAuxiliariesBlock) {
      // The size the user left the window at comes back when the group goes again.
      if (substations_->isHidden()) sizeWithoutControls_ = size();
      substations_->show();
      prov_sne(session_);
      loadSubstations();
      return;
    }
    if (!substations_->isHidden()) {
      substations_->hide();
      // Back to the size without the group once the layout knows it is gone: the size it had
      // before the group was shown, not the smallest that the layout allows. At once, before
      // the block's screen opens over the window: a resize asked for while a modal screen is
      // coming up is lost under some window managers, and the wide window then stays (and is
      // remembered).
      const auto shrink = [this] {
        // The layout's minimum still holds: a remembered 600x500 with a minimum of 640x480 gives
        // 640x500.
        if (sizeWithoutControls_.isValid())
          resize(sizeWithoutControls_.expandedTo(minimumSizeHint()));
        else
          adjustSize();
      };
      // Makes both layouts count again without the hidden group at once; otherwise
      // minimumSizeHint() would still include its width and the window would stay wide.
      if (QWidget* c = centralWidget(); c && c->layout()) c->layout()->activate();
      if (layout()) layout()->activate();
      shrink();
      // A second time from the event loop, in case the first resize came before the window had
      // settled. It may run while the block's screen is already open.
      QMetaObject::invokeMethod(this, shrink, Qt::QueuedConnection);
    }
    if (number == kSummationBlock) {
      if (openSummation_) openSummation_(this);
      return;
    }
    if (def && openBlock_) openBlock_(*def);
  });
  // The screen has closed: back to the enterprise that was chosen.
  if (!cleaned_) showCurrentEnterprise();
}

// At most one period window exists: a second request brings the open one forward. It has no parent
// and reports back by signals, for its closing, for the end of the program, for a changed period
// and for shortcut keys meant for this window.
void MainWindow::openPeriodWindow() {
  if (cleaned_) return;
  if (period_) {
    period_->raise();
    period_->activateWindow();
    return;
  }
  act("sprav(\"f_rasper\")", [&] {
    auto* w = new PeriodWindow(session_);
    period_ = w;
    connect(w, &PeriodWindow::closed, this, [this] {
      if (periodAction_) periodAction_->setEnabled(true);
    });
    connect(w, &PeriodWindow::endRequested, this, &MainWindow::cleanup);
    connect(w, &PeriodWindow::periodChanged, this, &MainWindow::showStatus);
    connect(w, &PeriodWindow::shortcutPressed, this, [this](const QKeySequence& key) { pressShortcut(key); });
    // The menu item stays disabled until the window sends closed, the counterpart of the
    // connection above.
    periodAction_->setEnabled(false);
    w->show();
    // Beside the main window, so that neither hides the other, unless the user has put it
    // somewhere himself.
    if (isVisible() && !w->property("veltRestored").toBool()) placeBeside(w, this);
  });
}

// Carries out an Alt+letter that was typed in the period window as if it had been typed here. The
// menu pads are tried first, then the buttons, and only those visible and enabled, so the
// substation buttons count just while their group is shown. False means that no caption has this
// letter or that the program is ending.
bool MainWindow::pressShortcut(const QKeySequence& key) {
  if (cleaned_) return false;
  for (QAction* a : menuBar()->actions()) {
    if (!a->isVisible() || !a->isEnabled() || QKeySequence::mnemonic(a->text()) != key) continue;
    activateWindow();
    raise();
    // A pad with a menu just drops it down. A pad that acts itself is "Выход", whose cleanup
    // closes the very window that sent the key, so it has to wait until that key has been handled.
    if (a->menu())
      menuBar()->setActiveAction(a);
    else
      QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
    return true;
  }
  for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || !b->isEnabled() || QKeySequence::mnemonic(b->text()) != key) continue;
    activateWindow();
    raise();
    b->setFocus();
    // Once this key has been handled: the button may open a modal screen of its own.
    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    return true;
  }
  return false;
}

void MainWindow::openCatalogue() {
  if (cleaned_) return;
  if (catalogue_) {
    catalogue_->raise();
    catalogue_->activateWindow();
    return;
  }
  act("sprav(\"kat_tran\")", [&] {
    auto* w = new CatalogueWindow(session_, this);
    catalogue_ = w;
    // The item stays unavailable while the screen is open.
    catalogueAction_->setEnabled(false);
    connect(w, &CatalogueWindow::closed, this, [this] {
      if (catalogueAction_) catalogueAction_->setEnabled(true);
    });
    // An end chosen in the catalogue's own error box closes the whole program, not that window
    // alone.
    connect(w, &CatalogueWindow::endRequested, this, &MainWindow::cleanup);
    w->show();
  });
}

void MainWindow::openHelp() {
  if (cleaned_) return;
  act("help", [&] {
    // The chapter of the window the user is in (a screen without a name of its own goes by
    // its class).
    QWidget* from = QApplication::activeModalWidget();
    // Asked before the help is shown or raised, since afterwards the active window would be the
    // help itself.
    if (!from) from = QApplication::activeWindow();
    QString chapter;
    // When F1 is pressed in the help window the chapter stays empty, and showChapter then leaves
    // the reader's place alone.
    if (from && from != help_.data()) {
      chapter = helpChapter(from->objectName());
      if (chapter.isEmpty()) chapter = helpChapter(QString::fromLatin1(from->metaObject()->className()));
    }
    if (help_) {
      help_->show();
      help_->raise();
      help_->activateWindow();
      static_cast<HelpWindow*>(help_.data())->showChapter(chapter);
      return;
    }
    // Over a modal screen the help must belong to that screen, or the screen would block it.
    QWidget* owner = QApplication::activeModalWidget();
    // Without a modal screen the owner is null and the help stands alone; with one, it is deleted
    // together with that screen.
    auto* w = new HelpWindow(helpFile(), owner);
    help_ = w;
    w->show();
    w->showChapter(chapter);
  });
}

void MainWindow::openAbout() {
  if (cleaned_) return;
  act("DO FORM inform", [&] {
    // Made anew only when none is open, otherwise the existing one is shown and raised.
    if (!about_) about_ = new AboutWindow(this);
    about_->show();
    about_->raise();
  });
}

void MainWindow::openCalculator() {
  act("RUN " + calculator_.toStdString(), [&] {
    if (calculator_.isEmpty()) return;
    // The calculator runs as a process of its own and outlives this program. A failed start is
    // thrown so that act reports it like any other error.
    if (!QProcess::startDetached(calculator_, {}))
      throw std::runtime_error("Не удается запустить калькулятор " + calculator_.toStdString());
  });
}

// The single way out, reached from the menu, the title bar, the other windows' endRequested and
// act. The order is fixed: the windows are closed while the session still works, then the session
// is cleaned up, and finished() goes out last.
void MainWindow::cleanup() {
  if (cleaned_) return;
  // Set before anything is closed: close() below comes back here through closeEvent, and the flag
  // makes that second call return at once. It also stops act and showStatus from working on a
  // session that is going away.
  cleaned_ = true;
  // Every other window first: a modal screen ends its own loop, the others simply go.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isVisible()) w->close();
  }
  close();
  // Straight to the error handler, because act does nothing once cleaned_ is set; an error here is
  // still shown and does not keep finished() from being sent.
  session_.errors().guard("cleanup", [&] { session_.cleanup(); });
  emit finished();
}

bool MainWindow::event(QEvent* e) {
  // Not after cleanup: windows closing one after another can activate this one again.
  if (e->type() == QEvent::WindowActivate && !cleaned_) onActivated();
  return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing is never refused or questioned; the title bar's button ends the program just as
  // "Выход" does.
  e->accept();
  cleanup();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  // Under a modal screen the menu's shortcut is blocked; F1 must still open the help.
  if (e->type() == QEvent::KeyPress && QApplication::activeModalWidget() != nullptr) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
      openHelp();
      // The key is used up here, so the modal screen does not see it. Without a modal screen the
      // key passes through and the menu's shortcut opens the help, so one press does not open it
      // twice.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace velt
