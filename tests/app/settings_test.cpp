/*
 * Checks that the organisation's name is kept as the ao_energo line of a settings file, beside
 * lines that must survive a rewrite.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"

namespace velt {
namespace {

TEST(SettingsTest, UnsetNameIsEmpty) {
  test::TempDir dir;
  // No settings file exists yet; below, one exists without the key.
  EXPECT_EQ(readOrgName(dir.path()), "");
  test::writeFile(settingsPath(dir.path()), "other=1\n");
  EXPECT_EQ(readOrgName(dir.path()), "");
}

TEST(SettingsTest, WrittenNameIsReadBackAndOtherLinesKept) {
  test::TempDir dir;
  test::writeFile(settingsPath(dir.path()), "# комментарий\r\nao_energo = Старое\r\nprinter=lp0\r\n");
  writeOrgName(dir.path(), "ПАО \"Энерго\" Северо-Запад");
  EXPECT_EQ(readOrgName(dir.path()), "ПАО \"Энерго\" Северо-Запад");
  // CRLF ends become LF, and the replaced line loses its spaces around the equals sign.
  EXPECT_EQ(test::readFile(settingsPath(dir.path())),
            "# комментарий\nao_energo=ПАО \"Энерго\" Северо-Запад\nprinter=lp0\n");

  writeOrgName(dir.path(), "");
  EXPECT_EQ(readOrgName(dir.path()), "");
}

TEST(SettingsTest, NameIsOneLine) {
  test::TempDir dir;
  writeOrgName(dir.path(), "Первое");
  // The text after a line break would become a line of its own in the file.
  EXPECT_THROW(writeOrgName(dir.path(), "две\nстроки"), std::invalid_argument);
  EXPECT_EQ(readOrgName(dir.path()), "Первое");
}

}  // namespace
}  // namespace velt
