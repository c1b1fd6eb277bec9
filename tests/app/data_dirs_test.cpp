#include "platform/data_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

TEST(DataDirsTest, AnInstallationUsesTheShareFolderBesideItsBinFolder) {
  test::TempDir dir;
  const fs::path prefix = dir / "opt" / pathFromUtf8("ВЕЛТ");
#ifdef _WIN32
  // On Windows the data stand in the folder "data" beside the program.
  const fs::path bin = prefix, data = prefix / "data";
#else
  const fs::path bin = prefix / "bin", data = prefix / "share" / "velt-st";
#endif
  fs::create_directories(bin);
  fs::create_directories(data / "reports");

  const DataDirs d = findDataDirs(bin);
  EXPECT_TRUE(d.installed);
  EXPECT_EQ(d.data, data);
  EXPECT_EQ(d.reports, data / "reports");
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
