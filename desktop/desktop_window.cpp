#include "desktop/desktop_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTranslator>

#include "desktop/desktop_ui_window.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "desktop/placement_window.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "desktop/blocks/sne_screen.h"
#include "desktop/totals/month_board_window.h"
#include "desktop/totals/summation_screen.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

bool hasCyrillic(const QString& family) {
  return QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic);
}

QFont programFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (!hasCyrillic(font.family())) {
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("PT Sans")}) {
      if (hasCyrillic(family)) {
        font.setFamily(family);
        break;
      }
    }
  }
  font.setBold(true);
  return font;
}

// A lightning bolt on a blue disc: the program's mark in the title bar and the task bar.
QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.drawEllipse(QRectF(2, 2, 60, 60));
    QPainterPath bolt;
    bolt.moveTo(36, 8);
    bolt.lineTo(16, 36);
    bolt.lineTo(30, 36);
    bolt.lineTo(24, 58);
    bolt.lineTo(48, 26);
    bolt.lineTo(34, 26);
    bolt.closeSubpath();
    p.setBrush(QColor(0xff, 0xd2, 0x1f));
    p.drawPath(bolt);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

void applyDesktopLook(QApplication& app) {
  app.setFont(programFont());
  app.setWindowIcon(programIcon());
  // Qt's own buttons and dialogs (OK and Cancel of the messages, the print preview, the printer
  // prompt) speak the program's language; without the translation they stay in English.
  auto* qtTexts = new QTranslator(&app);
  if (qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(qtTexts);
  else
    delete qtTexts;
}

int runDesktop(Session& session, DesktopUi& ui, BlockScreenOpener openScreen) {
  if (session.startup() != StartResult::Ready) {
    session.cleanup();
    return kDesktopExitStopped;
  }

  MainWindow::BlockOpener openBlock;
  MainWindow* windowPtr = nullptr;
  if (openScreen) {
    openBlock = [&session, &windowPtr, openScreen](const BlockDefinition& def) {
      openScreen(session, windowPtr, def);
    };
  }
  MainWindow window(session, std::move(openBlock));
  windowPtr = &window;
  installSubstationScreens(window, session);
  installSummationScreen(window, session);
  installMonthBoard(window, session);
  // A loop of its own rather than the application's: it ends exactly when the shutdown is
  // done, and nothing queued from this run can end a later one.
  QEventLoop loop;
  QObject::connect(&window, &MainWindow::finished, &loop, &QEventLoop::quit);
  // The error question can be answered Yes deep inside a modal screen; the shutdown then runs
  // as soon as the program is back in an event loop.
  QPointer<MainWindow> guard(&window);
  ui.setEndHandler([guard] {
    if (guard) QMetaObject::invokeMethod(guard.data(), &MainWindow::cleanup, Qt::QueuedConnection);
  });

  ui.setReportPlace([&session] {
    DesktopUi::ReportPlace place;
    place.folder = utf8FromPath(session.db().dir());
    if (!session.running()) return place;
    try {
      place.enterprise = enterpriseName(session);
      const CurrentPeriod p = currentPeriod(session);
      place.period = periodName(p.tper, p.y);
    } catch (const std::exception&) {
      // A report of a folder whose tables cannot be read still gets a name.
    }
    return place;
  });
  // Every named window comes back where the user left it.
  WindowPlaces places(session.db().dir());
  window.openPeriodWindow();
  window.show();
  if (PeriodWindow* period = window.periodWindow()) {
    // Beside the main window, fully on screen and on top of it, unless the user has put it
    // somewhere himself.
    if (!period->property("veltRestored").toBool()) placeBesideWhenShown(period, &window);
    period->raise();
  }

  if (!window.cleanedUp()) loop.exec();
  window.cleanup();
  ui.setEndHandler({});
  ui.setReportPlace({});
  return session.errors().endRequested() ? kDesktopExitStopped : kDesktopExitDone;
}

}  // namespace velt
