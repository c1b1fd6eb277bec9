// Where the program's read-only data lives: the report definitions, the workbook template
// descriptions, the starter transformer catalogue and the user guide.
//
// An installed program finds them beside itself, in <folder of the executable>/../share/velt-st
// (data) and its reports/ folder, wherever the installation was put (on Windows in the folder
// "data" beside the program). A program run from the
// build tree, where no such folder exists, uses the data/ and reports/ folders of the source tree
// it was compiled from.
#pragma once

#include <filesystem>

namespace velt {

struct DataDirs {
  std::filesystem::path data;     // templates/, help/, kat_tran.txt
  std::filesystem::path reports;  // *.mustache
  bool installed = false;         // found beside the executable (not the source tree)
};

// The folder of the running executable; empty when it cannot be found.
std::filesystem::path executableDir();

// The lookup for an executable in `exeDir`: the installed folder when it holds reports/, else the
// source tree's folders when they exist, else the installed location (so that a message about a
// missing file names where the file was expected).
DataDirs findDataDirs(const std::filesystem::path& exeDir);

// findDataDirs(executableDir()), looked up once.
const DataDirs& dataDirs();

// The starter transformer catalogue of a fresh installation (data/kat_tran.txt).
std::filesystem::path starterCatalogueFile();

}  // namespace velt
