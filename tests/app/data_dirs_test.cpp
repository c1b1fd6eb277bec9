#include "platform/data_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

TEST(DataDirsTest, AnInstallationUsesTheShareFolderBesideItsBinFolder) {
  test::TempDir dir;
  const fs::path prefix = dir / "opt" / "ВЕЛТ";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "velt-st" / "reports");

  const DataDirs d = findDataDirs(prefix / "bin");
  EXPECT_TRUE(d.installed);
  EXPECT_EQ(d.data, prefix / "share" / "velt-st");
  EXPECT_EQ(d.reports, prefix / "share" / "velt-st" / "reports");
}

TEST(DataDirsTest, WithoutAnInstalledFolderTheSourceTreeServes) {
  test::TempDir dir;
  fs::create_directories(dir / "bin");
  // A share/velt-st without reports/ is not an installation (a stray folder of that name).
  fs::create_directories(dir / "share" / "velt-st");

  const DataDirs d = findDataDirs(dir / "bin");
  EXPECT_FALSE(d.installed);
  EXPECT_TRUE(fs::is_regular_file(d.data / "kat_tran.txt")) << d.data;
  EXPECT_TRUE(fs::is_regular_file(d.reports / "rep_bc.mustache")) << d.reports;

  // The tests run from the build tree, which holds no share/velt-st: they read the sources.
  EXPECT_FALSE(dataDirs().installed) << dataDirs().data;
  EXPECT_EQ(dataDirs().data, d.data);
  EXPECT_FALSE(executableDir().empty());
}

}  // namespace
}  // namespace velt
