/*
 * Turns an optional command-line folder into a checked one, reporting failure as refusal text.
 */
#include "app/workdir.h"

#include <cstdlib>
#include <system_error>

namespace velt {

namespace fs = std::filesystem;

fs::path defaultWorkFolder() {
  // A variable set but empty counts as unset; otherwise the path would become relative, just
  // "velt-st".
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "velt-st";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "velt-st";
  return fs::current_path() / "velt-st";
}

WorkFolder resolveWorkFolder(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given) {
    if (!fs::is_directory(*given, ec)) return {*given, "no such folder: " + given->string()};
    return {*given, {}};
  }
  fs::path dir = defaultWorkFolder();
  fs::create_directories(dir, ec);
  // The result of create_directories is not consulted: whether a folder stands there now decides.
  if (!fs::is_directory(dir, ec)) return {dir, "cannot create the folder " + dir.string()};
  return {dir, {}};
}

}  // namespace velt
