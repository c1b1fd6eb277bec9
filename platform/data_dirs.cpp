/*
 * Chooses between the data folders of an installation and those of the source tree by testing
 * which exist, and keeps the first answer for the life of the process.
 */
#include "platform/data_dirs.h"

#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace velt {

fs::path executableDir() { return platform::executableDir(); }

DataDirs findDataDirs(const fs::path& exeDir) {
  std::error_code ec;
  const fs::path installed = (exeDir / VELT_RELATIVE_DATA_DIR).lexically_normal();
  const DataDirs beside{installed, installed / "reports", true};
  // An empty exeDir is not tested, as the path would then depend on the working folder. With ec a
  // failed query counts as no folder instead of throwing.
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
