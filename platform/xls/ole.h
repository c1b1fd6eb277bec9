// The compound-file container of .xls files and the safe replacement of a file on disk.
//
// The container is read and written through libgsf (ole_gsf.cpp), on Windows through the
// system's structured storage (ole_win.cpp); the streams inside are handed to the workbook code
// as plain bytes, so that streams it does not understand (document properties,
// macros) are carried over to the saved file unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velt::xls::detail {

// One entry of a compound file: a stream (data) or a storage (children).
struct OleEntry {
  std::string name;
  bool storage = false;
  std::string data;
  std::vector<OleEntry> children;
};

struct OleFile {
  std::vector<OleEntry> entries;  // the root storage's children, in stored order
  std::optional<std::array<std::uint8_t, 16>> classId;  // the root storage's class
};

// What went wrong while opening: the caller words the message for the user.
enum class OleProblem { None, NotCompound, Damaged };

// Parses a compound file held in memory; std::nullopt with the problem set when the bytes are
// not a compound file or its structure is broken.
std::optional<OleFile> parseCompound(const std::string& bytes, OleProblem& problem);

// The bytes of a compound file holding the given entries.
std::string buildCompound(const OleFile& file);

// The stream of that name at the root, letter case ignored; nullptr when missing.
OleEntry* findStream(OleFile& file, const std::string& name);
const OleEntry* findStream(const OleFile& file, const std::string& name);

// Reading a whole file and replacing one durably (platform/files.h).
using platform::readWholeFile;
using platform::replaceFile;

}  // namespace velt::xls::detail
