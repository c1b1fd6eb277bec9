// Test-only tool: runs the desktop program over a folder, saves pictures of its windows as PNG
// files and ends it, so that captions can be looked at without a person at the screen.
//   velt_screenshot WORKDIR OUTDIR
// Under a real X server (xvfb-run) screen.png shows the whole screen with the window frames.
// On a folder held by another copy only the screen with the message box is saved.
// It is not part of the build; from the source folder, with a build in build-desktop, as one
// command line:
//   g++ -std=c++20 -fPIC -I. $(pkg-config --cflags Qt6Widgets Qt6PrintSupport libgsf-1)
//     tests/tools/screenshot.cpp -o velt_screenshot build-desktop/lib/libvelt_screens.a
//     build-desktop/lib/libvelt_gui.a build-desktop/lib/libvelt_core.a
//     $(pkg-config --libs Qt6Widgets Qt6PrintSupport libgsf-1)
//   xvfb-run -a -s "-screen 0 1280x900x24" ./velt_screenshot WORKDIR OUTDIR
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "desktop/desktop_ui_window.h"
#include "desktop/desktop_window.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"

namespace {

void save(QWidget* w, const QString& dir, const QString& name) {
  if (!w) return;
  const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
  if (!w->grab().save(file)) std::cerr << "cannot save " << file.toStdString() << '\n';
}

void saveScreen(const QString& dir, const QString& name) {
  if (QScreen* s = QGuiApplication::primaryScreen())
    s->grabWindow(0).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

velt::MainWindow* mainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<velt::MainWindow*>(w); m && m->isVisible()) return m;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: velt_screenshot WORKDIR OUTDIR\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  velt::applyDesktopLook(app);
  velt::DesktopUi ui;
  velt::Session session(argv[1], ui);

  QTimer::singleShot(1500, [&] {
    saveScreen(out, QStringLiteral("screen"));
    velt::MainWindow* main = mainWindow();
    if (!main) {
      std::cerr << "no main window\n";
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
      return;
    }
    save(main, out, QStringLiteral("main"));
    save(main->periodWindow(), out, QStringLiteral("period"));

    // The substation group as block 4 will show it, to see that nothing in it is cut.
    main->substationControls()->show();
    QCoreApplication::processEvents();
    save(main, out, QStringLiteral("main-substations"));
    saveScreen(out, QStringLiteral("screen-substations"));
    main->substationControls()->hide();
    QCoreApplication::processEvents();
    main->adjustSize();

    for (QAction* pad : main->menuBar()->actions()) {
      if (QMenu* menu = pad->menu()) {
        menu->popup(main->mapToGlobal(main->menuBar()->actionGeometry(pad).bottomLeft()));
        QCoreApplication::processEvents();
        save(menu, out, QStringLiteral("menu-") + menu->title());
        menu->hide();
      }
    }
    main->openAbout();
    QTimer::singleShot(500, [&, main] {
      save(main->aboutWindow(), out, QStringLiteral("about"));
      saveScreen(out, QStringLiteral("screen-about"));
      main->openHelp();
      QTimer::singleShot(800, [&, main] {
        save(main->helpWindow(), out, QStringLiteral("help"));
        main->exitAction()->trigger();
      });
    });
  });
  return velt::runDesktop(session, ui, {});
}
