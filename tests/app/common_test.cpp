/*
 * Checks W_NPP, which numbers the rows of a table, and OPEN_DB, which packs a sparse one.
 * makeTable creates real .dbf files in a temporary folder from the catalogue's layouts, and the
 * tests read the records back after the call. OPEN_DB fails while another handle holds the file,
 * so a test that expects success must close its own handle first.
 */
#include "app/common.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_ui.h"
#include "store/catalogue.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;

store::Table makeTable(const test::TempDir& dir, const std::string& name) {
  return store::Table::create(dir / (name + ".dbf"), store::findLayout(name)->fields);
}

TEST(WNppTest, NumbersOnlyVisibleRowsOfTheEnterpriseInStoredOrder) {
  test::TempDir dir;
  store::Table t = makeTable(dir, "pbc");
  const std::vector<int> noms{2, 1, 1, 2, 1, 1};
  for (int n : noms) {
    const auto rec = t.appendBlank();
    t.set(rec, "nom", store::Value{double(n)});
    // Six rows can't be numbered up to 99, so a row that still holds 99 was not written.
    t.set(rec, "npp", store::Value{99.0});
  }
  // Rows 1, 2, 4 and 5 have nom 1; without row 2, rows 1, 4 and 5 get 1, 2 and 3.
  t.markDeleted(2);

  const auto first = W_NPP(t, enterpriseRows(1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 1u);
  const std::vector<double> want{99, 1, 99, 99, 2, 3};  // deleted row and nom 2 untouched
  for (std::size_t r = 0; r < want.size(); ++r) EXPECT_EQ(t.number(r, "npp"), want[r]) << r;

  EXPECT_FALSE(W_NPP(t, enterpriseRows(3)).has_value());
  W_NPP(t);  // no filter: every visible row
  const std::vector<double> all{1, 2, 99, 3, 4, 5};
  for (std::size_t r = 0; r < all.size(); ++r) EXPECT_EQ(t.number(r, "npp"), all[r]) << r;
}

TEST(OpenDbTest, PacksOnlyWhenLessThanHalfIsVisible) {
  struct Case {
    int all;
    int visible;
    bool packed;
  };
  // Packing needs visible * 2 < all: 4 of 10 packs, 5 of 10 does not, and an empty table is left
  // alone.
  const Case cases[] = {{10, 3, true}, {10, 5, false}, {10, 4, true}, {0, 0, false},
                        {1, 0, true},  {1, 1, false},  {3, 1, true},  {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.visible) + " of " + std::to_string(c.all));
    test::TempDir dir;
    {
      store::Table t = makeTable(dir, "ptr");
      for (int i = 0; i < c.all; ++i) {
        const auto rec = t.appendBlank();
        t.set(rec, "npp", store::Value{double(i)});
        if (i >= c.visible) t.markDeleted(rec);
      }
    }
    store::Database db(dir.path());
    FakeUi ui;
    EXPECT_EQ(OPEN_DB(db, ui, "ptr"), c.packed);
    EXPECT_FALSE(db.isOpen("ptr"));
    store::Table t = store::Table::open(db.file("ptr"));
    // size() includes records marked deleted and count() does not: 5 of 10 stays at 10 and 5,
    // while 3 of 10 becomes 3 and 3.
    EXPECT_EQ(t.size(), std::size_t(c.packed ? c.visible : c.all));
    EXPECT_EQ(t.count(), std::size_t(c.visible));
    if (c.packed) {
      ASSERT_EQ(ui.calls.size(), 1u);
      EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Notice);
      EXPECT_EQ(ui.calls[0].text, "Идет упаковка таблицы ptr");
      EXPECT_EQ(ui.calls[0].seconds, 0);
    } else {
      EXPECT_TRUE(ui.calls.empty());
    }
  }
}

TEST(OpenDbTest, MissingOrHeldTableFails) {
  test::TempDir dir;
  store::Database db(dir.path());
  FakeUi ui;
  EXPECT_THROW(OPEN_DB(db, ui, "pbc"), store::StoreError);
  // This handle lives to the end of the test, so the failure is now TableBusy, not a missing file.
  store::Table held = makeTable(dir, "pbc");
  EXPECT_THROW(OPEN_DB(db, ui, "pbc"), store::TableBusy);
}

}  // namespace
}  // namespace velt
