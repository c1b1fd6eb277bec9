// Reports: a report definition is a template file of its own in the reports folder, named as the
// report is named (rep_bc.mustache); rendering it over the program-wide values and the rows gives
// the HTML that the front ends lay out, preview, print or save.
#pragma once

#include <stdexcept>

namespace velt::report {

// Anything that keeps a report from being complete: a definition that is missing, unreadable or
// broken, a name the data does not hold, a file that cannot be written. A report is either whole
// or not made at all, never an empty or partial document.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velt::report
