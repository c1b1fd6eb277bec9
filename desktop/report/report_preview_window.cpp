#include "desktop/report/report_preview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QString>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <exception>
#include <string>
#include <utility>

#include "platform/report/report_file.h"
#include "store/utf8_path.h"

namespace velt::report {

namespace {

PreviewHooks& hooks() {
  static PreviewHooks h;
  return h;
}

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString askPdfFile(QWidget* parent, const QString& suggested) {
  if (hooks().askPdfFile) return hooks().askPdfFile(parent, suggested);
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить в PDF"), suggested,
                                      QStringLiteral("PDF (*.pdf)"));
}

void savePdf(QWidget* parent, const ReportDocument& report, const QString& suggested) {
  QString file = askPdfFile(parent, suggested.isEmpty()
                                        ? QDir::home().filePath(qs(report.name) + ".pdf")
                                        : suggested);
  if (file.isEmpty()) return;
  if (QFileInfo(file).suffix().isEmpty()) file += ".pdf";
  try {
    writeReportFile(report, pathFromUtf8(file.toStdString()));
  } catch (const std::exception& e) {
    QMessageBox::warning(parent, QStringLiteral("Ошибка"), QString::fromUtf8(e.what()));
  }
}

void addSaveAction(QPrintPreviewDialog& preview, const ReportDocument& report,
                   const QString& suggested) {
  auto* save = new QAction(QStringLiteral("Сохранить в PDF..."), &preview);
  save->setObjectName(kSavePdfAction);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save->setShortcutContext(Qt::WindowShortcut);
  save->setToolTip(QStringLiteral("Сохранить в PDF (Ctrl+S)"));
  QObject::connect(save, &QAction::triggered, &preview, [&preview, &report, suggested] { savePdf(&preview, report, suggested); });
  if (auto* bar = preview.findChild<QToolBar*>()) {
    bar->addSeparator();
    bar->addAction(save);
  } else {
    preview.addAction(save);
  }
}

// Every button of the preview within reach of the keyboard: the tool buttons take the focus by
// Tab (a tool bar keeps them out of it), Ctrl+P prints and Ctrl+S saves.
void keyboardReach(QPrintPreviewDialog& preview) {
  // Qt names the print action by its caption only, in the language of its translation.
  const QString printCaption = QCoreApplication::translate("QPrintPreviewDialog", "Print");
  for (QAction* a : preview.findChildren<QAction*>()) {
    if (a->objectName() == QLatin1String("printAction") || a->text() == printCaption) {
      a->setObjectName(QStringLiteral("printAction"));
      a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
      a->setShortcutContext(Qt::WindowShortcut);
      a->setToolTip(a->text().remove(QLatin1Char('&')) + QStringLiteral(" (Ctrl+P)"));
    }
  }
  for (QToolBar* bar : preview.findChildren<QToolBar*>()) {
    for (QToolButton* b : bar->findChildren<QToolButton*>()) {
      if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) continue;
      b->setFocusPolicy(Qt::TabFocus);
    }
  }
}

// Nearly the whole screen, centred on it, and the page as wide as the window: a whole portrait
// page in the height of a screen prints its figures too small to read, and the tables of the
// reports stand in the upper part of the page, which is what the user then sees first.
void fitToScreen(QPrintPreviewDialog& dialog, QWidget* parent) {
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QRect frame(0, 0, area.width() * 9 / 10, area.height() * 9 / 10);
  frame.moveCenter(area.center());
  dialog.setGeometry(frame);
  if (auto* fitWidth = dialog.findChild<QAction*>(QStringLiteral("fitWidthAction")))
    fitWidth->trigger();
}

}  // namespace

void setPreviewHooks(PreviewHooks h) { hooks() = std::move(h); }

void previewAndPrint(QWidget* parent, const ReportDocument& report, const QString& suggestedFile) {
  const auto doc = layoutReport(report);
  QPrinter printer(QPrinter::HighResolution);
  setupPage(printer);
  printer.setDocName(qs(report.title));
  // The printer prompt's "print to file" offers the same file as the save button.
  if (!suggestedFile.isEmpty()) printer.setOutputFileName(suggestedFile);

  int shown = QDialog::Rejected;
  {
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(qs(report.title));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter* p) { printReport(*doc, *p); });
    addSaveAction(preview, report, suggestedFile);
    keyboardReach(preview);
    fitToScreen(preview, parent);
    shown = hooks().runPreview ? hooks().runPreview(preview) : preview.exec();
  }
  // The preview's own print button accepts the dialog after its printer prompt has printed.
  if (shown == QDialog::Accepted) return;

  QPrintDialog prompt(&printer, parent);
  prompt.setWindowTitle(QStringLiteral("Печать"));
  const int chosen = hooks().runPrintPrompt ? hooks().runPrintPrompt(prompt) : prompt.exec();
  if (chosen == QDialog::Accepted) printReport(*doc, printer);
}

}  // namespace velt::report
