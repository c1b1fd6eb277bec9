/*
 * Finds a root stream by scanning the entries in stored order; storages are passed over, their
 * children are not searched, and the first match wins. The pointer returned leads into
 * file.entries, so it holds only while that vector is not changed.
 */
#include "platform/xls/ole.h"

namespace velt::xls::detail {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; the bytes of other letters must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

OleEntry* findStream(OleFile& file, const std::string& name) {
  for (OleEntry& e : file.entries)
    if (!e.storage && equalsIgnoringCase(e.name, name)) return &e;
  return nullptr;
}

const OleEntry* findStream(const OleFile& file, const std::string& name) {
  for (const OleEntry& e : file.entries)
    if (!e.storage && equalsIgnoringCase(e.name, name)) return &e;
  return nullptr;
}

}  // namespace velt::xls::detail
