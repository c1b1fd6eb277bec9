// Test-only tool: walks the transformer catalogue and the screens of blocks 12 and 8 under a real
// X server and saves pictures: the catalogue over the main window, a type added in group 10 kV,
// each block screen with a row's type list open, the check box ticked, the calculation's preview
// (the printer prompt is cancelled). Rows of enterprise 1 must be in ptdgr and ptsne.
//   velt_flow_auxiliaries WORKDIR OUTDIR
// Not part of the build; from the source folder, as one command line:
//   g++ -std=c++20 -fPIC -I. $(pkg-config --cflags Qt6Widgets Qt6PrintSupport libgsf-1)
//     tests/tools/flow_auxiliaries.cpp -o velt_flow_auxiliaries build/lib/libvelt_screens.a
//     build/lib/libvelt_gui.a build/lib/libvelt_core.a
//     $(pkg-config --libs Qt6Widgets Qt6PrintSupport libgsf-1)
//   xvfb-run -a -s "-screen 0 1280x900x24" sh -c "openbox & ./velt_flow_auxiliaries WORKDIR OUTDIR"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <deque>
#include <functional>
#include <iostream>

#include "desktop/desktop_ui_window.h"
#include "desktop/desktop_window.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "desktop/blocks/kat_tran_window.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"

namespace {
// Drives the desktop program from inside its own event loop and saves numbered pictures on the
// way. Steps are queued before the loop starts; each has a readiness test and an action, and a
// repeating timer runs at most one step per tick, in queue order. An action may open a window that
// runs its own loop, so later steps can run while an earlier one has not yet returned. Steps find
// their windows anew among the visible or modal widgets rather than keep pointers between ticks.
QString gOut;
int gShot = 0;
struct Step { QString name; std::function<bool()> ready; std::function<void()> act; };
std::deque<Step> gSteps;
// The flush at each line matters: a stuck run ends through _exit, which writes out no buffers.
void say(const QString& s) { std::cout << s.toStdString() << std::endl; }
// With a null widget the whole primary screen is taken, popups and neighbouring windows included;
// otherwise just that widget. The counter is padded to two digits, so the first picture is
// 01-start.png and files sort in the order taken.
void shot(QWidget* w, const QString& what) {
  const QString f = QDir(gOut).filePath(QStringLiteral("%1-%2.png").arg(++gShot, 2, 10, QLatin1Char('0')).arg(what));
  if (w) w->grab().save(f); else QGuiApplication::primaryScreen()->grabWindow(0).save(f);
  say("picture " + f);
}
void add(QString n, std::function<bool()> r, std::function<void()> a) { gSteps.push_back({n, r, a}); }
int gWait = 0;
// The next tick is armed before anything else, because an action that opens a modal window returns
// only when it closes, and the steps that close it must come from ticks inside its loop. A step
// that is not ready stays at the front; the 61st failed test in a row, about 24 seconds at 400 ms,
// ends the run with status 3.
void tick() {
  QTimer::singleShot(400, tick);
  if (gSteps.empty()) return;
  Step& s = gSteps.front();
  if (s.ready && !s.ready()) { if (++gWait > 60) { say("STUCK at " + s.name); shot(nullptr, "stuck"); _exit(3);} return; }
  gWait = 0;
  // Copied and popped before it runs: a nested tick may pop further steps while this action is
  // still on the stack.
  Step st = s; gSteps.pop_front();
  say("step: " + st.name);
  st.act();
}
template <class T> T* top() {
  for (QWidget* w : QApplication::topLevelWidgets()) if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}
// Null both when no modal widget is active and when the active one is of another type, so it
// serves as a readiness test.
template <class T> T* modalOf() { return qobject_cast<T*>(QApplication::activeModalWidget()); }

// Only queues steps, so the lambdas hold their own copies of the arguments. Opening the editor,
// its popup and the picture are separate steps, which gives the event loop time to paint between
// them.
void blockWalk(int number, const QString& b) {
  add("open block " + b, [] { return top<velt::MainWindow>() && !QApplication::activeModalWidget(); }, [number] {
    top<velt::MainWindow>()->blockButton(number)->click();
  });
  add("screen " + b, [] { return top<velt::BlockScreen>() != nullptr; }, [b] {
    shot(nullptr, b + "-screen-desktop");
    shot(top<velt::BlockScreen>(), b + "-screen");
  });
  add("type list " + b, [] { return true; }, [b] {
    velt::BlockScreen* s = top<velt::BlockScreen>();
    const QModelIndex i = s->model()->index(0, 3);
    s->grid()->setCurrentIndex(i);
    s->grid()->edit(i);
  });
  add("type list open " + b, [] { return true; }, [b] {
    velt::BlockScreen* s = top<velt::BlockScreen>();
    if (auto* box = s->grid()->findChild<QComboBox*>()) box->showPopup();
  });
  add("type list shot " + b, [] { return true; }, [b] {
    shot(nullptr, b + "-type-list");
    velt::BlockScreen* s = top<velt::BlockScreen>();
    if (auto* box = s->grid()->findChild<QComboBox*>()) box->hidePopup();
    s->grid()->setFocus();
  });
  add("tick and compute " + b, [] { return true; }, [b] {
    velt::BlockScreen* s = top<velt::BlockScreen>();
    s->findChild<QCheckBox*>("workbook")->setChecked(true);
    shot(s, b + "-ticked");
    // Queued, so this step returns before the calculation and its modal preview begin.
    QTimer::singleShot(0, s->findChild<QPushButton*>("calculate"), &QPushButton::click);
  });
  add("preview " + b, [] { return modalOf<QPrintPreviewDialog>() != nullptr; }, [b] {
    shot(modalOf<QPrintPreviewDialog>(), b + "-preview");
    modalOf<QPrintPreviewDialog>()->reject();
  });
  add("printer " + b, [] { return modalOf<QPrintDialog>() != nullptr; }, [b] {
    modalOf<QPrintDialog>()->reject();
  });
  // Ready once the block screen is itself the active modal widget again, after the preview and the
  // printer prompt have gone.
  add("close " + b, [] { return modalOf<velt::BlockScreen>() != nullptr; }, [b] {
    shot(top<velt::BlockScreen>(), b + "-after");
    top<velt::BlockScreen>()->reject();
  });
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gOut = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(gOut);
  velt::applyDesktopLook(app);
  velt::DesktopUi ui;
  // No queued step answers a message box, so the hook replies Ok and prints the text instead.
  ui.setBoxHook([](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
    say("box: " + box.text());
    return QMessageBox::Ok;
  });
  velt::Session session(argv[1], ui);
  add("start", [] { return top<velt::MainWindow>() != nullptr; }, [] { shot(nullptr, "start"); });
  add("open catalogue", [] { return true; }, [] { top<velt::MainWindow>()->catalogueAction()->trigger(); });
  add("catalogue", [] { return top<velt::CatalogueWindow>() != nullptr; }, [] {
    say(QString("menu item enabled: %1").arg(top<velt::MainWindow>()->catalogueAction()->isEnabled()));
    shot(nullptr, "catalogue-desktop");
    shot(top<velt::CatalogueWindow>(), "catalogue-6kV");
  });
  add("group 10 kV and add", [] { return true; }, [] {
    velt::CatalogueWindow* w = top<velt::CatalogueWindow>();
    w->groupList()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
    // emitted by hand.
    emit w->groupList()->activated(1);
    w->findChild<QPushButton*>("add")->click();
    const QModelIndex i = w->grid()->currentIndex();
    w->model()->setData(w->model()->index(i.row(), 0), QStringLiteral("ТМГ-40/10"), Qt::EditRole);
    w->model()->setData(w->model()->index(i.row(), 1), QStringLiteral("40"), Qt::EditRole);
    w->model()->setData(w->model()->index(i.row(), 4), QStringLiteral("0,15"), Qt::EditRole);
    w->model()->setData(w->model()->index(i.row(), 2), QStringLiteral("55"), Qt::EditRole);
    shot(w, "catalogue-10kV-added");
    w->close();
  });
  blockWalk(12, "ptdgr");
  blockWalk(8, "ptsne");
  add("exit", [] { return top<velt::MainWindow>() && !QApplication::activeModalWidget(); }, [] {
    shot(nullptr, "end");
    top<velt::MainWindow>()->cleanup();
  });
  // The timer fires only once runDesktop has the event loop going, by which time the queue is
  // complete.
  QTimer::singleShot(1500, tick);
  return velt::runDesktop(session, ui, [](velt::Session& s, QWidget* parent, const velt::BlockDefinition& def) {
    velt::BlockScreen screen(s, def, parent);
    screen.exec();
  });
}
