// Paths from and to the UTF-8 text the program keeps everywhere else. A narrow string given to
// std::filesystem::path is taken in the system's narrow encoding, which on Windows is the ANSI
// code page, not UTF-8: every path made from text, and every path shown as text, goes through
// these two, so that Cyrillic folder and file names come out the same on both systems.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velt {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace velt
