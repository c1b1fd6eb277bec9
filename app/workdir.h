// The working folder both front ends use when none is given: $XDG_DATA_HOME/velt-st, usually
// ~/.local/share/velt-st (on Windows %APPDATA%\velt-st), so the console and the desktop work on one set of tables by default.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velt {

std::filesystem::path defaultWorkFolder();

// The folder a front end works on: the one given on its command line, which must exist, or the
// default one, made when it is missing. When the folder cannot be used, refusal says why ("no
// such folder: DIR" for a given one, "cannot create the folder DIR" for the default one).
struct WorkFolder {
  std::filesystem::path dir;
  std::string refusal;

  bool usable() const { return refusal.empty(); }
};

WorkFolder resolveWorkFolder(const std::optional<std::filesystem::path>& given);

}  // namespace velt
