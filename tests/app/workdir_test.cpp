/*
 * Checks how the working folder is settled. A path passed in is accepted only when it is an
 * existing directory; without a path the folder velt-st under XDG_DATA_HOME is used and created
 * together with its missing parents. A refusal comes back as text beside the folder, so the tests
 * compare both.
 */
#include "app/workdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support.h"

namespace velt {
namespace {

// Points XDG_DATA_HOME at a folder for one test and puts the old value back afterwards.
class DataHome {
 public:
  explicit DataHome(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHome() {
    if (old_)
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

 private:
  // Empty means the variable was not set, and the destructor then unsets it; one set to an empty
  // string is held as a value and restored as such.
  std::optional<std::string> old_;
};

TEST(WorkFolderTest, AGivenFolderIsUsedOnlyWhenItExists) {
  test::TempDir dir;
  const WorkFolder there = resolveWorkFolder(dir.path());
  EXPECT_TRUE(there.usable()) << there.refusal;
  EXPECT_EQ(there.dir, dir.path());

  const WorkFolder missing = resolveWorkFolder(dir / "нет такой");
  EXPECT_FALSE(missing.usable());
  EXPECT_EQ(missing.refusal, "no such folder: " + (dir / "нет такой").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "нет такой")) << "a given folder is never made";

  test::writeFile(dir / "file", "x");
  EXPECT_FALSE(resolveWorkFolder(dir / "file").usable()) << "a file is not a folder";
}

TEST(WorkFolderTest, TheDefaultFolderIsMadeWhenMissingAndRefusedWhenItCannotBe) {
  test::TempDir dir;
  {
    DataHome home(dir / "data" / "home");
    const WorkFolder made = resolveWorkFolder(std::nullopt);
    EXPECT_TRUE(made.usable()) << made.refusal;
    EXPECT_EQ(made.dir, dir / "data" / "home" / "velt-st");
    EXPECT_TRUE(std::filesystem::is_directory(made.dir));
  }
  {
    test::writeFile(dir / "plain", "x");
    // XDG_DATA_HOME names a plain file here, so no directory can be created beneath it, whatever
    // rights the user has.
    DataHome home(dir / "plain");
    const WorkFolder refused = resolveWorkFolder(std::nullopt);
    EXPECT_FALSE(refused.usable());
    EXPECT_EQ(refused.refusal, "cannot create the folder " + (dir / "plain" / "velt-st").string());
  }
}

}  // namespace
}  // namespace velt
