/*
 * Drives MainWindow and the windows it opens through their actions, buttons and lists, on a
 * Session started over a temporary folder. The fixture supplies what the window takes from
 * outside: a lookup that says which block numbers have a definition, and an opener that records
 * the number instead of showing a screen. A click on a block passes through the window to that
 * opener, or for block 4 to the substation controls. Window and tests share the session's state,
 * such as k_pes and NOM_Z, which the tests read after a step. Table rows are added before the
 * window is built, so that its lists can pick them up.
 */
#include "desktop/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/help_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::FakeUi;

// The block buttons as the user must find them, captions to the character.
const std::vector<std::pair<int, QString>> kCaptions = {
    {2, QStringLiteral("Потери в БСК и СТК")},
    {3, QStringLiteral("Потери в ТТ, ТН, счетчиках, ОПН, РВ, УПВЧ и проводах ПС ")},
    {4, QStringLiteral("Нормативный расход на собственные нужды ПС")},
    {5, QStringLiteral("Потери в токоограничивающих реакторах")},
    {6, QStringLiteral("Потери в шунтирующих реакторах")},
    {7, QStringLiteral("Потери в СК и генераторах в режиме СК")},
    {8, QStringLiteral("Фактический расход на собств. нужды ПС и потери в ТСН")},
    {9, QStringLiteral("Потери на корону")},
    {10, QStringLiteral("Потери от утечки по изоляторам ВЛ")},
    {11, QStringLiteral("Потери в изоляции кабельных линий")},
    {12, QStringLiteral("Потери в трансформаторах дугогасящих реакторов")},
    {13, QStringLiteral("Суммирование результатов и архив суммарных потерь")},
    {14, QStringLiteral("Расход на плавку гололеда")},
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the object; a string
  // literal does. The old value is copied before setenv, which may invalidate what getenv
  // returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // Tells an unset variable from one set to an empty string, so that the destructor can unset it
    // again. It has to be read before setenv below, after which the variable always exists.
    had_ = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would put the old value back a second time, possibly in the middle of another test's
  // change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can rely on a
  // running session with open tables.
  void SetUp() override { ASSERT_EQ(session.startup(), StartResult::Ready); }

  // Definitions for the numbers in `numbers` only; nothing is registered for the program.
  MainWindow::BlockLookup lookupOf(std::set<int> numbers) {
    // The definitions live in the fixture's map and the lookup hands out pointers to them. Adding
    // entries to a std::map does not move the existing ones, so the pointers stay valid as long as
    // the fixture.
    for (int n : numbers) {
      defs[n].number = n;
      defs[n].name = "block" + std::to_string(n);
    }
    // `numbers` is captured by value because the parameter ends with this call. The count() test
    // must come first, since defs[n] alone would create a blank definition for an unknown number.
    return [this, numbers](int n) -> const BlockDefinition* {
      return numbers.count(n) ? &defs[n] : nullptr;
    };
  }

  MainWindow::BlockOpener recordingOpener() {
    return [this](const BlockDefinition& def) {
      opened.push_back(def.number);
      // Read while the block is being opened, which shows that the window sets NOM_Z before it
      // calls the opener and not after. With no value set it gives 0.
      nomZAtOpen = session.state().NOM_Z.value_or(0);
    };
  }

  // `nom` is the enterprise the substation belongs to and `nom1` its number within that
  // enterprise. A deleted record is only marked and stays in the table, so it is up to the reader
  // to pass over it.
  void addSubstation(int nom, int nom1, const std::string& nazv, bool deleted = false) {
    store::Table& sne = session.db().table("sne");
    const std::size_t rec = sne.appendBlank();
    sne.set(rec, "nom", store::Value{double(nom)});
    sne.set(rec, "nom1", store::Value{double(nom1)});
    sne.set(rec, "nazv", store::Value{nazv});
    if (deleted) sne.markDeleted(rec);
  }

  // Delivers the activation directly and at once, without a window manager, so a test decides when
  // the window is activated.
  static void activate(QWidget& w) {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &e);
  }

  static QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }

  test::TempDir dir;
  FakeUi ui;
  // Declared after `dir` and `ui`, which it is built from, so it is also destroyed before them.
  Session session{dir.path(), ui};
  std::map<int, BlockDefinition> defs;
  std::vector<int> opened;
  int nomZAtOpen = 0;
};

TEST_F(MainWindowTest, TitleAndDecoration) {
  MainWindow w(session, {}, lookupOf({}));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("ВЕЛТ-ст"));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(w.isModal());
}

TEST_F(MainWindowTest, MenuHasExactlyThePadsAndItems) {
  MainWindow w(session, {}, lookupOf({}));
  const QList<QAction*> pads = w.menuBar()->actions();
  ASSERT_EQ(pads.size(), 3);
  // The captions as the user reads them; the accelerator marks only underline a letter.
  const auto plain = [](const QAction* a) { return QString(a->text()).remove(QLatin1Char('&')); };
  EXPECT_EQ(plain(pads[0]), QStringLiteral("Выход"));
  // The exit pad is a plain action that works on a click; only the other two open a menu.
  EXPECT_EQ(pads[0]->menu(), nullptr);
  EXPECT_EQ(plain(pads[1]), QStringLiteral("Справочники"));
  EXPECT_EQ(plain(pads[2]), QStringLiteral("Помощь"));
  // Qt takes the Unicode value of the capital letter as the key code. 0x412 is the Cyrillic В,
  // which only looks like the Latin B.
  EXPECT_EQ(QKeySequence::mnemonic(pads[0]->text()), QKeySequence(Qt::ALT | Qt::Key(0x412)));  // Alt+В

  // Separators are left out, so they may be moved freely, while the captions must match in number
  // and order.
  const auto texts = [&plain](QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions())
      if (!a->isSeparator()) out << plain(a);
    return out;
  };
  ASSERT_NE(pads[1]->menu(), nullptr);
  ASSERT_NE(pads[2]->menu(), nullptr);
  // The ellipsis in these captions is one character; three dots would not compare equal.
  EXPECT_EQ(texts(pads[1]->menu()),
            QStringList({QStringLiteral("Информация о расчетном периоде"),
                         QStringLiteral("Трансформаторы 6-35 кВ"),
                         QStringLiteral("Закрытие месяца…"),
                         QStringLiteral("Название организации…")}));
  EXPECT_EQ(texts(pads[2]->menu()),
            QStringList({QStringLiteral("Инструкция"), QStringLiteral("О программе"),
                         QStringLiteral("Калькулятор")}));
  EXPECT_EQ(w.helpAction()->shortcut().toString(QKeySequence::NativeText), QStringLiteral("F1"));
  EXPECT_TRUE(w.catalogueAction()->isEnabled());
}

TEST_F(MainWindowTest, TheMainWindowsShortcutsWorkFromThePeriodWindow) {
  MainWindow w(session, recordingOpener(), lookupOf({2, 6}));
  int boards = 0;
  // The counter takes the place of the real month board. `boards` is declared after `w` and so
  // destroyed before it, which means the callback must not run once the test body is over.
  w.setMonthBoard([&](QWidget*) { ++boards; });
  w.show();
  w.openPeriodWindow();
  PeriodWindow* period = w.periodWindow();
  ASSERT_TRUE(period);
  period->activateWindow();
  // The list gets the focus, so the keys arrive at a widget that could act on them itself.
  period->periodList()->setFocus();
  const auto altKey = [&](char16_t letter) {
    // From the period window, active each time (the main window is once a shortcut has worked).
    period->activateWindow();
    QApplication::processEvents();
    // Inside the lambda a failed ASSERT leaves only the lambda; the test itself goes on.
    ASSERT_EQ(QApplication::activeWindow(), period);
    // The key code is the capital letter and the text the small one: for "м" (U+043C) the code is
    // U+041C. Alt is only a flag on this event; no separate Alt press is sent.
    QKeyEvent press(QEvent::KeyPress, Qt::Key(QChar(letter).toUpper().unicode()), Qt::AltModifier, QString(QChar(letter)));
    QApplication::sendEvent(period->periodList(), &press);
    QApplication::processEvents();
  };
  // Remembered so that the end of the test can show that no letter was taken as a choice of month.
  const int monthBefore = period->periodList()->currentIndex();
  altKey(u'м');  // "Закрытие &месяца: все блоки…"
  EXPECT_EQ(boards, 1);
  altKey(u'ш');  // "Потери в &шунтирующих реакторах"
  EXPECT_EQ(opened, std::vector<int>{6});
  altKey(u'ж');  // no shortcut of the main window: nothing happens
  EXPECT_EQ(boards, 1);
  EXPECT_EQ(opened, std::vector<int>{6});
  EXPECT_EQ(period->periodList()->currentIndex(), monthBefore);  // the month is as it was
  // A menu of the main window opens from there as well.
  altKey(u'с');
  ASSERT_NE(w.menuBar()->activeAction(), nullptr);
  EXPECT_EQ(QString(w.menuBar()->activeAction()->text()).remove(QLatin1Char('&')), QStringLiteral("Справочники"));
  w.cleanup();
}

TEST_F(MainWindowTest, ExitPadShutsDownWithoutAQuestion) {
  MainWindow w(session, {}, lookupOf({}));
  w.show();
  w.openPeriodWindow();
  // The shutdown may hide the period window or delete it. QPointer makes both cases readable, and
  // the check below accepts either.
  QPointer<PeriodWindow> period = w.periodWindow();
  QSignalSpy finished(&w, &MainWindow::finished);
  w.exitAction()->trigger();
  EXPECT_EQ(finished.count(), 1);
  // The fake records each question, so a count of 0 proves that the exit asks nothing.
  EXPECT_EQ(ui.count(FakeUi::Kind::Ask), 0u);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(!period || !period->isVisible());
  EXPECT_FALSE(session.running());
  EXPECT_FALSE(session.db().isOpen("main"));
  EXPECT_FALSE(session.db().isOpen("sne"));
  // A second way out after the first does nothing more.
  w.cleanup();
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(MainWindowTest, ClosingTheWindowShutsDown) {
  MainWindow w(session, {}, lookupOf({}));
  w.show();
  QSignalSpy finished(&w, &MainWindow::finished);
  // The close event has to lead to the same shutdown as the exit action: finished is emitted once
  // and the tables are closed.
  w.close();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(session.db().isOpen("main"));
}

TEST_F(MainWindowTest, PeriodItemIsDisabledWhileThePeriodWindowIsOpen) {
  MainWindow w(session, {}, lookupOf({}));
  EXPECT_TRUE(w.periodAction()->isEnabled());
  w.periodAction()->trigger();
  ASSERT_NE(w.periodWindow(), nullptr);
  EXPECT_TRUE(w.periodWindow()->isVisible());
  EXPECT_FALSE(w.periodAction()->isEnabled());

  w.periodWindow()->close();
  // The action is free again as soon as the window closes, before the window object itself is
  // deleted.
  EXPECT_TRUE(w.periodAction()->isEnabled());
  // Deferred deletions normally wait for the event loop, which does not run here, so they are
  // carried out by hand. Only then does periodWindow() give null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.periodWindow(), nullptr);

  w.periodAction()->trigger();
  ASSERT_NE(w.periodWindow(), nullptr);
  EXPECT_FALSE(w.periodAction()->isEnabled());
}

TEST_F(MainWindowTest, ChoosingAnEnterpriseSelectsItAndReloadsItsSubstations) {
  // The rows of both enterprises are mixed on purpose. Of the five rows of enterprise 2, those
  // with nom1 0 and 999 and the deleted 7 must be left out, which leaves 1 and 5 in table order.
  addSubstation(1, 3, "ПС Первая");
  addSubstation(2, 0, "ПЭС №2 в целом");
  addSubstation(2, 1, "ПС Альфа");
  addSubstation(2, 7, "ПС Удаленная", true);
  addSubstation(2, 999, "Сумма ПС");
  addSubstation(1, 4, "ПС Вторая");
  addSubstation(2, 5, "ПС Бета");

  MainWindow w(session, {}, lookupOf({}));
  // The enterprises are listed as soon as the window is built; choosing one waits for the first
  // activation.
  EXPECT_EQ(items(w.enterpriseList()),
            QStringList({QStringLiteral("ПЭС №1"), QStringLiteral("ПЭС №2"),
                         QStringLiteral("ПЭС №3")}));
  activate(w);
  // The first activation moves first_time to 2 and selects enterprise 1. Later activations must
  // not select it again.
  EXPECT_EQ(session.state().first_time, 2);
  EXPECT_EQ(session.state().k_pes, 1);
  EXPECT_EQ(w.enterpriseList()->currentText(), QStringLiteral("ПЭС №1"));
  EXPECT_EQ(items(w.substationList()),
            QStringList({QStringLiteral("ПС Первая"), QStringLiteral("ПС Вторая")}));

  // List positions count from 0 and k_pes from 1, so position 1 gives enterprise 2.
  w.enterpriseList()->setCurrentIndex(1);
  EXPECT_EQ(session.state().k_pes, 2);
  EXPECT_EQ(items(w.substationList()),
            QStringList({QStringLiteral("ПС Альфа"), QStringLiteral("ПС Бета")}));
  EXPECT_EQ(w.substationList()->currentIndex(), 0);
  EXPECT_EQ(session.state().mas_nazv, (std::vector<std::string>{"ПС Альфа", "ПС Бета"}));
  // Runs parallel to mas_nazv: the same position in both describes the same substation, here "ПС
  // Бета" with number 5.
  EXPECT_EQ(session.state().mas_nom1, (std::vector<int>{1, 5}));

  // A later activation keeps the chosen enterprise.
  w.substationList()->setCurrentIndex(1);
  // The activation fills the substation list anew, so its position goes back from 1 to 0 while the
  // enterprise stays.
  activate(w);
  EXPECT_EQ(session.state().k_pes, 2);
  EXPECT_EQ(w.enterpriseList()->currentText(), QStringLiteral("ПЭС №2"));
  EXPECT_EQ(w.substationList()->currentIndex(), 0);

  // An enterprise without substations: an empty list, and no name left from the one before.
  w.enterpriseList()->setCurrentIndex(2);
  EXPECT_EQ(session.state().k_pes, 3);
  EXPECT_EQ(w.substationList()->count(), 0);
  EXPECT_TRUE(session.state().mas_nazv.empty());
  EXPECT_TRUE(session.state().mas_nom1.empty());
}

TEST_F(MainWindowTest, BlockButtonsCarryTheirCaptionsAndNeedADefinition) {
  MainWindow w(session, recordingOpener(), lookupOf({}));
  // Every button has a shortcut letter of its own, and none is a menu pad's.
  std::set<QString> keys;
  for (QAction* pad : w.menuBar()->actions())
    keys.insert(QKeySequence::mnemonic(pad->text()).toString());
  // The set already holds the letters of the menu pads, so insert() reports a clash with a pad as
  // well as one between two buttons.
  for (const auto& [n, caption] : kCaptions) {
    QPushButton* b = w.blockButton(n);
    ASSERT_NE(b, nullptr) << n;
    // Only the accelerator marks are removed. Spaces count, including the one that ends the
    // caption of block 3.
    EXPECT_EQ(QString(b->text()).remove(QLatin1Char('&')), caption) << n;
    const QString key = QKeySequence::mnemonic(b->text()).toString();
    EXPECT_FALSE(key.isEmpty()) << n;
    EXPECT_TRUE(keys.insert(key).second) << n << " " << key.toStdString();
    // An opener is given but no definition, so every block is disabled, and the tooltip must not
    // be empty.
    EXPECT_FALSE(b->isEnabled()) << n;
    EXPECT_FALSE(b->toolTip().isEmpty()) << n;
  }
  // Blocks run from 2 to 14; a number on either side gives null.
  EXPECT_EQ(w.blockButton(1), nullptr);
  EXPECT_EQ(w.blockButton(15), nullptr);
}

TEST_F(MainWindowTest, ABlockWithADefinitionOpensItsScreen) {
  MainWindow w(session, recordingOpener(), lookupOf({6, 9}));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));  // the first activation selects enterprise 1
  for (const auto& [n, caption] : kCaptions)
    EXPECT_EQ(w.blockButton(n)->isEnabled(), n == 6 || n == 9) << n;
  // Moves off the enterprise that the activation selected, so the checks at the end can tell a
  // kept choice from a fresh selection of the first one.
  w.enterpriseList()->setCurrentIndex(1);
  QTest::mouseClick(w.blockButton(6), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<int>({6}));
  // The opener saw 6 already, so NOM_Z was set before the call.
  EXPECT_EQ(nomZAtOpen, 6);
  EXPECT_EQ(session.state().NOM_Z, 6);
  // Back from the screen with the same enterprise chosen.
  activate(w);
  EXPECT_EQ(w.enterpriseList()->currentText(), QStringLiteral("ПЭС №2"));
  EXPECT_EQ(session.state().k_pes, 2);
}

TEST_F(MainWindowTest, WithoutAScreenToOpenADefinedBlockStaysDisabled) {
  // The reverse of the test with an opener and no definitions: a block needs both before its
  // button is enabled.
  MainWindow w(session, {}, lookupOf({6}));
  EXPECT_FALSE(w.blockButton(6)->isEnabled());
}

TEST_F(MainWindowTest, TheWindowIsBackToItsSizeBeforeTheNextBlocksScreenOpens) {
  QSize atOpen;
  // The opener is made before `w` exists, so it reaches the window through this pointer. It is set
  // right after construction, well before a click can call the opener.
  MainWindow* window = nullptr;
  MainWindow w(session, [&](const BlockDefinition&) { atOpen = window->size(); }, lookupOf({4, 6}));
  window = &w;
  w.show();
  activate(w);
  // The size the user left the window at, a little larger than it must be.
  w.resize(w.minimumSizeHint() + QSize(40, 30));
  QApplication::processEvents();
  const QSize before = w.size();
  QTest::mouseClick(w.blockButton(4), Qt::LeftButton);
  QApplication::processEvents();
  // Checks the premise: if block 4 did not change the size, the comparisons below would prove
  // nothing.
  ASSERT_NE(w.size(), before) << "the substation controls take room";
  // The block's screen (modal, over the window) finds the window as it was before block 4.
  QTest::mouseClick(w.blockButton(6), Qt::LeftButton);
  // The size was taken inside the opener, so the window must have shrunk before the call and not
  // in a later layout pass.
  EXPECT_EQ(atOpen, before);
  QApplication::processEvents();
  // Layout events still waiting after the click must not change the size again.
  EXPECT_EQ(w.size(), before);
}

TEST_F(MainWindowTest, SubstationControlsShowWithBlockFourOnly) {
  addSubstation(1, 2, "ПС Северная");
  MainWindow w(session, recordingOpener(), lookupOf({4, 6}));
  w.show();
  activate(w);
  QFrame* group = w.substationControls();
  // isHidden() looks at the widget's own state and not at whether its parents are on screen.
  EXPECT_TRUE(group->isHidden());

  QStringList labels;
  for (QLabel* l : group->findChildren<QLabel*>()) labels << l->text();
  for (const char* caption :
       {"Расчет по подстанциям", "Наименование подстанции", "Расчет по суммарным данным"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(caption))) << caption;
  // Keyed by object name, so the order of the buttons is free, but one too many or too few makes
  // the comparison with `want` fail.
  std::map<QString, QString> buttons;
  for (QPushButton* b : group->findChildren<QPushButton*>()) {
    buttons[b->objectName()] = b->text();
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(b->toolTip().isEmpty());
  }
  const std::map<QString, QString> want{
      {QStringLiteral("CmdVix"), QStringLiteral("Ввод данных ")},
      {QStringLiteral("cmdADD"), QStringLiteral("Добавить ПС")},
      {QStringLiteral("cmdVVOD"), QStringLiteral("Ввод данных по ПС")},
      {QStringLiteral("cmdDEL"), QStringLiteral("Удалить ПС")},
      {QStringLiteral("CmdSum"), QStringLiteral("Сумма по ПС")},
  };
  EXPECT_EQ(buttons, want);
  EXPECT_EQ(group->frameShape(), QFrame::Box);

  QTest::mouseClick(w.blockButton(4), Qt::LeftButton);
  EXPECT_FALSE(group->isHidden());
  // Block 4 sets NOM_Z like the others, but it shows the controls in the main window and never
  // calls the opener, even though it has a definition.
  EXPECT_EQ(session.state().NOM_Z, 4);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(items(w.substationList()), QStringList({QStringLiteral("ПС Северная")}));

  QTest::mouseClick(w.blockButton(6), Qt::LeftButton);
  // Choosing another block hides the controls again and goes to the opener as usual.
  EXPECT_TRUE(group->isHidden());
  EXPECT_EQ(opened, std::vector<int>({6}));
}

TEST_F(MainWindowTest, AnErrorInAnActionGoesToTheHandlerAndYesEndsTheProgram) {
  MainWindow w(session,
               [](const BlockDefinition&) { throw std::runtime_error("Нет файла pshr.dbf"); },
               lookupOf({6}));
  w.show();
  QSignalSpy finished(&w, &MainWindow::finished);

  // No keeps the program running after the error, so the same button can be clicked again below
  // with the answer Yes.
  ui.answers = {Answer::No};
  // The opener throws inside a click handler. Qt does not support exceptions passing through its
  // signal and event code, so the window has to catch this one itself.
  QTest::mouseClick(w.blockButton(6), Qt::LeftButton);
  ASSERT_EQ(ui.notices().size(), 1u);
  // rfind with position 0 tests for a prefix: the notice must begin with the exception's message,
  // and more text may follow.
  EXPECT_EQ(ui.notices()[0].rfind("Нет файла pshr.dbf", 0), 0u) << ui.notices()[0];
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(session.running());

  ui.answers = {Answer::Yes};
  QTest::mouseClick(w.blockButton(6), Qt::LeftButton);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(session.db().isOpen("main"));
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, AboutWindowStaysOnTopAndIsNotModal) {
  MainWindow w(session, {}, lookupOf({}));
  w.aboutAction()->trigger();
  QWidget* about = w.aboutWindow();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->windowTitle(), QStringLiteral("О программе ВЕЛТ-ст"));
  EXPECT_TRUE(about->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  // Non-modal, so the main window stays usable although this one remains above it.
  EXPECT_EQ(about->windowModality(), Qt::NonModal);
  auto* text = about->findChild<QLabel*>(QStringLiteral("description"));
  ASSERT_NE(text, nullptr);
  // The double space in the middle is part of the expected text.
  EXPECT_EQ(text->text(), QStringLiteral("Программа расчета потерь электроэнергии в оборудовании "
                                         "сетей и подстанций  и на корону - ВЕЛТ-ст"));
}

// A plain TEST: the help window needs only a path, no session and no main window.
TEST(HelpWindowTest, ShowsTheFileOrSaysItIsMissing) {
  test::TempDir dir;
  const fs::path file = dir / "help.html";
  test::writeFile(file, "<html><body><h1>Как закрыть месяц</h1></body></html>");
  HelpWindow shown(QString::fromStdString(file.string()));
  EXPECT_TRUE(shown.browser()->toPlainText().contains(QStringLiteral("Как закрыть месяц")));

  const QString missing = QString::fromStdString((dir / "нет.html").string());
  HelpWindow absent(missing);
  EXPECT_TRUE(absent.browser()->toPlainText().contains(QStringLiteral("Файл справки не найден")));
  // The message must also name the path that was looked for; its Cyrillic file name checks the
  // conversion on the way.
  EXPECT_TRUE(absent.browser()->toPlainText().contains(missing));
}

TEST_F(MainWindowTest, F1OpensTheHelpAlsoOverAModalScreen) {
  MainWindow w(session, {}, lookupOf({}));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_F1);
  ASSERT_NE(w.helpWindow(), nullptr);
  EXPECT_TRUE(w.helpWindow()->isVisible());
  w.helpWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The first help window must be really gone, or the check after the second F1 could find the old
  // one.
  ASSERT_EQ(w.helpWindow(), nullptr);

  // Declared after `w`, so it is destroyed first and removes itself from its parent, which then
  // does not delete an object on the stack.
  QDialog screen(&w);
  screen.setModal(true);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
  QTest::keyClick(&screen, Qt::Key_F1);
  ASSERT_NE(w.helpWindow(), nullptr);
  EXPECT_TRUE(w.helpWindow()->isVisible());
  // A modal dialog blocks input to windows outside it but not to its own children, so the help
  // must belong to the screen to be usable.
  EXPECT_EQ(w.helpWindow()->parentWidget(), &screen);
}

TEST_F(MainWindowTest, CalculatorIsTheFirstOneFoundOnThePath) {
  test::TempDir bin;
  const fs::path marker = bin / "started";
  for (const char* name : {"kcalc", "xcalc"}) {
    const fs::path script = bin / name;
    // Each script writes its own name to the marker file, which later tells which program was
    // started. The quotes keep a path with spaces in one piece.
    test::writeFile(script, "#!/bin/sh\necho " + std::string(name) + " > '" + marker.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  test::writeFile(bin / "gnome-calculator", "not a program\n");  // not executable: passed over
  {
    // The first directory does not exist, so the search must go on to the next. The inner block
    // limits the change: `w` is destroyed before the old PATH is put back.
    ScopedEnv path("PATH", "/nonexistent:" + bin.path().string());
    const std::size_t noticesBefore = ui.count(FakeUi::Kind::Notice);
    MainWindow w(session, {}, lookupOf({}));
    EXPECT_EQ(w.calculator(), QString::fromStdString((bin / "kcalc").string()));
    EXPECT_TRUE(w.calculatorAction()->isEnabled());
    w.calculatorAction()->trigger();
    // The program starts on its own time, so wait for its file: at most 500 rounds of 20 ms, about
    // 10 seconds, with events handled in between.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) QTest::qWait(20);
    EXPECT_EQ(test::readFile(marker), "kcalc\n");
    // A successful start shows no notice.
    EXPECT_EQ(ui.count(FakeUi::Kind::Notice), noticesBefore);
  }
  {
    ScopedEnv path("PATH", "");
    MainWindow w(session, {}, lookupOf({}));
    // With no calculator found the path is empty, the action is disabled and its tooltip has text.
    EXPECT_TRUE(w.calculator().isEmpty());
    EXPECT_FALSE(w.calculatorAction()->isEnabled());
    EXPECT_FALSE(w.calculatorAction()->toolTip().isEmpty());
  }
}

}  // namespace
}  // namespace velt
