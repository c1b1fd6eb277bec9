// "Добавить ПС" cut at any of its file calls: after the next start-up the program and dbfread
// list the same records of sne, either without the new substation or with it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "fake_ui.h"
#include "fault_injection.h"
#include "store/file_io.h"
#include "test_support.h"
#include "store/file_sys.h"

namespace velt {
namespace {

namespace io = store::io;

// The nom1 of every visible record of sne as dbfread lists them.
std::string dbfreadNumbers(const std::filesystem::path& file) {
  const auto r = test::run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/dbf_interop.py dump-dbfread " +
                           test::quote(file));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string out;
  for (std::size_t at = r.out.find("nom1="); at != std::string::npos; at = r.out.find("nom1=", at + 1))
    out += r.out.substr(at + 5, r.out.find_first_of("|\n", at) - at - 5) + " ";
  return out;
}

std::string ourNumbers(store::Table& sne) {
  std::string out;
  for (std::size_t rec : sne.select()) out += std::to_string(std::lround(sne.number(rec, "nom1"))) + " ";
  return out;
}

TEST(SubstationAdd, CutAtAnyCallLeavesNoRecordThatOnlyOneReaderSees) {
  test::TempDir d;
  {
    test::FakeUi ui;
    Session s(d.path(), ui);
    ASSERT_EQ(s.startup(), StartResult::Ready);
    s.state().k_pes = 2;
    prov_sne(s);
    addSubstation(s, std::string("ПС Первая"));
  }
  const auto fixture = test::folderSnapshot(d.path());
  std::string before;
  {
    store::Table sne = store::Table::open(d / "sne.dbf");
    before = ourNumbers(sne);
  }
  std::size_t failed = 0;
  for (std::size_t n = 1; n < 500; ++n) {
    test::TempDir w;
    for (const auto& [name, bytes] : fixture) {
      if (name.back() == '/') std::filesystem::create_directories(w / name);
      else test::writeFile(w / name, bytes);
    }
    bool fired = false;
    {
      test::FakeUi ui;
      Session s(w.path(), ui);
      ASSERT_EQ(s.startup(), StartResult::Ready);
      s.state().k_pes = 2;
      // A disk that fails from the nth change on: the process goes no further than a kill would.
      io::FaultInjection::arm({n, io::kChangingOps, io::Fault::IoError, true});
      try {
        addSubstation(s, std::string("ПС Новая"));
      } catch (const std::exception& e) {
        ++failed;
        EXPECT_NE(std::string(e.what()).find(io::sys::reason(io::sys::codeOf(io::Fault::IoError))), std::string::npos) << e.what();
      }
      fired = io::FaultInjection::fired();
      io::FaultInjection::disarm();
    }
    test::startUpRecovery(w.path());
    store::Table sne = store::Table::open(w / "sne.dbf");
    const std::string ours = ourNumbers(sne);
    sne.close();
    EXPECT_EQ(dbfreadNumbers(w / "sne.dbf"), ours) << "call " << n;
    // The records before, and at most the new substation after them.
    EXPECT_EQ(ours.rfind(before, 0), 0u) << "call " << n << ": " << ours;
    EXPECT_LE(std::count(ours.begin(), ours.end(), ' '), std::count(before.begin(), before.end(), ' ') + 1);
    if (!fired) break;
  }
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace velt
