// The desktop preview run with hooks in place of the people who press its buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>

#include <string>
#include <vector>

#include "desktop/report/report_preview.h"
#include "test_support.h"

namespace velt::report {
namespace {

// Calls previewAndPrint with a small report while hooks stand in for the running of its dialogs,
// then checks what the dialogs held and which PDF files came out. A hook returns a dialog code:
// Rejected from the preview leads on to the printer prompt, Accepted ends the run there. The hooks
// are set for the whole program and capture the test's locals by reference, so they must be in
// place before the call and gone before the next test. Printed files land in the fixture's
// temporary directory, and pdftotext, which has to be installed, reads them back.
std::string pdfText(const std::filesystem::path& pdf) {
  auto r = test::run("pdftotext -layout " + test::quote(pdf) + " -");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

// The 120 numbered paragraphs push the text past one page, which the page count check relies on.
// The first and last sentences are searched for in the PDF; finding the last one shows that the
// printing ran to the end.
ReportDocument twoPageReport() {
  std::string html = "<html><head><meta charset=\"utf-8\"><title>Проба</title></head><body>"
                     "<p>Потери электроэнергии в БСК и СТК</p>";
  for (int i = 1; i <= 120; ++i) html += "<p>Строка " + std::to_string(i) + "</p>";
  html += "<p>Конец отчета</p></body></html>";
  return {"rep_test", "Проба", html};
}

class PreviewTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a hook that refers to a finished test's locals is not left
  // for the next test to call.
  void TearDown() override { setPreviewHooks({}); }
  test::TempDir dir;
};

TEST_F(PreviewTest, PreviewShowsThePagesThenThePrinterPromptPrintsTheReport) {
  std::vector<std::string> order;
  int pages = 0;
  QString title;
  PreviewHooks h;
  h.runPreview = [&](QPrintPreviewDialog& d) {
    order.push_back("preview");
    title = d.windowTitle();
    auto* w = d.findChild<QPrintPreviewWidget*>();
    // ASSERT_NE would not compile here: it returns without a value, and the hook returns int.
    // Hence EXPECT with an if behind it.
    EXPECT_NE(w, nullptr);
    if (w != nullptr) {
      // The dialog is not executed, so nothing has laid out the pages yet; without this call
      // pageCount() would be 0.
      w->updatePreview();
      pages = w->pageCount();
    }
    return int(QDialog::Rejected);  // closed with the window's close button
  };
  const auto printed = dir / "printed.pdf";
  h.runPrintPrompt = [&](QPrintDialog& d) {
    order.push_back("prompt");
    // The chosen "printer" is a PDF file, which an independent reader can check.
    d.printer()->setOutputFormat(QPrinter::PdfFormat);
    // Set on the dialog's own printer, so that what is printed after Accepted goes to this file.
    d.printer()->setOutputFileName(QString::fromStdString(printed.string()));
    return int(QDialog::Accepted);
  };
  setPreviewHooks(h);

  previewAndPrint(nullptr, twoPageReport());

  EXPECT_EQ(order, (std::vector<std::string>{"preview", "prompt"}));
  EXPECT_GE(pages, 2);
  EXPECT_EQ(title.toStdString(), "Проба");
  ASSERT_TRUE(std::filesystem::exists(printed));
  const std::string text = pdfText(printed);
  EXPECT_NE(text.find("Потери электроэнергии в БСК и СТК"), std::string::npos) << text;
  EXPECT_NE(text.find("Конец отчета"), std::string::npos) << text;
}

TEST_F(PreviewTest, EveryButtonOfThePreviewIsWithinReachOfTheKeyboard) {
  PreviewHooks h;
  h.runPreview = [&](QPrintPreviewDialog& d) {
    // Ctrl+S saves as PDF, Ctrl+P prints.
    auto* save = d.findChild<QAction*>(QString::fromLatin1(kSavePdfAction));
    EXPECT_NE(save, nullptr);
    if (save) {
      EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }
    auto* print = d.findChild<QAction*>(QStringLiteral("printAction"));
    EXPECT_NE(print, nullptr);
    if (print) {
      EXPECT_EQ(print->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    }
    // Tab reaches every button of the tool bar, the save button included.
    int buttons = 0;
    for (QToolButton* b : d.findChildren<QToolBar*>().value(0)->findChildren<QToolButton*>()) {
      // Qt's extension button only unfolds what a narrow tool bar has no room for; it is no
      // command of the preview.
      if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) continue;
      ++buttons;
      EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << b->toolTip().toStdString();
    }
    // Keeps the loop above from passing on a tool bar with hardly any buttons.
    EXPECT_GT(buttons, 10);
    return int(QDialog::Accepted);
  };
  setPreviewHooks(h);
  previewAndPrint(nullptr, twoPageReport());
}

TEST_F(PreviewTest, CancelledPromptPrintsNothingAndPrintingFromThePreviewIsNotPromptedAgain) {
  int prompts = 0;
  // Captured by reference, so changing it below alters what the preview returns without setting
  // the hooks again.
  int previewResult = QDialog::Rejected;
  PreviewHooks h;
  h.runPreview = [&](QPrintPreviewDialog&) { return previewResult; };
  h.runPrintPrompt = [&](QPrintDialog& d) {
    ++prompts;
    d.printer()->setOutputFormat(QPrinter::PdfFormat);
    // The file is named although the prompt is refused: printing in spite of the refusal would
    // leave it behind to be found.
    d.printer()->setOutputFileName(QString::fromStdString((dir / "cancelled.pdf").string()));
    return int(QDialog::Rejected);
  };
  setPreviewHooks(h);

  previewAndPrint(nullptr, twoPageReport());
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.pdf"));

  previewResult = QDialog::Accepted;  // printed with the preview's own button
  previewAndPrint(nullptr, twoPageReport());
  EXPECT_EQ(prompts, 1);
}

TEST_F(PreviewTest, SaveActionWritesThePdfChosenInTheFileDialog) {
  QString suggested;
  PreviewHooks h;
  h.askPdfFile = [&](QWidget*, const QString& s) {
    suggested = s;
    return QString::fromStdString((dir / "saved").string());  // no suffix: .pdf is added
  };
  bool found = false;
  h.runPreview = [&](QPrintPreviewDialog& d) {
    auto* save = d.findChild<QAction*>(kSavePdfAction);
    found = save != nullptr;
    if (save != nullptr) {
      EXPECT_EQ(save->text().toStdString(), "Сохранить в PDF...");
      save->trigger();
    }
    // Accepted keeps the printer prompt, which has no hook here, from following.
    return int(QDialog::Accepted);
  };
  setPreviewHooks(h);

  previewAndPrint(nullptr, twoPageReport());

  ASSERT_TRUE(found);
  EXPECT_TRUE(suggested.endsWith("rep_test.pdf")) << suggested.toStdString();
  ASSERT_TRUE(std::filesystem::exists(dir / "saved.pdf"));
  EXPECT_NE(pdfText(dir / "saved.pdf").find("Конец отчета"), std::string::npos);
}

}  // namespace
}  // namespace velt::report
