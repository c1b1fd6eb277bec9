// How the desktop preview opens: on the screen, over most of it, with the page as wide as the
// window so that the figures of the report can be read.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>

#include "desktop/report/report_preview.h"

namespace velt::report {
namespace {

TEST(PreviewWindowTest, OpensOverMostOfTheScreenWithThePageAsWideAsTheWindow) {
  QRect geometry;
  QRect area;
  int zoomMode = -1;
  bool fitWidthChecked = false;
  PreviewHooks h;
  h.runPreview = [&](QPrintPreviewDialog& d) {
    geometry = d.geometry();
    area = d.screen()->availableGeometry();
    if (auto* w = d.findChild<QPrintPreviewWidget*>()) zoomMode = w->zoomMode();
    if (auto* a = d.findChild<QAction*>(QStringLiteral("fitWidthAction"))) fitWidthChecked = a->isChecked();
    return int(QDialog::Rejected);
  };
  h.runPrintPrompt = [](QPrintDialog&) { return int(QDialog::Rejected); };
  setPreviewHooks(h);
  previewAndPrint(nullptr, {"rep_test", "Проба",
                            "<html><head><meta charset=\"utf-8\"></head><body><p>Строка</p></body></html>"});
  setPreviewHooks({});

  EXPECT_TRUE(area.contains(geometry)) << geometry.x() << "," << geometry.y() << " " << geometry.width()
                                       << "x" << geometry.height();
  EXPECT_GE(geometry.width(), area.width() * 3 / 4);
  EXPECT_GE(geometry.height(), area.height() * 3 / 4);
  EXPECT_EQ(zoomMode, QPrintPreviewWidget::FitToWidth);
  EXPECT_TRUE(fitWidthChecked);  // the tool bar shows the mode the page is in
}

}  // namespace
}  // namespace velt::report
