// The test program's entry: screen tests need a QApplication, and without a display it runs on
// Qt's offscreen platform, so the same binary runs in CI and on a desktop.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/report/report_file.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The Windows build of Qt here has no offscreen platform; minimal draws nothing either, but
  // lays text out with the system's fonts once it is told to load them.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) _putenv_s("QT_QPA_PLATFORM", "minimal:enable_fonts");
#else
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  QApplication app(argc, argv);
  // The tests lay PDF reports out with the layout they link, as the desktop does; the console's
  // loading of the layout module is tested through velt-cli.
  velt::report::setPdfFileWriter(&velt::report::writePdfFile);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
