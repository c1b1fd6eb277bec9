// The desktop program as a whole: its look, the start-up with the windows, the event loop and
// the shutdown. desktop/main.cpp only reads the command line and calls runDesktop().
#pragma once

#include <functional>

class QApplication;
class QWidget;

namespace velt {

class DesktopUi;
class Session;
struct BlockDefinition;

// Exit codes of the desktop program.
inline constexpr int kDesktopExitDone = 0;      // the user ended the program
inline constexpr int kDesktopExitStopped = 1;   // the start-up ended, or an error ended the run
inline constexpr int kDesktopExitUsage = 2;     // the command line was refused

// The program's font (bold, a family that has Cyrillic letters), its icon, and Qt's own dialog
// texts in Russian.
void applyDesktopLook(QApplication& app);

// Shows the modal screen of a block over `parent`.
using BlockScreenOpener =
    std::function<void(Session& session, QWidget* parent, const BlockDefinition& def)>;

// Runs the start-up; when it is ready, opens the period window and the main window and runs the
// event loop until the shutdown. Returns the exit code. A folder held by another copy is told
// in a message box (by the start-up) and ends the program without touching the tables.
int runDesktop(Session& session, DesktopUi& ui, BlockScreenOpener openScreen);

}  // namespace velt
