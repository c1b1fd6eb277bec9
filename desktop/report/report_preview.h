// The desktop's report preview: the pages of a report in a print preview (pages, zoom, an added
// "Сохранить в PDF..."), then, once the preview is closed, the printer prompt; printing prints
// the report.
#pragma once

#include <functional>

#include <QString>

#include "platform/ui.h"

class QPrintDialog;
class QPrintPreviewDialog;
class QWidget;

namespace velt::report {

// Previews the report over `parent` and then offers it to the printer. When the report was
// printed from the preview's own print button (which asks for the printer itself), the prompt
// is not offered a second time.
// `suggestedFile`, when given, is the file "Сохранить в PDF..." and the printer's "print to file"
// offer (the working folder and a name telling the report, the enterprise and the period).
void previewAndPrint(QWidget* parent, const ReportDocument& report,
                     const QString& suggestedFile = QString());

// How the dialogs are run. An empty member runs the real dialog modally; tests (which have no
// one to press the buttons) put functions here that look at the dialog and return its result.
struct PreviewHooks {
  std::function<int(QPrintPreviewDialog&)> runPreview;  // returns a QDialog::DialogCode
  std::function<int(QPrintDialog&)> runPrintPrompt;     // returns a QDialog::DialogCode
  // The file chosen for "Сохранить в PDF..."; empty when the user cancels.
  std::function<QString(QWidget* parent, const QString& suggested)> askPdfFile;
};

// Replaces the hooks (an empty PreviewHooks brings the real dialogs back).
void setPreviewHooks(PreviewHooks hooks);

// objectName of the added save action in the preview's tool bar.
inline constexpr const char* kSavePdfAction = "savePdf";

}  // namespace velt::report
