#include "app/workdir.h"

#include <cstdlib>

namespace velt {

std::filesystem::path defaultWorkFolder() {
  namespace fs = std::filesystem;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "velt-st";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "velt-st";
  return fs::current_path() / "velt-st";
}

}  // namespace velt
