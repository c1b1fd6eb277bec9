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

}  // namespace velt
