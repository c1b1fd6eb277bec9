// Windows keep their size and place: each window of the program that has a name (its object
// name) is put back where the user left it, between openings and between runs, and always fully
// on screen, even when the screen has become smaller since. Escape closes the small windows that
// have no button of their own for it (help, about, period), and Enter presses the focused button
// in every window.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <filesystem>

class QWidget;

namespace velt {

// The places live beside the tables, in a file of their own: the organisation's settings file is
// also written by the console, which must never find window sizes in it nor lose its line to a
// rewrite by the desktop.
inline constexpr const char* kPlacesFile = "velt-windows.ini";

// The frame `frame` moved (and, if it must, shrunk) so that it lies wholly inside `area`.
QRect fitOnScreen(const QRect& frame, const QRect& area);

// Where a window goes back to: the client rectangle as it was saved, kept inside `area` with the
// window manager's frame around it (`frame` is how far the frame reaches beyond the client on
// each side, as measured when the place was saved). The client, not the frame, is what is both
// saved and restored, so a window that is opened again lands on the very pixel it left.
QRect restoredClient(const QRect& client, const QMargins& frame, const QRect& area);

class WindowPlaces : public QObject {
  Q_OBJECT

 public:
  // Watches every window of the application; places are stored in `dir`/velt-windows.ini.
  explicit WindowPlaces(const std::filesystem::path& dir, QObject* parent = nullptr);
  ~WindowPlaces() override;

  // Whether a place was stored for the window of that name.
  bool has(const QString& name) const;
  void save(QWidget* w);
  // Puts the window where it was; false when no place is stored for it.
  bool restore(QWidget* w);

  QString file() const { return file_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QString file_;
};

// Puts `w` beside `anchor`, right of it where the screen has room, else left of it, fully on
// screen, and raises it so that the anchor does not cover it.
void placeBeside(QWidget* w, const QWidget* anchor);

// The same, done once the anchor is up on screen (its first activation or exposure): only then
// has the window manager placed it and are the frames of both windows known.
void placeBesideWhenShown(QWidget* w, QWidget* anchor);

}  // namespace velt
