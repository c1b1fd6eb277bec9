#include "desktop/placement_window.h"
#include "store/utf8_path.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace velt {

namespace {

// Windows that have no close button of their own in the window but close with Escape.
bool closesWithEscape(const QString& name) {
  return name == QLatin1String("help") || name == QLatin1String("inform") ||
         name == QLatin1String("f_rasper");
}

// Windows whose place is kept: the program's own windows, which all carry a name. Qt's
// dialogs (files, printer, preview) have none and place themselves; a message box is centred
// on the window it speaks for, wherever that window stands now.
bool kept(const QWidget* w) {
  return w->isWindow() && !w->objectName().isEmpty() &&
         !w->objectName().startsWith(QLatin1String("qt_")) &&
         w->property("veltNoPlace").isNull() && !qobject_cast<const QMessageBox*>(w) &&
         !w->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// How far the window manager's frame reaches beyond the client on each side; nothing until the
// window is framed.
QMargins frameMargins(const QWidget* w) {
  const QRect frame = w->frameGeometry();
  const QRect client = w->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(),
          frame.right() - client.right(), frame.bottom() - client.bottom()};
}

QRect available(const QWidget* w, const QRect& frame) {
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = w->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// The window manager's frame is known only some time after the window is up: until then the
// restored window is checked again, and once it is known the frame is kept wholly on screen
// (the title bar above all).
void keepOnScreen(QWidget* w, int tries, int delayMs = 0) {
  QPointer<QWidget> shown(w);
  QTimer::singleShot(delayMs, w, [shown, tries] {
    if (!shown || !shown->isVisible()) return;
    const QRect frame = shown->frameGeometry();
    if (frame == shown->geometry()) {
      if (tries > 0) keepOnScreen(shown, tries - 1, 50);
      return;
    }
    const QRect fitted = fitOnScreen(frame, available(shown, frame));
    if (fitted.topLeft() != frame.topLeft()) shown->move(fitted.topLeft());
  });
}

}  // namespace

QRect restoredClient(const QRect& client, const QMargins& frame, const QRect& area) {
  const QRect outer = fitOnScreen(client.marginsAdded(frame), area);
  return outer.marginsRemoved(frame);
}

QRect fitOnScreen(const QRect& frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  QRect r = frame;
  r.setWidth(std::min(r.width(), area.width()));
  r.setHeight(std::min(r.height(), area.height()));
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
  return r;
}

WindowPlaces::WindowPlaces(const std::filesystem::path& dir, QObject* parent)
    : QObject(parent), file_(QString::fromStdString(utf8FromPath(dir / kPlacesFile))) {
  qApp->installEventFilter(this);
}

WindowPlaces::~WindowPlaces() {
  if (qApp) qApp->removeEventFilter(this);
}

bool WindowPlaces::has(const QString& name) const {
  QSettings s(file_, QSettings::IniFormat);
  return s.contains(name + QLatin1String("/size"));
}

void WindowPlaces::save(QWidget* w) {
  if (!kept(w)) return;
  QSettings s(file_, QSettings::IniFormat);
  s.beginGroup(w->objectName());
  // The client's rectangle and, apart from it, the frame around it: restoring puts the client
  // back where it was, so the frame's corner never stands in for the client's.
  const QRect client = w->geometry();
  const QMargins frame = frameMargins(w);
  s.setValue("client", client);
  s.setValue("frame", QVariantList{frame.left(), frame.top(), frame.right(), frame.bottom()});
  s.setValue("size", client.size());
  s.remove("pos");
  s.endGroup();
  s.sync();
}

bool WindowPlaces::restore(QWidget* w) {
  if (!kept(w) || !has(w->objectName())) return false;
  QSettings s(file_, QSettings::IniFormat);
  s.beginGroup(w->objectName());
  QRect client = s.value("client").toRect();
  QMargins frame;
  if (const QVariantList m = s.value("frame").toList(); m.size() == 4)
    frame = QMargins(m[0].toInt(), m[1].toInt(), m[2].toInt(), m[3].toInt());
  if (!client.isValid()) {
    // A place saved by an earlier version: its position was the frame's corner.
    client = QRect(s.value("pos").toPoint(), s.value("size").toSize());
  }
  s.endGroup();
  // Never smaller than the window needs for its controls.
  client.setSize(client.size().expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize()));
  client = restoredClient(client, frame, available(w, client.marginsAdded(frame)));
  // The client's geometry, not a move of the frame: the window manager then leaves the client
  // exactly there and draws its frame around it.
  w->setGeometry(client);
  w->setProperty("veltRestored", true);
  return true;
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* e) {
  if (!watched->isWidgetType()) return QObject::eventFilter(watched, e);
  auto* w = static_cast<QWidget*>(watched);
  switch (e->type()) {
    case QEvent::Show:
      if (kept(w) && !w->property("veltPlaced").toBool()) {
        w->setProperty("veltPlaced", true);
        if (restore(w)) keepOnScreen(w, 20);
      }
      break;
    case QEvent::Hide:
      if (kept(w) && w->property("veltPlaced").toBool()) save(w);
      break;
    case QEvent::KeyPress:
      // Enter presses the button that has the focus, as Space does (a tool button of the
      // preview too).
      if (auto* b = qobject_cast<QPushButton*>(w) ? static_cast<QAbstractButton*>(w)
                                                   : qobject_cast<QToolButton*>(w);
          b && b->hasFocus() && b->isEnabled() &&
          static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier &&
          (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
           static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter)) {
        b->click();
        return true;
      }
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
          static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
        QWidget* top = w->window();
        if (top && closesWithEscape(top->objectName()) && !qobject_cast<QDialog*>(top)) {
          top->close();
          return true;
        }
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, e);
}

void placeBeside(QWidget* w, const QWidget* anchor) {
  const QRect a = anchor->frameGeometry();
  const QRect own = w->frameGeometry();
  const QRect area = available(anchor, a);
  QRect right(QPoint(a.right() + 1 + 12, a.top()), own.size());
  QRect left(QPoint(a.left() - 12 - own.width(), a.top()), own.size());
  QRect chosen = right;
  if (!area.isEmpty() && !area.contains(right) && area.contains(left)) chosen = left;
  chosen = fitOnScreen(chosen, area);
  // Before the window manager has framed the window its frame is not known: the anchor's frame
  // tells how much room the title bar takes, so that it lands on screen.
  QPoint at = chosen.topLeft();
  if (own == w->geometry() && a != anchor->geometry())
    at += anchor->geometry().topLeft() - a.topLeft();
  w->move(at);
  w->raise();
}

namespace {

class BesidePlacer : public QObject {
 public:
  BesidePlacer(QWidget* w, QWidget* anchor) : QObject(anchor), w_(w), anchor_(anchor) {
    anchor->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == anchor_ && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Expose)) {
      anchor_->removeEventFilter(this);
      QPointer<QWidget> w = w_;
      QPointer<QWidget> anchor = anchor_;
      // After the event itself, when the window manager's move of the anchor has arrived.
      QMetaObject::invokeMethod(
          anchor_,
          [w, anchor] {
            if (w && anchor && w->isVisible()) placeBeside(w, anchor);
          },
          Qt::QueuedConnection);
      deleteLater();
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QPointer<QWidget> w_;
  QWidget* anchor_;
};

}  // namespace

void placeBesideWhenShown(QWidget* w, QWidget* anchor) {
  placeBeside(w, anchor);  // a first guess, kept where no window manager moves anything
  new BesidePlacer(w, anchor);
}

}  // namespace velt
