// Test-only tool: walks through the desktop program as a new user closing a month does, with the
// real windows under a real X server, and saves a picture of every window it meets:
//   velt_flow WORKDIR OUTDIR [lines|corona|substations]
// With "substations" the walk is that of "ПЭС №2" in January 2015 through block 4 (checked by
// flow_check_sne.py): the substation group, the enterprise record typed, computed, reported,
// archived and viewed on f_sne, two substations added, named and computed, the sum over
// substations on f_sumsne with its archive, and the deletion of a substation.
// WORKDIR should be a fresh, empty folder. With "lines" the walk is that of "ПЭС №3" through the
// line blocks 10, 11 and 14 (checked by flow_check_lines.py), with the leakage screen's
// "Вставить во все строки" and the distribution screens opened from blocks 10 and 14. With
// "corona" it is that of "ПЭС №3" through block 9 (checked by flow_check_pk.py), with the corona
// shares changed in their distribution screen and a close tried with a wrong sum. The walk: "ПЭС №2" in the main window, May 2015 in
// the period window; for blocks 2, 3, 6, 5 and 7 in turn the block screen, its rows typed into the grid
// (drop-down cells chosen from their lists), the check box, "Расчет" with the report's preview
// and the printer prompt (cancelled), "Запись в архив ", the loading controls, "Просмотр архива "
// with a single month printed and a sum of months printed; then "Выход". After each step
// tests/tools/flow_check.py checks the tables and the workbook with python3-dbfread and
// python3-xlrd. Everything the program shows goes to stdout, so does every caption or cell that
// does not fit its control ("CLIPPED"). The exit status is the number of failed checks.
// It is not part of the build; from the source folder, with a build in build-flow:
//   g++ -std=c++20 -fPIC -I. $(pkg-config --cflags Qt6Widgets Qt6PrintSupport Qt6Test libgsf-1)
//     tests/tools/flow.cpp -o build-flow/velt_flow build-flow/lib/libvelt_screens.a
//     build-flow/lib/libvelt_gui.a build-flow/lib/libvelt_core.a
//     $(pkg-config --libs Qt6Widgets Qt6PrintSupport Qt6Test libgsf-1)
//   xvfb-run -a -s "-screen 0 1280x900x24" build-flow/velt_flow WORKDIR OUTDIR
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>

#include "desktop/desktop_ui_window.h"
#include "desktop/desktop_window.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "desktop/blocks/distribution_screen.h"
#include "desktop/framework/archive_viewer_window.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "desktop/blocks/sne_screen.h"

namespace {

QString gOut;
QString gWorkdir;
QString gTools;
QString gChecker = QStringLiteral("flow_check.py");
QString gEnterprise = QStringLiteral("ПЭС №2");
QString gMonth = QStringLiteral("май");
int gShot = 0;
int gFailures = 0;

void say(const QString& s) { std::cout << s.toStdString() << std::endl; }

QString pngName(const QString& what) {
  return QDir(gOut).filePath(QStringLiteral("flow-%1-%2.png").arg(++gShot, 2, 10, QLatin1Char('0')).arg(what));
}

void shot(QWidget* w, const QString& what) {
  if (!w) return;
  const QString file = pngName(what);
  w->grab().save(file);
  say(QStringLiteral("  picture %1 (%2x%3)").arg(file).arg(w->width()).arg(w->height()));
}

void shotScreen(const QString& what) {
  const QString file = pngName(what);
  QGuiApplication::primaryScreen()->grabWindow(0).save(file);
  say(QStringLiteral("  picture %1 (screen)").arg(file));
}

// What the checker says about the tables and the workbook; its failures count as ours.
void check(const QString& stage, const QString& block = {}) {
  QProcess p;
  QStringList args{QDir(gTools).filePath(gChecker), QStringLiteral("check"),
                   gWorkdir, stage};
  if (!block.isEmpty()) args << block;
  p.start(QStringLiteral("/usr/bin/python3"), args);
  p.waitForFinished(60000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) say(QStringLiteral("  check ") + line);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    gFailures += std::max(p.exitCode(), 1);
    say(QStringLiteral("  check %1 %2: %3 failure(s)").arg(stage, block).arg(p.exitCode()));
  }
}

QList<QMap<QString, QString>> typedRows(const QString& block) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QDir(gTools).filePath(gChecker), QStringLiteral("rows"), block});
  p.waitForFinished(30000);
  QList<QMap<QString, QString>> rows;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QMap<QString, QString> r;
    for (const QString& kv : line.split(QLatin1Char('\t'))) {
      const auto eq = kv.indexOf(QLatin1Char('='));
      r[kv.left(eq)] = kv.mid(eq + 1);
    }
    rows << r;
  }
  return rows;
}

// The sizes the header and the grid ask for, which Qt keeps for the views themselves.
struct OpenHeader : QHeaderView {
  using QHeaderView::sectionSizeFromContents;
};
struct OpenTable : QTableView {
  using QTableView::sizeHintForColumn;
};

// Every caption, list or cell text of a window that needs more room than it has.
void auditClipping(QWidget* window, const QString& what) {
  int clipped = 0;
  const auto tell = [&](const QString& s) {
    ++clipped;
    say(QStringLiteral("  CLIPPED %1: %2").arg(what, s));
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    if (w->inherits("QLineEdit") && w->parentWidget() && w->parentWidget()->inherits("QAbstractSpinBox")) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) text = l->text();
    else if (auto* c = qobject_cast<QComboBox*>(w); c && !c->parent()->inherits("QAbstractItemView")) text = c->currentText();
    else if (qobject_cast<QSpinBox*>(w)) text = static_cast<QSpinBox*>(w)->text();
    else continue;
    if (text.isEmpty()) continue;
    const QSize hint = w->sizeHint();
    if (hint.width() > w->width() || hint.height() > w->height())
      tell(QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
               .arg(w->metaObject()->className(), text)
               .arg(hint.width()).arg(hint.height()).arg(w->width()).arg(w->height()));
  }
  for (QTableView* grid : window->findChildren<QTableView*>()) {
    if (!grid->isVisible()) continue;
    QHeaderView* h = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      const QString head = grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      const int need = (h->*&OpenHeader::sectionSizeFromContents)(c).width();
      if (need > h->sectionSize(c))
        tell(QStringLiteral("header \"%1\" needs %2, has %3").arg(head).arg(need).arg(h->sectionSize(c)));
      const int cells = (grid->*&OpenTable::sizeHintForColumn)(c);
      if (cells > grid->columnWidth(c))
        tell(QStringLiteral("cells of \"%1\" need %2, have %3").arg(head).arg(cells).arg(grid->columnWidth(c)));
    }
    if (h->length() > grid->viewport()->width())
      tell(QStringLiteral("grid columns %1 wide, the grid shows %2").arg(h->length()).arg(grid->viewport()->width()));
  }
  const QRect area = window->screen()->availableGeometry();
  if (window->frameGeometry().width() > area.width() || window->frameGeometry().height() > area.height())
    tell(QStringLiteral("window %1x%2 larger than the screen").arg(window->width()).arg(window->height()));
  if (clipped == 0) say(QStringLiteral("  nothing clipped in %1").arg(what));
}

// The order in which Tab walks through a window's controls.
void tabOrder(QWidget* window, const QString& what) {
  QStringList names;
  QWidget* w = window;
  for (int guard = 0; guard < 200; ++guard) {
    w = w->nextInFocusChain();
    if (w == window) break;
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    QString name = w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) name += QStringLiteral("[") + b->text() + QStringLiteral("]");
    names << (name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name);
  }
  say(QStringLiteral("  tab order of %1: %2").arg(what, names.join(QStringLiteral(" > "))));
}

// ---- the script: steps that wait for their window, then act

struct Step {
  QString name;
  std::function<bool()> ready;
  std::function<void()> act;
};

std::deque<Step> gSteps;
QElapsedTimer gSince;     // since the last step acted
QElapsedTimer gWaiting;   // since the step in front began to wait
// Longer than a double click lasts: an open drop-down ignores a click that comes sooner.
constexpr int kSettleMs = 700;
constexpr int kTimeoutMs = 20000;

void add(QString name, std::function<bool()> ready, std::function<void()> act) {
  gSteps.push_back({std::move(name), std::move(ready), std::move(act)});
}
void add(QString name, std::function<void()> act) { add(std::move(name), {}, std::move(act)); }

void tick() {
  // Armed before the step acts: a step that opens a modal window returns only when it closes,
  // and the steps that answer that window run meanwhile.
  QTimer::singleShot(100, tick);
  if (gSteps.empty() || gSince.elapsed() < kSettleMs) return;
  Step& front = gSteps.front();
  if (front.ready && !front.ready()) {
    if (gWaiting.elapsed() > kTimeoutMs) {
      say(QStringLiteral("FAIL step \"%1\" never became ready").arg(front.name));
      shotScreen(QStringLiteral("stuck"));
      std::fflush(stdout);
      _exit(100);
    }
    return;
  }
  Step step = std::move(front);
  gSteps.pop_front();
  say(QStringLiteral("step: ") + step.name);
  step.act();
  gSince.restart();
  gWaiting.restart();
}

// ---- finding and driving the real widgets

QWidget* modal() { return QApplication::activeModalWidget(); }
template <class T>
T* modalOf() { return qobject_cast<T*>(modal()); }

template <class T>
T* visibleTop() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

velt::MainWindow* mainWindow() { return visibleTop<velt::MainWindow>(); }
velt::BlockScreen* blockScreen() { return visibleTop<velt::BlockScreen>(); }

QWidget* focused() {
  if (QWidget* f = QApplication::focusWidget()) return f;
  if (QWidget* m = modal()) return m->focusWidget();
  return nullptr;
}

void clickOn(QWidget* w) {
  if (!w) {
    say(QStringLiteral("FAIL nothing to click"));
    ++gFailures;
    return;
  }
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

template <class T = QPushButton>
T* part(QWidget* window, const char* name) {
  T* w = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (!w) {
    say(QStringLiteral("FAIL no part %1").arg(QString::fromLatin1(name)));
    ++gFailures;
  }
  return w;
}

// Keys as a keyboard sends them to the widget that has the focus, Cyrillic letters included.
void typeKeys(const QString& text) {
  for (const QChar c : text) {
    QWidget* target = focused();
    if (!target) {
      say(QStringLiteral("FAIL no widget has the focus to type into"));
      ++gFailures;
      return;
    }
    int key = Qt::Key_unknown;
    if (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char(',') ||
                              c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('(') ||
                              c == QLatin1Char(')')))
      key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(focused() ? focused() : target, &release);
  }
}

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  if (QWidget* f = focused()) QTest::keyClick(f, Qt::Key(k), mods);
}

// Clicks a drop-down open (a step of its own, so the list is seen open), then clicks the item.
void chooseFromList(const QString& what, std::function<QComboBox*()> box, const QString& item) {
  add(QStringLiteral("open the list ") + what, [box] { clickOn(box()); });
  add(QStringLiteral("choose \"") + item + QStringLiteral("\" in ") + what,
      [box] { return box() && box()->view()->isVisible(); },
      [box, item, what] {
        shotScreen(QStringLiteral("list-") + what);
        QAbstractItemView* view = box()->view();
        const int row = box()->findText(item, Qt::MatchExactly);
        if (row < 0) {
          say(QStringLiteral("FAIL \"%1\" is not in the list %2").arg(item, what));
          ++gFailures;
          box()->hidePopup();
          return;
        }
        const QModelIndex i = view->model()->index(row, box()->modelColumn(), view->rootIndex());
        view->scrollTo(i);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(i).center());
      });
}

// Answers the message box in front with `button`, after its picture.
void answerBox(const QString& what, QMessageBox::StandardButton button) {
  add(QStringLiteral("answer the box ") + what, [] { return modalOf<QMessageBox>() != nullptr; },
      [what, button] {
        QMessageBox* box = modalOf<QMessageBox>();
        say(QStringLiteral("  box \"%1\": %2").arg(box->windowTitle(), box->text()));
        auditClipping(box, QStringLiteral("box ") + what);
        shot(box, QStringLiteral("box-") + what);
        clickOn(box->button(button));
      });
}

// The report's preview: seen, measured against the screen, closed; then the printer prompt,
// seen and cancelled.
void seePreviewAndCancelPrint(const QString& what) {
  add(QStringLiteral("look at the preview ") + what, [] { return modalOf<QPrintPreviewDialog>() != nullptr; },
      [what] {
        QPrintPreviewDialog* p = modalOf<QPrintPreviewDialog>();
        const QRect area = p->screen()->availableGeometry();
        say(QStringLiteral("  preview \"%1\" %2x%3 at %4,%5 on a screen of %6x%7")
                .arg(p->windowTitle()).arg(p->width()).arg(p->height()).arg(p->x()).arg(p->y())
                .arg(area.width()).arg(area.height()));
        if (!area.contains(p->frameGeometry())) {
          say(QStringLiteral("FAIL the preview does not fit on the screen"));
          ++gFailures;
        }
        shot(p, QStringLiteral("preview-") + what);
        p->reject();
      });
  add(QStringLiteral("cancel the printer prompt ") + what, [] { return modalOf<QPrintDialog>() != nullptr; },
      [what] {
        QPrintDialog* d = modalOf<QPrintDialog>();
        say(QStringLiteral("  printer prompt \"%1\"").arg(d->windowTitle()));
        shot(d, QStringLiteral("print-") + what);
        d->reject();
      });
}

int columnOf(velt::BlockScreen* s, const QString& field) {
  velt::BlockTableModel* m = s->model();
  for (int c = 0; c < m->columnCount(); ++c)
    if (QString::fromStdString(m->column(c).field) == field) return c;
  return -1;
}

// There is no window manager to give the focus back to the window in front when the one over
// it closes: the tool does what the window manager would.
bool activeNow(QWidget* w) {
  if (!w) return false;
  if (QApplication::activeWindow() == w) return true;
  w->activateWindow();
  return false;
}

bool screenReady() {
  velt::BlockScreen* s = blockScreen();
  return s && modal() == s && activeNow(s);
}

// The row typing needs the columns of the block, which are known only when its screen is open;
// the steps of the drop-down cells are therefore added while the walk runs.
void typeCellsFrom(const QString& block, int index, QMap<QString, QString> row, int column);

void typeRowSteps(const QString& block, int index, const QMap<QString, QString>& row) {
  const QString n = QString::number(index + 1);
  add(QStringLiteral("%1: \"Добавить строку\" for row %2").arg(block, n), screenReady,
      [] { clickOn(part(blockScreen(), "addRow")); });
  add(QStringLiteral("%1: row %2, first cell").arg(block, n), screenReady, [block, index, row] {
    velt::BlockScreen* s = blockScreen();
    QTableView* grid = s->grid();
    const int r = s->model()->rowCount() - 1;
    if (r != index) {
      say(QStringLiteral("FAIL the new row is row %1 of the grid, not %2").arg(r + 1).arg(index + 1));
      ++gFailures;
    }
    if (QApplication::focusWidget() != grid) {
      say(QStringLiteral("FAIL the focus is on %1 after \"Добавить строку\", not in the grid")
              .arg(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                               : "nothing"));
      ++gFailures;
    }
    int first = columnOf(s, QStringLiteral("names"));
    if (first < 0) first = columnOf(s, QStringLiteral("name"));  // the corona lines
    if (first < 0) first = columnOf(s, QStringLiteral("tx"));  // the compensators
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(s->model()->index(r, first)).center());
    typeCellsFrom(block, index, row, first);
  });
}

// Types the text cells from `column` on, Tab after each; at a drop-down cell it stops and adds
// the steps that open the cell's list and choose the value, which go on after it.
void typeCellsFrom(const QString& block, int index, QMap<QString, QString> row, int column) {
  velt::BlockScreen* s = blockScreen();
  const int count = s->model()->columnCount();
  for (int c = column; c < count; ++c) {
    const velt::GridColumn& col = s->model()->column(c);
    const QString field = QString::fromStdString(col.field);
    if (col.control == velt::Control::Text) {
      typeKeys(row.value(field));
      key(Qt::Key_Tab);
      continue;
    }
    // The cell is current (Tab brought it there): a double click opens its editor, a click on
    // the editor opens the list.
    const QString what = QStringLiteral("%1-row%2-%3").arg(block).arg(index + 1).arg(field);
    std::deque<Step> more;
    more.push_back({QStringLiteral("open the editor of ") + what, screenReady, [c] {
                      velt::BlockScreen* sc = blockScreen();
                      QTableView* grid = sc->grid();
                      const QModelIndex cur = grid->currentIndex();
                      if (cur.column() != c) {
                        say(QStringLiteral("FAIL Tab brought the cursor to column %1, not %2")
                                .arg(cur.column() + 1).arg(c + 1));
                        ++gFailures;
                      }
                      const QModelIndex i = sc->model()->index(sc->model()->rowCount() - 1, c);
                      // A double click as the mouse sends it: press, release, then the second
                      // press that the system reports as a double click, and its release.
                      const QPoint at = grid->visualRect(i).center();
                      QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                      QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    }});
    const auto editor = [] () -> QComboBox* {
      velt::BlockScreen* sc = blockScreen();
      if (!sc) return nullptr;
      for (QComboBox* b : sc->grid()->viewport()->findChildren<QComboBox*>())
        if (b->isVisible()) return b;
      return nullptr;
    };
    more.push_back({QStringLiteral("open the list of ") + what, [editor] { return editor() != nullptr; },
                    [editor] {
                      // The arrow of the drop-down, at its right end.
                      QComboBox* b = editor();
                      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier,
                                        QPoint(b->width() - 6, b->height() / 2));
                    }});
    const QString item = row.value(field);
    more.push_back({QStringLiteral("choose \"") + item + QStringLiteral("\" for ") + what,
                    [editor] { return editor() && editor()->view()->isVisible(); },
                    [editor, item, what] {
                      shotScreen(QStringLiteral("list-") + what);
                      QComboBox* b = editor();
                      QAbstractItemView* view = b->view();
                      const int r = b->findText(item, Qt::MatchExactly);
                      if (r < 0) {
                        say(QStringLiteral("FAIL \"%1\" is not in the list").arg(item));
                        ++gFailures;
                        b->hidePopup();
                        return;
                      }
                      const QModelIndex i = view->model()->index(r, 0, view->rootIndex());
                      view->scrollTo(i);
                      QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                        view->visualRect(i).center());
                    }});
    more.push_back({QStringLiteral("Tab after ") + what, screenReady, [editor, block, index, row, c, what] {
                      QComboBox* b = editor();
                      if (b && b->currentText() != row.value(QString::fromStdString(
                                                       blockScreen()->model()->column(c).field))) {
                        say(QStringLiteral("FAIL the drop-down of %1 shows \"%2\"").arg(what, b->currentText()));
                        ++gFailures;
                      }
                      // The last cell of the row is confirmed with Enter, the others with Tab.
                      const bool last = c + 1 == blockScreen()->model()->columnCount();
                      key(last ? Qt::Key_Return : Qt::Key_Tab);
                      if (!last) typeCellsFrom(block, index, row, c + 1);
                    }});
    // In front of the steps that follow the row.
    for (auto it = more.rbegin(); it != more.rend(); ++it) gSteps.push_front(std::move(*it));
    return;
  }
}

// The corona shares changed in their distribution screen as a user does: May typed as 0.1, which
// leaves the sum above 1 and the close control disabled; closing nevertheless shows the table's
// message; opened again, December typed as 0.0666 brings the sum back to 1 and the window closes.
void typeShare(int month, const QString& text) {
  auto* d = qobject_cast<velt::DistributionScreen*>(modal());
  auto* e = d->findChild<QLineEdit*>(QStringLiteral("p%1").arg(month));
  QTest::mouseClick(e, Qt::LeftButton);
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  typeKeys(text);
  key(Qt::Key_Tab);
}

void walkCoronaShares() {
  const auto open = [] { return qobject_cast<velt::DistributionScreen*>(modal()) != nullptr; };
  const auto state = [](const QString& what) {
    auto* d = qobject_cast<velt::DistributionScreen*>(modal());
    say(QStringLiteral("  distribution \"%1\" %2x%3, sum %4, close allowed %5")
            .arg(d->windowTitle()).arg(d->width()).arg(d->height())
            .arg(d->findChild<QLineEdit*>(QStringLiteral("p13"))->text()).arg(d->closeAllowed()));
    auditClipping(d, QStringLiteral("pk distribution"));
    shot(d, QStringLiteral("pk-distribution-") + what);
    shotScreen(QStringLiteral("pk-distribution-") + what + QStringLiteral("-frame"));
  };
  add(QStringLiteral("pk: the distribution button"), screenReady,
      [] { clickOn(part(blockScreen(), "distribution")); });
  add(QStringLiteral("pk: the distribution screen"), open, [state] { state(QStringLiteral("opened")); });
  add(QStringLiteral("pk: May typed as 0.1"), open, [] { typeShare(5, QStringLiteral("0,1")); });
  add(QStringLiteral("pk: the sum is wrong"), open, [state] {
    state(QStringLiteral("wrong-sum"));
    if (qobject_cast<velt::DistributionScreen*>(modal())->closeAllowed()) {
      say(QStringLiteral("FAIL the close control is enabled with a wrong sum"));
      ++gFailures;
    }
    modal()->close();
  });
  answerBox(QStringLiteral("pk-wrong-sum"), QMessageBox::Ok);
  add(QStringLiteral("pk: the distribution button again"), screenReady,
      [] { clickOn(part(blockScreen(), "distribution")); });
  add(QStringLiteral("pk: December typed as 0.0666"), open, [] { typeShare(12, QStringLiteral("0.0666")); });
  add(QStringLiteral("pk: the sum is right"), open, [state] {
    state(QStringLiteral("right-sum"));
    if (!qobject_cast<velt::DistributionScreen*>(modal())->closeAllowed()) {
      say(QStringLiteral("FAIL the close control is disabled with the sum 1"));
      ++gFailures;
    }
    check(QStringLiteral("shares"), QStringLiteral("pk"));
    modal()->close();
  });
  add(QStringLiteral("pk: closed without a message"), screenReady, [] {
    if (qobject_cast<QMessageBox*>(modal())) {
      say(QStringLiteral("FAIL a message box after closing with the right sum"));
      ++gFailures;
    }
  });
}

// The line blocks' own controls: the weather written into every leakage row, and the screen of
// the block's monthly shares, looked at and closed.
void lineBlockExtras(const QString& b) {
  if (b == QStringLiteral("ptuvl")) {
    add(b + QStringLiteral(": \"Вставить во все строки\""), screenReady, [] {
      velt::BlockScreen* s = blockScreen();
      for (const char* field : {"fill_td", "fill_ts"}) {
        auto* e = s->findChild<QLineEdit*>(QString::fromLatin1(field));
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        typeKeys(QString::fromLatin1(field) == QStringLiteral("fill_td") ? QStringLiteral("10")
                                                                         : QStringLiteral("5"));
      }
      clickOn(part(s, "fillAll"));
    });
    add(b + QStringLiteral(": after \"Вставить во все строки\""), screenReady, [b] {
      shot(blockScreen(), b + QStringLiteral("-filled"));
      check(QStringLiteral("filled"), b);
    });
  }
  if (b == QStringLiteral("pk")) {
    walkCoronaShares();
    return;
  }
  if (b != QStringLiteral("ptuvl") && b != QStringLiteral("pg")) return;
  add(b + QStringLiteral(": the distribution button"), screenReady,
      [] { clickOn(part(blockScreen(), "distribution")); });
  add(b + QStringLiteral(": the distribution screen"),
      [] { return qobject_cast<velt::DistributionScreen*>(modal()) != nullptr; }, [b] {
        auto* d = qobject_cast<velt::DistributionScreen*>(modal());
        say(QStringLiteral("  distribution \"%1\" %2x%3, close allowed %4")
                .arg(d->windowTitle()).arg(d->width()).arg(d->height()).arg(d->closeAllowed()));
        auditClipping(d, b + QStringLiteral(" distribution"));
        shot(d, b + QStringLiteral("-distribution"));
        d->close();
      });
}

// One block from opening its screen to the printed archive; `warnings` message boxes that the
// calculation shows on its way (answered OK) come before its report.
void blockWalk(int number, const QString& block, const char* caption, int warnings = 0) {
  const QList<QMap<QString, QString>> rows = typedRows(block);
  const QString b = block;
  add(QStringLiteral("press \"%1\"").arg(QString::fromUtf8(caption)),
      [] { return mainWindow() && !modal() && activeNow(mainWindow()); },
      [number] { clickOn(mainWindow()->blockButton(number)); });
  add(b + QStringLiteral(": the empty screen"), screenReady, [b] {
    velt::BlockScreen* s = blockScreen();
    // The corona screen has no heading besides its caption.
    const auto* heading = s->findChild<QLabel*>(QStringLiteral("heading"));
    say(QStringLiteral("  screen \"%1\" %2x%3, heading \"%4\", enterprise \"%5\"")
            .arg(s->windowTitle()).arg(s->width()).arg(s->height())
            .arg(heading ? heading->text() : QString(),
                 s->findChild<QLabel*>(QStringLiteral("enterprise"))->text()));
    auditClipping(s, b + QStringLiteral(" screen"));
    tabOrder(s, b + QStringLiteral(" screen"));
    shot(s, b + QStringLiteral("-screen"));
    shotScreen(b + QStringLiteral("-over-main"));
  });
  for (int i = 0; i < rows.size(); ++i) typeRowSteps(b, i, rows[i]);
  add(b + QStringLiteral(": the typed rows"), screenReady, [b] {
    velt::BlockScreen* s = blockScreen();
    // Enter in the grid, outside a cell's editor, confirms nothing and presses no button.
    const int rowsBefore = s->model()->rowCount();
    key(Qt::Key_Return);
    QApplication::processEvents();
    if (modal() != s || s->model()->rowCount() != rowsBefore) {
      say(QStringLiteral("FAIL Enter in the grid did something"));
      ++gFailures;
    }
    auditClipping(s, b + QStringLiteral(" screen with rows"));
    shot(s, b + QStringLiteral("-rows"));
    check(QStringLiteral("rows"), b);
  });
  lineBlockExtras(b);
  if (block != QStringLiteral("pk"))  // corona writes no sheet and has no check box
  add(b + QStringLiteral(": tick the check box"), screenReady, [b] {
    // On the caption: the rest of the line the box spans does not take the click.
    auto* box = part<QCheckBox>(blockScreen(), "workbook");
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                      QPoint(box->sizeHint().width() / 2, box->height() / 2));
    if (!box->isChecked()) {
      say(QStringLiteral("FAIL the check box is not ticked by a click"));
      ++gFailures;
    }
  });
  add(b + QStringLiteral(": \"Расчет\""), screenReady, [] { clickOn(part(blockScreen(), "calculate")); });
  for (int i = 1; i <= warnings; ++i)
    answerBox(b + QStringLiteral("-calc-warning-") + QString::number(i), QMessageBox::Ok);
  seePreviewAndCancelPrint(b + QStringLiteral("-calc"));
  add(b + QStringLiteral(": after the calculation"), screenReady, [b] {
    shot(blockScreen(), b + QStringLiteral("-computed"));
    check(QStringLiteral("calc"), b);
    check(QStringLiteral("sheet"), b);
  });
  add(b + QStringLiteral(": \"Запись в архив \""), screenReady, [] { clickOn(part(blockScreen(), "writeArchive")); });
  add(b + QStringLiteral(": after the archive writing"), screenReady, [b] { check(QStringLiteral("archive"), b); });
  add(b + QStringLiteral(": \"Вызвать данные из архива\""), screenReady,
      [] { clickOn(part(blockScreen(), "showLoading")); });
  add(b + QStringLiteral(": the loading controls"), screenReady, [b] {
    velt::BlockScreen* s = blockScreen();
    auditClipping(s, b + QStringLiteral(" screen with the loading controls"));
    tabOrder(s, b + QStringLiteral(" screen with the loading controls"));
    shot(s, b + QStringLiteral("-loading"));
    clickOn(part(s, "replace"));
  });
  // May 2015 is archived: the replace question, answered Cancel; nothing changes.
  answerBox(b + QStringLiteral("-replace"), QMessageBox::Cancel);
  add(b + QStringLiteral(": after Cancel"), screenReady, [b] { check(QStringLiteral("calc"), b); });

  // The archive viewer: the month alone, then the months from January.
  for (const char* first : {"мая", "января"}) {
    const QString from = QString::fromUtf8(first);
    add(b + QStringLiteral(": \"Просмотр архива \""), screenReady, [] { clickOn(part(blockScreen(), "viewArchive")); });
    add(b + QStringLiteral(": the viewer"),
        [] { auto* v = visibleTop<velt::ArchiveViewerWindow>(); return v && modal() == v; }, [b, from] {
          auto* v = visibleTop<velt::ArchiveViewerWindow>();
          QStringList keys;
          for (int r = 0; r < v->list()->rowCount(); ++r) keys << v->list()->item(r, 0)->text();
          say(QStringLiteral("  viewer \"%1\" %2x%3, list: %4").arg(v->windowTitle()).arg(v->width())
                  .arg(v->height()).arg(keys.join(QStringLiteral(", "))));
          auditClipping(v, b + QStringLiteral(" viewer"));
          tabOrder(v, b + QStringLiteral(" viewer"));
          const auto found = v->list()->findItems(QStringLiteral(" 5/2015"), Qt::MatchExactly);
          if (found.size() != 1) {
            say(QStringLiteral("FAIL \" 5/2015\" is not in the list once"));
            ++gFailures;
            return;
          }
          QTest::mouseClick(v->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                            v->list()->visualItemRect(found[0]).center());
          if (from == QStringLiteral("мая")) shot(v, b + QStringLiteral("-viewer"));
        });
    chooseFromList(b + QStringLiteral("-first-month-") + from, [] {
      auto* v = visibleTop<velt::ArchiveViewerWindow>();
      return v ? v->findChild<QComboBox*>(QStringLiteral("firstMonth")) : nullptr;
    }, from);
    add(b + QStringLiteral(": \"За период\" from ") + from,
        [] { auto* v = visibleTop<velt::ArchiveViewerWindow>(); return v && modal() == v; }, [b, from] {
          auto* v = visibleTop<velt::ArchiveViewerWindow>();
          shot(v, b + QStringLiteral("-viewer-") + from);
          clickOn(part(v, "printPeriod"));
        });
    seePreviewAndCancelPrint(b + QStringLiteral("-archive-") + from);
    add(b + QStringLiteral(": the viewer has closed"), screenReady, [] {
      if (visibleTop<velt::ArchiveViewerWindow>()) {
        say(QStringLiteral("FAIL the viewer is still open after the print"));
        ++gFailures;
      }
    });
  }
  add(b + QStringLiteral(": close the screen"), screenReady, [] { blockScreen()->close(); });
  add(b + QStringLiteral(": back in the main window"),
      [] { return !blockScreen() && mainWindow() && !modal(); }, [b] {
        const QString chosen = mainWindow()->enterpriseList()->currentText();
        say(QStringLiteral("  main window shows \"%1\"").arg(chosen));
        if (chosen != gEnterprise) {
          say(QStringLiteral("FAIL the main window no longer shows ") + gEnterprise);
          ++gFailures;
        }
      });
}


// ---- block 4: the substation group of the main window, f_sne and f_sumsne

velt::SneScreen* sneScreen() { return visibleTop<velt::SneScreen>(); }
velt::SubstationSumScreen* sumScreen() { return visibleTop<velt::SubstationSumScreen>(); }
bool sneReady() {
  velt::SneScreen* s = sneScreen();
  return s && modal() == s && activeNow(s);
}
bool sumReady() {
  velt::SubstationSumScreen* s = sumScreen();
  return s && modal() == s && activeNow(s);
}
bool mainReady() { return mainWindow() && !modal() && activeNow(mainWindow()); }

// The boxes the checker expects typed for a record, as FIELD=VALUE lines.
QList<QPair<QString, QString>> typedValues(const QString& record) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QDir(gTools).filePath(gChecker), QStringLiteral("values"), record});
  p.waitForFinished(30000);
  QList<QPair<QString, QString>> out;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto eq = line.indexOf(QLatin1Char('='));
    out << qMakePair(line.left(eq), line.mid(eq + 1));
  }
  return out;
}

// Clicks into a box of f_sne, replaces its text by typing and leaves it with Tab.
void typeBox(const QString& what, const QString& field, const QString& value) {
  add(QStringLiteral("%1: type %2 into %3").arg(what, value, field), sneReady, [field, value] {
    auto* e = sneScreen()->findChild<QLineEdit*>(field);
    if (!e) {
      say(QStringLiteral("FAIL no box %1").arg(field));
      ++gFailures;
      return;
    }
    clickOn(e);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    typeKeys(value);
    key(Qt::Key_Tab);
  });
}

void viewerPrintsFirstEntry(const QString& what) {
  add(what + QStringLiteral(": the viewer"),
      [] { auto* v = visibleTop<velt::ArchiveViewerWindow>(); return v && modal() == v; }, [what] {
        auto* v = visibleTop<velt::ArchiveViewerWindow>();
        QStringList keys;
        for (int r = 0; r < v->list()->rowCount(); ++r) keys << v->list()->item(r, 0)->text();
        say(QStringLiteral("  viewer list: %1").arg(keys.join(QStringLiteral(", "))));
        auditClipping(v, what + QStringLiteral(" viewer"));
        shot(v, what + QStringLiteral("-viewer"));
        clickOn(part(v, "printPeriod"));
      });
  seePreviewAndCancelPrint(what + QStringLiteral("-archive"));
}

// One record on f_sne: its name (for a substation), its counters, a refused value, "Расчет"
// with rep_sne, the input report data_sne, the archive, and the archive viewer.
void sneWalk(const QString& what, const QString& name) {
  add(what + QStringLiteral(": the input screen"), sneReady, [what, name] {
    velt::SneScreen* s = sneScreen();
    say(QStringLiteral("  screen \"%1\" %2x%3, enterprise \"%4\", name box %5")
            .arg(s->windowTitle()).arg(s->width()).arg(s->height())
            .arg(s->findChild<QLabel*>(QStringLiteral("enterprise"))->text())
            .arg(s->nameBox()->isVisible() ? QStringLiteral("shown: ") + s->nameBox()->text() : QStringLiteral("hidden")));
    if (s->nameBox()->isVisible() == name.isEmpty()) {
      say(QStringLiteral("FAIL the name box is shown for the enterprise record or hidden for a substation"));
      ++gFailures;
    }
    auditClipping(s, what + QStringLiteral(" f_sne"));
    tabOrder(s, what + QStringLiteral(" f_sne"));
    shot(s, what + QStringLiteral("-f_sne"));
  });
  if (!name.isEmpty()) typeBox(what, QStringLiteral("nazv"), name);
  for (const auto& [field, value] : typedValues(name.isEmpty() ? QStringLiteral("enterprise") : name))
    typeBox(what, field, value);
  typeBox(what, QStringLiteral("nb35"), QStringLiteral("-1"));
  answerBox(what + QStringLiteral("-negative"), QMessageBox::Ok);
  add(what + QStringLiteral(": the typed screen"), sneReady, [what] {
    velt::SneScreen* s = sneScreen();
    if (s->box("nb35")->text() != QStringLiteral("0")) {
      say(QStringLiteral("FAIL the refused value stays in the box: ") + s->box("nb35")->text());
      ++gFailures;
    }
    say(QStringLiteral("  nopu220 shows %1").arg(s->box("nopu220")->text()));
    auditClipping(s, what + QStringLiteral(" f_sne typed"));
    shot(s, what + QStringLiteral("-typed"));
    clickOn(part(s, "calculate"));
  });
  seePreviewAndCancelPrint(what + QStringLiteral("-rep_sne"));
  add(what + QStringLiteral(": \"Просмотр и печать исходных данных\""), sneReady,
      [] { clickOn(part(sneScreen(), "dataReport")); });
  seePreviewAndCancelPrint(what + QStringLiteral("-data_sne"));
  add(what + QStringLiteral(": \"Запись в архив\""), sneReady, [] { clickOn(part(sneScreen(), "writeArchive")); });
  answerBox(what + QStringLiteral("-archived"), QMessageBox::Ok);
  add(what + QStringLiteral(": \"Просмотр архива\""), sneReady, [] { clickOn(part(sneScreen(), "viewArchive")); });
  viewerPrintsFirstEntry(what);
  add(what + QStringLiteral(": close f_sne"), sneReady, [] { sneScreen()->close(); });
  add(what + QStringLiteral(": back in the main window"), mainReady, [what, name] {
    shot(mainWindow(), what + QStringLiteral("-main"));
    check(name.isEmpty() ? QStringLiteral("enterprise") : name);
  });
}

void substationWalk() {
  add(QStringLiteral("press \"Нормативный расход на собственные нужды ПС\""), mainReady,
      [] { clickOn(mainWindow()->blockButton(4)); });
  add(QStringLiteral("the substation group"), mainReady, [] {
    velt::MainWindow* m = mainWindow();
    m->adjustSize();
    auditClipping(m, QStringLiteral("main window with the substation group"));
    shot(m, QStringLiteral("main-substations"));
    clickOn(m->substationButton(QStringLiteral("CmdVix")));
  });
  sneWalk(QStringLiteral("enterprise"), {});
  for (int i = 0; i < 2; ++i)
    add(QStringLiteral("\"Добавить ПС\""), mainReady, [] { clickOn(mainWindow()->substationButton(QStringLiteral("cmdADD"))); });
  const QStringList names{QStringLiteral("ПС Северная"), QStringLiteral("ПС Южная")};
  for (int i = 0; i < names.size(); ++i) {
    const QString fresh = QStringLiteral("Новый-%1").arg(i + 1);
    chooseFromList(QStringLiteral("substations-") + QString::number(i + 1),
                   [] { return mainWindow()->substationList(); }, fresh);
    add(QStringLiteral("\"Ввод данных по ПС\" for ") + fresh, mainReady, [] {
      shot(mainWindow(), QStringLiteral("main-chosen"));
      clickOn(mainWindow()->substationButton(QStringLiteral("cmdVVOD")));
    });
    sneWalk(QStringLiteral("substation-") + QString::number(i + 1), names[i]);
  }
  add(QStringLiteral("\"Сумма по ПС\""), mainReady, [] {
    QStringList items;
    for (int i = 0; i < mainWindow()->substationList()->count(); ++i) items << mainWindow()->substationList()->itemText(i);
    say(QStringLiteral("  substation list: %1").arg(items.join(QStringLiteral(", "))));
    clickOn(mainWindow()->substationButton(QStringLiteral("CmdSum")));
  });
  add(QStringLiteral("the sum screen"), sumReady, [] {
    velt::SubstationSumScreen* s = sumScreen();
    auditClipping(s, QStringLiteral("f_sumsne"));
    shot(s, QStringLiteral("f_sumsne"));
    clickOn(part(s, "sum"));
  });
  seePreviewAndCancelPrint(QStringLiteral("sum-rep_sne"));
  seePreviewAndCancelPrint(QStringLiteral("sum-data_sne"));
  answerBox(QStringLiteral("sum-archived"), QMessageBox::Ok);
  add(QStringLiteral("the sum's archive"), sumReady, [] {
    check(QStringLiteral("sum"));
    clickOn(part(sumScreen(), "viewArchive"));
  });
  viewerPrintsFirstEntry(QStringLiteral("sum"));
  add(QStringLiteral("close f_sumsne"), sumReady, [] { sumScreen()->close(); });
  chooseFromList(QStringLiteral("substations-delete"), [] { return mainWindow()->substationList(); }, names[1]);
  add(QStringLiteral("\"Удалить ПС\""), mainReady, [] { clickOn(mainWindow()->substationButton(QStringLiteral("cmdDEL"))); });
  answerBox(QStringLiteral("delete-substation"), QMessageBox::Ok);
  add(QStringLiteral("after the deletion"), mainReady, [] {
    shot(mainWindow(), QStringLiteral("main-after-delete"));
    check(QStringLiteral("deleted"));
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool lines = argc == 4 && std::string(argv[3]) == "lines";
  const bool corona = argc == 4 && std::string(argv[3]) == "corona";
  const bool substations = argc == 4 && std::string(argv[3]) == "substations";
  if (argc != 3 && !lines && !corona && !substations) {
    std::cerr << "usage: velt_flow WORKDIR OUTDIR [lines|corona|substations]\n";
    return 200;
  }
  if (lines || corona) {
    gChecker = lines ? QStringLiteral("flow_check_lines.py") : QStringLiteral("flow_check_pk.py");
    gEnterprise = QStringLiteral("ПЭС №3");
  }
  if (substations) {
    gChecker = QStringLiteral("flow_check_sne.py");
    gMonth = QStringLiteral("январь");
  }
  gWorkdir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  gOut = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  gTools = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
  if (!QFileInfo::exists(QDir(gTools).filePath(gChecker)))
    gTools = QDir::current().filePath(QStringLiteral("tests/tools"));
  QDir().mkpath(gOut);
  velt::applyDesktopLook(app);
  velt::DesktopUi ui;
  // Every message the program shows is written down; the box itself is shown as usual.
  ui.setBoxHook([](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
    say(QStringLiteral("  message box \"%1\": %2").arg(box.windowTitle(), box.text()));
    return std::nullopt;
  });
  velt::Session session(argv[1], ui);

  add(QStringLiteral("the start"), [] { return mainWindow() && mainWindow()->periodWindow(); }, [] {
    velt::MainWindow* m = mainWindow();
    m->activateWindow();
    auditClipping(m, QStringLiteral("main window"));
    auditClipping(m->periodWindow(), QStringLiteral("period window"));
    shotScreen(QStringLiteral("start"));
  });
  chooseFromList(QStringLiteral("enterprises"), [] { return mainWindow()->enterpriseList(); },
                 gEnterprise);
  add(gEnterprise + QStringLiteral(" chosen"), [] {
    velt::MainWindow* m = mainWindow();
    say(QStringLiteral("  enterprise list shows \"%1\"").arg(m->enterpriseList()->currentText()));
    shot(m, QStringLiteral("main-") + gEnterprise.right(1));
  });
  chooseFromList(QStringLiteral("period"), [] { return mainWindow()->periodWindow()->periodList(); },
                 gMonth);
  add(QStringLiteral("type the year 2015"), [] { return activeNow(mainWindow()->periodWindow()); }, [] {
    QSpinBox* y = mainWindow()->periodWindow()->yearBox();
    QTest::mouseClick(y, Qt::LeftButton, Qt::NoModifier, QPoint(y->width() / 3, y->height() / 2));
    QTest::keyClick(y, Qt::Key_A, Qt::ControlModifier);
    typeKeys(QStringLiteral("2015"));
    key(Qt::Key_Return);
  });
  add(QStringLiteral("the period"), [] { return activeNow(mainWindow()->periodWindow()); }, [] {
    velt::PeriodWindow* p = mainWindow()->periodWindow();
    say(QStringLiteral("  period window shows \"%1\" %2").arg(p->periodList()->currentText()).arg(p->yearBox()->value()));
    auditClipping(p, QStringLiteral("period window"));
    shot(p, QStringLiteral("period-may-2015"));
    check(QStringLiteral("period"));
  });
  if (substations) {
    substationWalk();
  } else if (corona) {
    // The third row's voltage is below 70 kV: the calculation tells it and goes on.
    blockWalk(9, QStringLiteral("pk"), "Потери на корону", 1);
  } else if (lines) {
    blockWalk(10, QStringLiteral("ptuvl"), "Потери от утечки по изоляторам ВЛ");
    blockWalk(11, QStringLiteral("ptukl"), "Потери в изоляции кабельных линий");
    blockWalk(14, QStringLiteral("pg"), "Расход на плавку гололеда");
  } else {
    blockWalk(2, QStringLiteral("pbc"), "Потери в БСК и СТК");
    blockWalk(3, QStringLiteral("pit"), "Потери в ТТ, ТН, счетчиках, ОПН, РВ, УПВЧ и проводах ПС ");
    blockWalk(6, QStringLiteral("pshr"), "Потери в шунтирующих реакторах");
    blockWalk(5, QStringLiteral("ptr"), "Потери в токоограничивающих реакторах", 1);
    blockWalk(7, QStringLiteral("pirm"), "Потери в СК и генераторах в режиме СК");
  }
  add(QStringLiteral("\"Выход\""), [] { return mainWindow() && !modal(); }, [] {
    shotScreen(QStringLiteral("end"));
    velt::MainWindow* m = mainWindow();
    QMenuBar* bar = m->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(m->exitAction()).center());
  });

  gSince.start();
  gWaiting.start();
  QTimer::singleShot(1000, tick);
  const int rc = velt::runDesktop(session, ui, [](velt::Session& s, QWidget* parent, const velt::BlockDefinition& def) {
    velt::BlockScreen screen(s, def, parent);
    screen.exec();
  });
  say(QStringLiteral("the program ended with %1; %2 step(s) left; %3 failure(s)")
          .arg(rc).arg(gSteps.size()).arg(gFailures));
  return gFailures + static_cast<int>(gSteps.size()) + (rc != 0 ? 1 : 0);
}
