#include "desktop/desktop_ui_window.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QSpacerItem>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/error_handler.h"
#include "platform/report/report.h"
#include "desktop/report/report_preview.h"

#include <QDir>

namespace velt {

QString displayText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  s.remove(QLatin1Char('\r'));
  return s;
}

namespace {

// The window the user is looking at, so that a box opens over it (and over a modal screen).
// A notice is never the parent: it goes before the box is shown and would take the box along.
QWidget* dialogParent() {
  const auto isNotice = [](const QWidget* w) {
    return w->objectName() == QLatin1String("notice");
  };
  if (QWidget* w = QApplication::activeModalWidget(); w && !isNotice(w)) return w;
  if (QWidget* w = QApplication::activeWindow(); w && !isNotice(w)) return w;
  return nullptr;
}

QWidget* anyVisibleWindow() {
  if (QWidget* w = dialogParent()) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow()) return w;
  return nullptr;
}

QMessageBox::Icon boxIcon(Icon icon) {
  switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Stop: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton boxButton(Answer a) {
  switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

// A box as wide as its title needs: the window manager cuts a title that is wider than the box
// ("Предупр…" over a short question).
void roomForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const int title = QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(box.windowTitle());
  // Room for the window manager's buttons and icon at the sides of the title.
  grid->addItem(new QSpacerItem(title + 140, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

// A small frameless window with the text. A waiting notice holds the program in a local event
// loop until its time runs out or the user presses a key or clicks; that key or click only
// dismisses the notice, it does not reach the window under it.
class NoticeWindow : public QFrame {
 public:
  NoticeWindow(const QString& text, bool waiting)
      : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             (waiting ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus)),
        waiting_(waiting) {
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (!waiting) setAttribute(Qt::WA_ShowWithoutActivating);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(14, 10, 14, 10);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    frame->addWidget(label);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xff, 0xff, 0xe1));
    setPalette(p);
    label->setMaximumWidth(560);
    adjustSize();
    placeOver(anyVisibleWindow());
    qApp->installEventFilter(this);
  }

  ~NoticeWindow() override {
    if (qApp) qApp->removeEventFilter(this);
    if (loop_) loop_->quit();
  }

  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  // Waits until the time is up or the user presses a key or clicks.
  void wait(double seconds) {
    QEventLoop loop;
    loop_ = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    timer.start(static_cast<int>(ms));
    raise();
    activateWindow();
    const QPointer<NoticeWindow> self(this);
    loop.exec();
    if (self) loop_ = nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!waiting_) {
          // The user has moved on; the notice goes, and the key or click does its work.
          QTimer::singleShot(0, this, &QWidget::close);
          return false;
        }
        if (loop_) loop_->quit();
        return true;
      case QEvent::ShortcutOverride:
        // Claiming the key keeps shortcuts (F1, menu keys) from acting while the notice waits:
        // the key then arrives as a key press and dismisses the notice.
        if (waiting_ && loop_) {
          e->accept();
          return true;
        }
        return false;
      case QEvent::KeyRelease:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
        return waiting_ && loop_ != nullptr;
      case QEvent::Close:
        // A window closed from the title bar while the notice waits would run its action in
        // the middle of the operation that is showing the notice.
        return waiting_ && loop_ != nullptr && watched != this && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->isWindow();
      default:
        return false;
    }
  }

 private:
  void placeOver(QWidget* over) {
    QRect area;
    if (over)
      area = over->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
      area = s->availableGeometry();
    if (area.isValid()) move(area.center() - rect().center());
  }

  bool waiting_;
  QEventLoop* loop_ = nullptr;
};

DesktopUi::DesktopUi() = default;

DesktopUi::~DesktopUi() { closeNotice(); }

QWidget* DesktopUi::noticeWindow() const { return notice_.data(); }

void DesktopUi::closeNotice() {
  if (notice_) {
    notice_->hide();
    delete notice_.data();
  }
}

QMessageBox::StandardButton DesktopUi::run(QMessageBox& box) {
  if (boxHook_) {
    if (auto answer = boxHook_(box)) return *answer;
  }
  box.exec();
  return box.standardButton(box.clickedButton());
}

Answer DesktopUi::ask(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
                      Answer def) {
  QMessageBox::StandardButtons set;
  QMessageBox::StandardButton escape = QMessageBox::NoButton;
  switch (buttons) {
    case Buttons::Ok:
      set = QMessageBox::Ok;
      escape = QMessageBox::Ok;
      break;
    case Buttons::OkCancel:
      set = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case Buttons::YesNo:
      set = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
  }
  closeNotice();
  QMessageBox box(boxIcon(icon), displayText(title), displayText(text), set, dialogParent());
  box.setObjectName(QStringLiteral("question"));
  roomForTitle(box);
  const QMessageBox::StandardButton defButton = boxButton(def);
  if (set.testFlag(defButton)) box.setDefaultButton(defButton);
  box.setEscapeButton(escape);
  Answer answer = Answer::Cancel;
  switch (run(box)) {
    case QMessageBox::Ok: answer = Answer::Ok; break;
    case QMessageBox::Cancel: answer = Answer::Cancel; break;
    case QMessageBox::Yes: answer = Answer::Yes; break;
    case QMessageBox::No: answer = Answer::No; break;
    default:
      // Closed by the window manager: the safe answer, the one Escape gives.
      switch (buttons) {
        case Buttons::Ok: answer = Answer::Ok; break;
        case Buttons::OkCancel: answer = Answer::Cancel; break;
        case Buttons::YesNo: answer = Answer::No; break;
      }
  }
  if (answer == Answer::Yes && text == kEndQuestion && endHandler_) endHandler_();
  return answer;
}

void DesktopUi::tell(std::string_view text, std::string_view title, Icon icon) {
  if (tellHook_ && tellHook_(text, title, icon)) return;
  closeNotice();
  QMessageBox box(boxIcon(icon), displayText(title), displayText(text), QMessageBox::Ok,
                  dialogParent());
  box.setObjectName(QStringLiteral("message"));
  roomForTitle(box);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  run(box);
}

void DesktopUi::notice(std::string_view text, double seconds) {
  closeNotice();
  const bool waiting = seconds > 0;
  auto* w = new NoticeWindow(displayText(text), waiting);
  notice_ = w;
  w->show();
  if (!waiting) {
    // The notice of packing must be seen before the packing itself keeps the program busy.
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return;
  }
  w->wait(seconds);
  closeNotice();
}

QString DesktopUi::suggestedReportFile(const ReportDocument& report) const {
  if (!reportPlace_) return {};
  const ReportPlace place = reportPlace_();
  const std::string name = report::reportFileName(report.title, place.enterprise, place.period);
  return QDir(QString::fromStdString(place.folder)).filePath(QString::fromStdString(name));
}

void DesktopUi::preview(const ReportDocument& report) {
  closeNotice();
  report::previewAndPrint(dialogParent(), report, suggestedReportFile(report));
}

}  // namespace velt

namespace velt {

std::optional<std::string> DesktopUi::chooseFile(std::string_view extension, std::string_view label,
                                                 std::string_view confirm) {
  closeNotice();
  QFileDialog dialog(dialogParent());
  // Qt's own dialog: the platform's native one would not take the program's captions.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString ext = QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
  dialog.setNameFilter(QStringLiteral("*.") + ext);
  dialog.setLabelText(QFileDialog::FileName,
                      QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  dialog.setLabelText(QFileDialog::Accept,
                      QString::fromUtf8(confirm.data(), static_cast<qsizetype>(confirm.size())));
  if (fileHook_) return fileHook_(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace velt
