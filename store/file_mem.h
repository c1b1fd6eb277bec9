// The file layer's side held in memory (file_mem.cpp): a program linked with it in place of
// file_posix.cpp or file_win.cpp keeps every file of the store in the process, so that opening,
// writing, renaming and syncing a table make no system call. The fuzz target of the table reader
// is built this way; nothing the program ships is.
//
// Use:
//   io::memory::put("/m/t.dbf", bytes);   // the file, as if written and closed
//   Table t = Table::open("/m/t.dbf");     // served from memory
//   std::optional<std::string> now = io::memory::get("/m/t.dbf");
//   io::memory::clear();                  // every name gone (open handles keep their bytes)
//
// Folders exist where a file lies in them; a path is taken as written, after
// lexically_normal(), so "/m/./t.dbf" and "/m/t.dbf" are one file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velt::store::io::memory {

void put(const std::filesystem::path& p, std::string_view bytes);
std::optional<std::string> get(const std::filesystem::path& p);
void clear();

}  // namespace velt::store::io::memory
