// The error codes of the file layer's sides that speak errno: the system's on POSIX
// (file_posix.cpp) and the memory side (file_mem.cpp), which answers as POSIX would; Windows has
// its own (file_win.cpp).
#include <cerrno>
#include <cstring>

#include "store/file_sys.h"

namespace velt::store::io::sys {

std::string reason(Code c) { return std::strerror(c); }

Cause cause(Code c) {
  if (c == ENOENT) return Cause::NotFound;
  if (c == EEXIST) return Cause::AlreadyExists;
  return Cause::Other;
}

Code codeOf(Fault f) {
  switch (f) {
    case Fault::NoSpace: return ENOSPC;
    case Fault::IoError: return EIO;
    case Fault::ReadOnly: return EROFS;
  }
  return EIO;
}

}  // namespace velt::store::io::sys
