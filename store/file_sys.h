// The system's side of the file layer (store/file_io.h): one implementation per system
// (file_posix.cpp, file_win.cpp). Each call returns 0 or the system's error code and never
// throws; file_io.cpp turns codes into errors and injects faults in front of these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/file_io.h"

namespace velt::store::io::sys {

using Handle = std::intptr_t;
using Code = int;

Code open(const std::filesystem::path& p, Access access, Create create, Handle& out);
// O_TMPFILE or the like; `supported` false (and 0 returned) where there is none.
Code openUnnamed(const std::filesystem::path& dir, Handle& out, bool& supported);
void close(Handle h) noexcept;
// One read, repeated when interrupted; got = 0 at the end of the file.
Code readAt(Handle h, void* data, std::size_t len, std::uint64_t at, std::size_t& got);
Code writeAt(Handle h, const void* data, std::size_t len, std::uint64_t at);  // all of it
Code size(Handle h, std::uint64_t& out);
Code truncate(Handle h, std::uint64_t length);
Code sync(Handle h, bool dataOnly);
Code tryLock(Handle h, bool& got);
void unlock(Handle h) noexcept;
Code isAt(Handle h, const std::filesystem::path& p, bool& same);
void startWriteBack(Handle h, std::uint64_t at, std::uint64_t len) noexcept;
// Gives the new file `h` the permissions of `like` (or those of an ordinary new file when there
// is no such file); a refusal is of no consequence.
void copyMode(Handle h, const std::filesystem::path& like) noexcept;

Code rename(const std::filesystem::path& from, const std::filesystem::path& to);
Code link(const std::filesystem::path& from, const std::filesystem::path& to);
Code unlink(const std::filesystem::path& p);
Code exists(const std::filesystem::path& p, bool& out);
Code fileSize(const std::filesystem::path& p, std::uint64_t& out);
Code list(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);
Code syncFolder(const std::filesystem::path& dir);

std::string reason(Code c);  // the system's words for a code
Cause cause(Code c);
Code codeOf(Fault f);
std::uint64_t randomBits() noexcept;  // for names of new files

}  // namespace velt::store::io::sys
