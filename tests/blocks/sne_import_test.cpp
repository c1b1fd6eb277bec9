// Adding the counters of a "sne.dbf" typed on another computer into the record of the
// auxiliaries screen: 3 + 4 = 7, nulls as 0, the first record of the enterprise whatever its
// substation, and the refused files.
#include "blocks/auxiliaries/sne_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blocks/auxiliaries/sne.h"
#include "blocks/block_fixture.h"
#include "store/catalogue.h"
#include "store/utf8_path.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

class SneImportTest : public test::BlockFixture {
 protected:
  // A fatal failure in the base SetUp returns from that function alone; the wrapper keeps prov_sne
  // from running on a fixture that is not ready.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BlockFixture::SetUp());
    prov_sne(s);
    // Drops what the preparation may have shown, so the tests count the messages of the import.
    ui.calls.clear();
  }
  store::Table& sne() { return table("sne"); }

  // A sne table of another computer: a record of enterprise 1, then two of enterprise 2 (a
  // substation first).
  fs::path otherSne(const std::string& file = "sne.dbf") {
    const fs::path d = dir / "other";
    fs::create_directories(d);
    store::Table t = store::Table::create(d / pathFromUtf8(file), store::findLayout("sne")->fields);
    const auto add = [&](double nom, double nom1, double n35, double spl) {
      t.append({{t.fieldIndex("nom"), nom}, {t.fieldIndex("nom1"), nom1},
                {t.fieldIndex("n35"), n35}, {t.fieldIndex("spl"), spl}});
    };
    add(1, 0, 100, 9);
    add(2, 5, 4, 1.25);
    add(2, 0, 50, 50);
    return d / pathFromUtf8(file);
  }
};

TEST_F(SneImportTest, CountersOfTheEnterprisesFirstRecordAreAdded) {
  const std::size_t rec = requireSneRecord(s, 0);
  sne().set(rec, "n35", 3.0);
  sne().set(rec, "spl", 0.5);
  sne().set(rec, "wo", store::Value{});  // an empty result of the record: Prov_Null writes 0
  const fs::path file = otherSne("SNE.DBF");
  ui.files = {file.string()};
  ASSERT_EQ(addSneCountersAsked(s, 0), ImportOutcome::Imported);
  EXPECT_EQ(ui.fileDialogs, std::vector<std::string>{"dbf|Имя файла:|Oткрыть"});
  EXPECT_EQ(sne().number(rec, "n35"), 7);
  EXPECT_EQ(sne().number(rec, "spl"), 1.75);
  EXPECT_EQ(sne().number(rec, "n110_10"), 0);
  EXPECT_FALSE(sne().isNull(rec, "n110_10"));
  EXPECT_EQ(sne().value(rec, "wo"), store::Value{0.0});
  EXPECT_TRUE(ui.calls.empty());
  // Twice: added twice.
  ASSERT_EQ(addSneCounters(s, 0, file), ImportOutcome::Imported);
  EXPECT_EQ(sne().number(rec, "n35"), 11);
}

TEST_F(SneImportTest, RefusedFilesChangeNothing) {
  // The contents are valid, so this file can be refused for its name alone.
  const fs::path wrong = otherSne("ptsne.dbf");
  fs::create_directories(dir / "bad");
  test::writeFile(dir / "bad" / "sne.dbf", "garbage");
  fs::create_directories(dir / "layout");
  store::Table::create(dir / "layout" / "sne.dbf", store::findLayout("pbc")->fields).close();
  const struct {
    const char* what;
    fs::path file;
    std::string message;
  } cases[] = {
      {"missing", dir / "none" / "sne.dbf", "Такой файл не существует"},
      {"another name", wrong, "Имя файла должно быть sne.dbf"},
      {"the folder's own table", dir / "sne.dbf", "Выбран файл "},
      {"not a table", dir / "bad" / "sne.dbf", "Файл "},
      {"another layout", dir / "layout" / "sne.dbf", "Файл "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, so a change is pinned to the file that caused it.
    const auto before = test::imageOf(sne());
    ui.calls.clear();
    EXPECT_EQ(addSneCounters(s, 0, c.file), ImportOutcome::Refused);
    ASSERT_EQ(ui.calls.size(), 1u);
    // Only the start of the message is fixed here; the whole text is printed on failure.
    EXPECT_EQ(ui.calls[0].text.rfind(c.message, 0), 0u) << ui.calls[0].text;
    EXPECT_EQ(ui.calls[0].title, "Ошибка");
    EXPECT_EQ(test::imageOf(sne()), before);
  }
}

}  // namespace
}  // namespace velt
