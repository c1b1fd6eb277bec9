// What the user sees of the screens of blocks 2, 3 and 6 when they open, on the offscreen platform:
// every column in view with its heading readable, drop-down values not hidden behind the
// arrow, captions that fit their buttons, and loading controls that appear without moving
// anything.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <string>

#include "blocks/substation/pbc.h"
#include "blocks/substation/pit.h"
#include "blocks/substation/pshr.h"
#include "desktop/framework/block_model_screen.h"
#include "screens/block_screen_driver.h"
#include "session_fixture.h"

namespace velt {
namespace {

// The room a heading asks for, which the header keeps to itself.
struct HeaderSizes : QHeaderView {
  using QHeaderView::sectionSizeFromContents;
};
int headingNeeds(QHeaderView* h, int section) {
  return (h->*&HeaderSizes::sectionSizeFromContents)(section).width();
}

class BlockScreenLayoutTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().k_pes = 2;
  }
};

TEST_F(BlockScreenLayoutTest, EveryColumnIsInViewWithItsHeadingAndNoCaptionIsCut) {
  for (const BlockDefinition* def : {&pbcBlock(), &pitBlock(), &pshrBlock()}) {
    SCOPED_TRACE(def->name);
    // A name as long as its field, and in the drop-downs the longest value of their lists.
    append(def->name, {{"nom", 2.0}, {"names", std::string("Усть-Илимская-2")}});
    auto w = test::openScreen(s, *def);
    QTableView* grid = w->grid();
    QHeaderView* header = grid->horizontalHeader();

    EXPECT_LE(header->length(), grid->viewport()->width());
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < w->model()->columnCount(); ++c) {
      const GridColumn& col = w->model()->column(c);
      SCOPED_TRACE(col.header);
      EXPECT_LE(headingNeeds(header, c), header->sectionSize(c));
      if (col.control == Control::Text) continue;
      auto* box = test::editorOf<QComboBox>(*w, 0, c);
      ASSERT_NE(box, nullptr);
      std::string longest;
      for (const std::string& item : col.items)
        if (QString::fromStdString(item).size() > QString::fromStdString(longest).size()) longest = item;
      box->setEditText(QString::fromStdString(longest));
      EXPECT_GE(box->width(), box->sizeHint().width());
      emit grid->itemDelegate()->closeEditor(box, QAbstractItemDelegate::RevertModelCache);
      QApplication::processEvents();
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
      if (!b->isVisible() || b->text().isEmpty()) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
  }
}

TEST_F(BlockScreenLayoutTest, LoadingControlsAppearInTheirPlaceWithTheFocusAndLeaveItToTheRows) {
  auto w = test::openScreen(s, pshrBlock());
  const QSize size = w->size();
  const QRect gridPlace = w->grid()->geometry();
  const QRect showPlace = test::buttonOf(*w, "showLoading")->geometry();

  test::click(*w, "showLoading");
  auto* period = w->findChild<QComboBox*>("loadPeriod");
  ASSERT_NE(period, nullptr);
  EXPECT_TRUE(period->isVisible());
  EXPECT_EQ(w->size(), size);
  EXPECT_EQ(w->grid()->geometry(), gridPlace);
  EXPECT_EQ(test::buttonOf(*w, "showLoading")->geometry(), showPlace);
  EXPECT_EQ(QApplication::focusWidget(), period);

  // Nothing is archived: the message, and the focus back in the grid.
  test::click(*w, "replace");
  EXPECT_FALSE(period->isVisible());
  EXPECT_EQ(ui.count(test::FakeUi::Kind::Tell), 1u);
  EXPECT_EQ(w->size(), size);
  EXPECT_EQ(QApplication::focusWidget(), w->grid());
}

}  // namespace
}  // namespace velt
