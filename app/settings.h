// The installation's one setting, the organisation name printed in report and workbook
// headings. It lives in a small text file beside the tables so that a folder of tables carries
// its own heading: "velt.ini", UTF-8, lines of key=value, the key being ao_energo.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velt {

inline constexpr std::string_view kSettingsFile = "velt.ini";
inline constexpr std::string_view kOrgNameKey = "ao_energo";

std::filesystem::path settingsPath(const std::filesystem::path& dir);

// The organisation name; empty when the file or the key is missing. Throws std::runtime_error
// when the file exists but cannot be read.
std::string readOrgName(const std::filesystem::path& dir);

// Stores the name, keeping the file's other lines. The name is one line of text: a line break in
// it is refused with std::invalid_argument. The file is replaced atomically.
void writeOrgName(const std::filesystem::path& dir, std::string_view name);

// Replaces the file whole by the bytes: written under a temporary name of its own beside it
// (".<name>.<suffix>", or "<name>.<suffix>" for a name that begins with a dot), synced and
// renamed over it. Throws std::runtime_error with `failure` as its text when that fails; the old
// file then stays as it was.
void replaceFileWhole(const std::filesystem::path& file, std::string_view bytes, const std::string& failure);

}  // namespace velt
