// Reports: a report definition is a template file of its own in the reports folder, named as the
// report is named (rep_bc.mustache), written in Mustache over HTML. Rendering it over the
// program-wide values and the named lists of rows gives the HTML that the front ends lay out,
// preview, print or save. Shared pieces (the heading) are partials in the same folder
// ({{>_heading}} reads _heading.mustache).
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui.h"

namespace velt::report {

// Anything that keeps a report from being complete: a definition that is missing, unreadable or
// broken, a name the data does not hold, a file that cannot be written. A report is either whole
// or not made at all, never an empty or partial document.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number as a report prints it: rounded to its decimals, halves away from zero.
struct Number {
  double value = 0;
  int decimals = 2;
  bool grouped = true;  // digit groups of three; off for codes, row numbers and years
};

// The Russian form of a number: decimal comma, groups of three digits separated by a no-break
// space (U+00A0), the minus sign U+2212: 1234.5 with 2 decimals is "1 234,50", -0.5 "−0,50".
// A value that rounds to zero has no sign. Throws std::invalid_argument for decimals outside
// 0..15 and ReportError for a value that is not a finite number.
std::string formatNumber(double value, int decimals, bool grouped = true);
inline std::string formatNumber(const Number& n) { return formatNumber(n.value, n.decimals, n.grouped); }

// A value a template refers to: a text (escaped for HTML by {{name}}), a number printed in its
// form, or a logical, which only opens or skips a section ({{#name}}...{{/name}}).
using Value = std::variant<std::string, Number, bool>;
// The values of one row, or the program-wide values, by name.
using Values = std::map<std::string, Value, std::less<>>;
using Rows = std::vector<Values>;

struct ReportData {
  Values values;                                    // program-wide values
  std::map<std::string, Rows, std::less<>> lists;   // {{#pbc}}...{{/pbc}} repeats over lists["pbc"]
  Charts charts;                                    // <img src="chart:levels"> draws charts["levels"]

  ReportData& set(std::string name, Value v) {
    values.insert_or_assign(std::move(name), std::move(v));
    return *this;
  }
  // Adds every value of `more`, replacing those of the same name.
  ReportData& add(const Values& more) {
    for (const auto& [k, v] : more) values.insert_or_assign(k, v);
    return *this;
  }
};

// A bar of a chart from the report's own values: the figure `sr` between the bounds `mn` and
// `mx`, each rounded as the report prints it. ReportError when a name is not a number of `values`.
ChartBar chartBar(const Values& values, std::string label, std::string_view mn, std::string_view sr,
                  std::string_view mx);

inline constexpr std::string_view kDefinitionExtension = ".mustache";

// The folder of the report definitions.
std::filesystem::path reportsDir();

// The file of a report definition or a partial: "<dir>/<name>.mustache". Names are letters,
// digits and underscores; anything else (a path, a blank) is a ReportError.
std::filesystem::path definitionFile(std::string_view name, const std::filesystem::path& dir = reportsDir());

// Renders the definition `name` over the data. The document's title is the text of the
// definition's <title> element (the report's name when it has none).
//
// ReportError, naming the report and the file, when the definition or one of its partials is
// missing, unreadable or broken (a Mustache syntax error, an unclosed section, a partial that
// includes itself), and when the template refers to a name that the data does not hold (the
// name is given): a misspelt name never prints an empty cell. A value and a list of the same
// name are refused too. Names are looked up as the template is rendered: those inside a section
// that is skipped (an empty list, a false logical) are not seen until it is rendered. A chart
// the definition places and the data does not hold is a ReportError too; the document carries
// the charts it places.
ReportDocument render(std::string_view name, const ReportData& data,
                      const std::filesystem::path& dir = reportsDir());

// The file name a saved report suggests: its title, the enterprise and the period, joined by
// " - ", with every character a file name cannot hold (\ / : * ? " < > | and control
// characters) taken out, and ".pdf" added: "Потери электроэнергии в БСК и СТК - ПЭС №2 - май 2015.pdf".
std::string reportFileName(std::string_view title, std::string_view enterprise,
                           std::string_view period);

}  // namespace velt::report
