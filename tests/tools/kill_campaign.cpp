// Kill campaign: runs each action of the writer (load, archive writing, a calculation over 999
// rows, an upgrade group, a pack) and kills it at random instants, N kills in all, then prints
// per action how many kills there were and what the folder showed afterwards.
//
//   velt_kill_campaign [N] [SEED]      (N = 1000, SEED = 1 when not given)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tools/kill_campaign.h"

int main(int argc, char** argv) {
  using namespace velt::test::campaign;
  const int total = argc > 1 ? std::atoi(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  std::string tmpl = (fs::temp_directory_path() / "velt-campaign-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const fs::path root = tmpl;
  const char* actions[] = {"load", "archive", "calc", "upgrade", "pack"};
  std::mt19937 rng(seed);
  Counts all;
  std::printf("%-8s %9s %6s %6s %6s %10s %5s %6s %6s\n", "action", "time, ms", "kills", "before", "after",
              "unreadable", "lost", "mixed", "missed");
  for (int i = 0; i < 5; ++i) {
    Action action(VELT_TEST_WRITER, actions[i], root / actions[i]);
    if (!action.ok()) {
      std::printf("%-8s could not be prepared\n", actions[i]);
      return 2;
    }
    const int share = total / 5 + (i < total % 5 ? 1 : 0);
    Counts c;
    while (c.kills < share) action.killOnce(rng, c);
    std::printf("%-8s %9.0f %6d %6d %6d %10d %5d %6d %6d\n", actions[i], action.duration().count() * 1000, c.kills,
                c.before, c.after, c.unreadable, c.lost, c.mixed, c.finished);
    if (!c.firstMixed.empty()) std::printf("  first mixed folder: %s\n", c.firstMixed.c_str());
    if (c.unnamed) std::printf("  rollbacks not naming the action: %d\n", c.unnamed);
    all.kills += c.kills;
    all.before += c.before;
    all.after += c.after;
    all.unreadable += c.unreadable;
    all.lost += c.lost;
    all.mixed += c.mixed;
    all.finished += c.finished;
    std::fflush(stdout);
  }
  std::printf("%-8s %9s %6d %6d %6d %10d %5d %6d %6d\n", "all", "", all.kills, all.before, all.after,
              all.unreadable, all.lost, all.mixed, all.finished);
  fs::remove_all(root);
  return all.unreadable + all.lost + all.mixed == 0 ? 0 : 1;
}
