#include "platform/data_dirs.h"

#include <system_error>

namespace fs = std::filesystem;

namespace velt {

fs::path executableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

DataDirs findDataDirs(const fs::path& exeDir) {
  std::error_code ec;
  const fs::path installed = (exeDir / VELT_RELATIVE_DATA_DIR).lexically_normal();
  const DataDirs beside{installed, installed / "reports", true};
  if (!exeDir.empty() && fs::is_directory(beside.reports, ec)) return beside;
  const DataDirs source{fs::path(VELT_SOURCE_DATA_DIR), fs::path(VELT_SOURCE_REPORTS_DIR), false};
  if (fs::is_directory(source.data, ec) && fs::is_directory(source.reports, ec)) return source;
  return beside;
}

const DataDirs& dataDirs() {
  static const DataDirs d = findDataDirs(executableDir());
  return d;
}

std::filesystem::path starterCatalogueFile() { return dataDirs().data / "kat_tran.txt"; }

}  // namespace velt
