#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "store/file_io.h"

namespace velt::platform {

// Reading, replacing and flushing go through the store's file layer, so that they fail where a
// test injects a fault, as the tables do.
bool readWholeFile(const std::filesystem::path& path, std::string& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    errno = EISDIR;
    return false;
  }
  try {
    out = store::io::readWhole(path);
    return true;
  } catch (const store::io::IoError& e) {
    errno = e.code() != 0 ? e.code() : EIO;
    return false;
  }
}

int replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  try {
    store::io::replaceWhole(path, bytes);
    return 0;
  } catch (const store::io::IoError& e) {
    return e.code() != 0 ? e.code() : EIO;
  }
}

bool syncFile(const std::filesystem::path& path) {
  try {
    store::io::File f = store::io::File::open(path, store::io::Access::Read);
    f.sync();
    return true;
  } catch (const store::io::IoError&) {
    return false;
  }
}

bool folderWritable(const std::filesystem::path& dir) {
  const auto refused = [](int code) { return code == EACCES || code == EPERM || code == EROFS; };
  // A file without a name leaves nothing behind whatever happens; where the system has none, a
  // named probe is made and removed, and start-up removes one a kill left (store/database.h).
  try {
    if (auto f = store::io::File::openUnnamed(dir)) return true;
  } catch (const store::io::IoError& e) {
    // Only a folder the user may not write is "read-only"; a full disk or another failure is
    // told with its own cause.
    if (refused(e.code())) return false;
    throw;
  }
  std::string probe = (dir / ".velt-probe.XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    const int code = errno;
    if (refused(code)) return false;
    throw store::io::IoError("Не удается записать в папку", dir, std::strerror(code), store::io::Cause::Other, code);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.bytes = static_cast<std::uint64_t>(st.st_size);
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = st.st_ctim.tv_sec;
  s.ctimeNsec = st.st_ctim.tv_nsec;
  return s;
}

bool fileWritable(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

std::int64_t fileClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleepMilliseconds(int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); }

std::filesystem::path userDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
  return {};
}

std::filesystem::path executableDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

void* openLibrary(const std::filesystem::path& file, std::string& why) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    why = e ? e : "";
  }
  return handle;
}

void* librarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

std::vector<std::string> consoleArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace velt::platform
