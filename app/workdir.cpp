/*
 * Settles on a working folder and turns a failed directory check into refusal text, which callers
 * test through usable().
 */
#include "app/workdir.h"

#include <system_error>

#include "platform/files.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

fs::path defaultWorkFolder() {
  if (const fs::path base = platform::userDataFolder(); !base.empty()) return base / "velt-st";
  // With no user data folder, the result depends on the process's current directory.
  return fs::current_path() / "velt-st";
}

WorkFolder resolveWorkFolder(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given) {
    if (!fs::is_directory(*given, ec)) return {*given, "no such folder: " + given->string()};
    return {*given, {}};
  }
  fs::path dir = defaultWorkFolder();
  // The error code is not read here; the directory test below decides, so an existing folder
  // passes too.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return {dir, "cannot create the folder " + utf8FromPath(dir)};
  return {dir, {}};
}

}  // namespace velt
