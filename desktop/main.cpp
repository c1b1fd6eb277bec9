// velt: the desktop program. It reads the command line and runs the program over the working
// folder; everything else is in the application's library.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_ui_window.h"
#include "desktop/desktop_window.h"
#include "app/startup.h"
#include "app/workdir.h"
#include "desktop/framework/block_screen.h"
#include "platform/report/report_file.h"
#include "store/utf8_path.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: velt [--workdir DIR]\n"
    "       velt --version\n"
    "  --workdir DIR  the folder of tables to work on (it must exist)\n"
    "Without --workdir the folder is $XDG_DATA_HOME/velt-st (~/.local/share/velt-st).\n"
    "Exit codes: 0 the user ended the program; 1 the start-up ended (the folder is used by\n"
    "another copy, or an error ended it) or an error ended the run; 2 the command line was\n"
    "refused.\n";

int usage(std::string_view why) {
  std::cerr << "velt: " << why << '\n' << kUsage;
  return velt::kDesktopExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // --help must work without a display, so it is looked at before Qt needs one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "velt " << VELT_VERSION << '\n';
      return 0;
    }
  }

  QApplication app(argc, argv);  // takes Qt's own options (-platform, -display ...) out of argv
  // The desktop links the PDF layout; only the console loads it as a module.
  velt::report::setPdfFileWriter(&velt::report::writePdfFile);
  std::optional<fs::path> workdir;
  // Qt's own list of what remains, in Unicode (argv is in the ANSI code page on Windows).
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--workdir") {
      if (i + 1 >= args.size()) return usage("--workdir needs a folder");
      workdir = velt::pathFromUtf8(args[++i]);
    } else {
      return usage("unknown argument " + args[i]);
    }
  }

  // A folder named on the command line that is not there is the command line's fault; a
  // default folder that cannot be made ends the run.
  const velt::WorkFolder folder = velt::resolveWorkFolder(workdir);
  if (!folder.usable()) {
    if (workdir) return usage(folder.refusal);
    std::cerr << "velt: " << folder.refusal << '\n';
    return velt::kDesktopExitStopped;
  }
  const fs::path& dir = folder.dir;

  velt::applyDesktopLook(app);
  velt::DesktopUi ui;
  velt::Session session(dir, ui);
  // Every row-list block opens the common block screen, modal over the main window.
  const auto openScreen = [](velt::Session& s, QWidget* parent, const velt::BlockDefinition& def) {
    velt::BlockScreen screen(s, def, parent);
    screen.exec();
  };
  return velt::runDesktop(session, ui, openScreen);
}
