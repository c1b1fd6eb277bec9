// Workbook templates generated from their text descriptions (the format is documented in
// TEMPLATE_FORMAT.md beside this file), so that a fresh installation needs no binary template
// and a template can be reviewed and changed as text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velt::xls {

// Where the descriptions of an installation live: the folder templates/ of the data folder.
std::filesystem::path templateSourceDir();

// The file name of the workbook that a description describes (its `workbook` directive).
// Throws XlsError naming the file and line when the description has a fault.
std::string describedWorkbookName(const std::filesystem::path& description);

// Writes the workbook a description describes to `output` (replacing it). A fault of the
// description is an XlsError naming the description file and the line; nothing is written then.
void generateWorkbook(const std::filesystem::path& description, const std::filesystem::path& output);

// For every *.txt description in `sources`, generates the described workbook into `workdir`
// when no file of that name is there; an existing workbook is never replaced. Returns the
// workbooks it made, in the order of the description file names.
std::vector<std::filesystem::path> createMissingTemplates(const std::filesystem::path& workdir,
                                                          const std::filesystem::path& sources = templateSourceDir());

}  // namespace velt::xls
