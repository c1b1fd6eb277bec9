// Child process of the crash-safety test: restructures and packs a table in a loop until it is
// killed. Prints "ready" once the first rewrite has started so the parent knows it runs.
#include <cstdio>
#include <string>

#include "store/table.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  using namespace velt::store;
  Table t = Table::open(argv[1]);
  std::puts("ready");
  std::fflush(stdout);
  for (int i = 0;; ++i) {
    switch (i % 3) {
      case 0: t.pack(); break;
      case 1: t.alterColumn("val", N("val", 14, 3)); break;
      case 2: t.alterColumn("val", N("val", 12, 2)); break;
    }
  }
}
