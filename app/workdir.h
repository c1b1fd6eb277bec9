// The working folder both front ends use when none is given: $XDG_DATA_HOME/velt-st, usually
// ~/.local/share/velt-st, so the console and the desktop work on one set of tables by default.
#pragma once

#include <filesystem>

namespace velt {

std::filesystem::path defaultWorkFolder();

}  // namespace velt
