#include "app/settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "store/file_io.h"
#include "platform/files.h"
#include "store/codepage.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

// True when the line sets the key; its trimmed value goes to `value`.
bool keyValue(std::string_view line, std::string_view key, std::string& value) {
  // Only the first '=' splits the line: "ao_energo = A=B" gives the value "A=B".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (store::trimBlanks(line.substr(0, eq)) != key) return false;
  value = std::string(store::trimBlanks(line.substr(eq + 1)));
  return true;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::string bytes;
  try {
    if (!store::io::exists(file)) return lines;
    bytes = store::io::readWhole(file);
  } catch (const store::io::IoError& e) {
    throw std::runtime_error("Не удается прочитать файл настроек " + utf8FromPath(file) + ": " + e.reason());
  }
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::filesystem::path settingsPath(const std::filesystem::path& dir) {
  return dir / pathFromUtf8(kSettingsFile);
}

std::string readOrgName(const std::filesystem::path& dir) {
  std::string value;
  for (const auto& line : readLines(settingsPath(dir))) {
    std::string v;
    if (keyValue(line, kOrgNameKey, v)) value = v;  // the last setting wins, as in editors
  }
  return value;
}

void writeOrgName(const std::filesystem::path& dir, std::string_view name) {
  if (name.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("Название организации должно быть одной строкой");
  const auto file = settingsPath(dir);
  std::vector<std::string> lines = readLines(file);
  const std::string entry = std::string(kOrgNameKey) + "=" + std::string(store::trimBlanks(name));
  bool replaced = false;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string v;
    if (keyValue(line, kOrgNameKey, v)) {
      if (!replaced) out.push_back(entry);
      replaced = true;
    } else {
      out.push_back(line);
    }
  }
  if (!replaced) out.push_back(entry);

  std::string bytes;
  for (const auto& line : out) bytes += line + '\n';
  replaceFileWhole(file, bytes, "Не удается записать файл настроек " + utf8FromPath(file));
}

void replaceFileWhole(const std::filesystem::path& file, std::string_view bytes, const std::string& failure) {
  // Written under a name of its own beside the file and renamed over it: two writers never
  // share a temporary file, and a cut-short write leaves the old file whole.
  if (platform::replaceFile(file, bytes) != 0) throw std::runtime_error(failure);
}

}  // namespace velt
