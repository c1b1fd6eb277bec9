// Kill campaign: runs each action of the writer and kills it at random instants, N kills per
// action, then prints per action how many kills there were and what the folder showed
// afterwards: load, archive writing, a calculation over 999 rows, an upgrade group, a pack, a
// month end of three enterprises with every block, its sheets and archives, the sum over
// substations with its archive, the totals of the archive with sum_per and Velt.xls (from the
// console, and from the viewer's "За период" with its list in tmp), a calculation with its
// sheet, and the other writing actions of block 4, block 8, the shares and the import of rows.
//
//   velt_kill_campaign [N] [SEED] [ACTION...]   (N = 200, SEED = 1, every action when none given)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/kill_campaign.h"

int main(int argc, char** argv) {
  using namespace velt::test::campaign;
  const int each = argc > 1 ? std::atoi(argv[1]) : 200;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  std::vector<std::string> actions(argv + std::min(argc, 3), argv + argc);
  if (actions.empty())
    actions = {"load", "archive", "calc", "upgrade", "pack", "monthend", "sumsne", "totals", "calcbook",
               "addsne", "delsne", "sneset", "calc13", "shares", "import", "wimport", "period"};
  std::string tmpl = (fs::temp_directory_path() / "velt-campaign-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const fs::path root = tmpl;
  std::mt19937 rng(seed);
  Counts all;
  std::printf("%-8s %9s %6s %6s %6s %10s %5s %6s %6s %6s %7s\n", "action", "time, ms", "kills", "before", "after",
              "unreadable", "lost", "mixed", "books", "missed", "unnamed");
  for (const std::string& name : actions) {
    Action action(VELT_TEST_WRITER, name, root / name);
    if (!action.ok()) {
      std::printf("%-8s could not be prepared\n", name.c_str());
      return 2;
    }
    Counts c;
    while (c.kills < each) action.killOnce(rng, c);
    std::printf("%-8s %9.0f %6d %6d %6d %10d %5d %6d %6d %6d %7d\n", name.c_str(), action.duration().count() * 1000,
                c.kills, c.before, c.after, c.unreadable, c.lost, c.mixed, c.mixedBooks, c.finished, c.unnamed);
    if (!c.firstMixed.empty()) std::printf("  first mixed folder: %s\n", c.firstMixed.c_str());
    all.kills += c.kills;
    all.before += c.before;
    all.after += c.after;
    all.unreadable += c.unreadable;
    all.lost += c.lost;
    all.mixed += c.mixed;
    all.mixedBooks += c.mixedBooks;
    all.finished += c.finished;
    all.unnamed += c.unnamed;
    std::fflush(stdout);
  }
  std::printf("%-8s %9s %6d %6d %6d %10d %5d %6d %6d %6d %7d\n", "all", "", all.kills, all.before, all.after,
              all.unreadable, all.lost, all.mixed, all.mixedBooks, all.finished, all.unnamed);
  fs::remove_all(root);
  return all.unreadable + all.lost + all.mixed + all.mixedBooks + all.unnamed == 0 ? 0 : 1;
}
