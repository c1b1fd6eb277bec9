/*
 * Carries out the platform's file calls on Windows, using the store's file layer to read, replace
 * and flush and calling Win32 directly for stamps, paths, libraries and the console. An IoError
 * from that layer holds a Windows code; readWholeFile and replaceFile pass it through errnoOfLayer
 * and errnoOf, so their callers see errno values. folderWritable instead tests the Windows code
 * itself and lets other failures through as exceptions.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/win_text.h"
#include "store/file_io.h"

namespace velt::platform {

namespace {

// A Windows error as the errno the callers word their messages with.
int errnoOf(DWORD e) {
  // Several Windows codes share one errno, so the original cause cannot be recovered from the
  // result; codes not listed become EIO.
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// Closes the handle at the end of its scope. Copying is forbidden because two owners would close
// the same handle twice.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE x) : h(x) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Lets other programs go on reading, writing, renaming or deleting a file while its stamp is
// taken.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t ticks(const LARGE_INTEGER& t) { return t.QuadPart; }
// 100 ns steps since 1601 as seconds and nanoseconds.
void splitTime(std::int64_t t, std::int64_t& sec, std::int64_t& nsec) {
  // For t = 25000003 this gives 2 seconds and 5000003 steps left over, which are 500000300
  // nanoseconds.
  sec = t / 10000000;
  nsec = (t % 10000000) * 100;
}

}  // namespace

// Reading, replacing and flushing go through the store's file layer (store/file_win.cpp), so
// that they are the same durable calls as the tables' and fail where a test injects a fault.
// The layer's errors carry the system's code; the callers word theirs by errno.
int errnoOfLayer(const store::io::IoError& e) {
  // A missing code becomes EIO, so that replaceFile cannot return 0, its sign of success, for a
  // failure.
  return e.code() != 0 ? errnoOf(static_cast<DWORD>(e.code())) : EIO;
}

bool readWholeFile(const std::filesystem::path& path, std::string& out) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all bits set and would look like a folder, so it is ruled out before the
  // folder bit is tested.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return false;
  }
  try {
    out = store::io::readWhole(path);
    return true;
  } catch (const store::io::IoError& e) {
    errno = errnoOfLayer(e);
    return false;
  }
}

int replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  try {
    store::io::replaceWhole(path, bytes);
    return 0;
  } catch (const store::io::IoError& e) {
    return errnoOfLayer(e);
  }
}

bool syncFile(const std::filesystem::path& path) {
  try {
    // FlushFileBuffers wants a handle that may write.
    store::io::File f = store::io::File::open(path, store::io::Access::ReadWrite);
    f.sync();
    return true;
  } catch (const store::io::IoError&) {
    return false;
  }
}

bool folderWritable(const std::filesystem::path& dir) {
  // Only a folder the user may not write is "read-only"; a full disk or another failure is told
  // with its own cause.
  try {
    return store::io::File::openUnnamed(dir).has_value();
  } catch (const store::io::IoError& e) {
    // These are Windows codes, not errno values, because the layer's error is examined before any
    // translation.
    if (e.code() == ERROR_ACCESS_DENIED || e.code() == ERROR_WRITE_PROTECT) return false;
    throw;
  }
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& file) {
  // Asking just for attributes needs no right to the contents, and the backup flag is what lets
  // CreateFileW open a folder as well.
  Handle f(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // The second query is needed for the change time, which the first structure does not contain.
  if (!GetFileInformationByHandle(f.h, &info) ||
      !GetFileInformationByHandleEx(f.h, FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  // The two 32-bit halves form one number: high 1 and low 2 give 4294967298.
  s.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.bytes = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  splitTime(ticks(basic.LastWriteTime), s.mtimeSec, s.mtimeNsec);
  splitTime(ticks(basic.ChangeTime), s.ctimeSec, s.ctimeNsec);
  return s;
}

bool fileWritable(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  // Opening for writing finds out what the attributes cannot tell: missing rights, or another
  // program that does not share the file for writing. OPEN_EXISTING neither creates the file nor
  // empties it.
  Handle f(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  return f.ok();
}

std::int64_t fileClockNow() {
  FILETIME t{};
  GetSystemTimeAsFileTime(&t);
  const std::int64_t ticks100 = static_cast<std::int64_t>((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return ticks100 * 100;
}

void sleepMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms)); }

std::filesystem::path userDataFolder() {
  if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return appdata;
  return {};
}

std::filesystem::path executableDir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // The returned length leaves out the terminator, so a complete path is shorter than the
    // buffer. A length equal to the buffer's means the path was cut, and the loop retries with
    // double the size, 260 then 520.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return std::filesystem::path(buf).parent_path();
}

void* openLibrary(const std::filesystem::path& file, std::string& why) {
  // With this flag the libraries that the file depends on are searched for in its own folder, not
  // the program's. It calls for an absolute path.
  HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m) why = systemMessage(GetLastError());
  return reinterpret_cast<void*>(m);
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::vector<std::string> consoleArguments(int argc, char** argv) {
  // Both settings belong to the console and are not put back here.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  int n = 0;
  // argv comes in the system's code page and may have lost characters, so the arguments are taken
  // from the wide command line; argv serves if that cannot be split.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(toUtf8(wide[i]));
  // The array and its strings are one block, freed once after the copies are made.
  LocalFree(wide);
  return args;
}

}  // namespace velt::platform
