#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <atomic>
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
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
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

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE x) : h(x) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name of its own beside `path` for a file about to replace it.
std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = path.filename().wstring();
  const std::wstring tail = L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                            std::to_wstring(GetTickCount64()) + L"." + std::to_wstring(counter++);
  return path.parent_path() / ((name.starts_with(L".") ? L"" : L".") + name + tail);
}

std::int64_t ticks(const LARGE_INTEGER& t) { return t.QuadPart; }
// 100 ns steps since 1601 as seconds and nanoseconds.
void splitTime(std::int64_t t, std::int64_t& sec, std::int64_t& nsec) {
  sec = t / 10000000;
  nsec = (t % 10000000) * 100;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& out) {
  Handle f(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    errno = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                ? EISDIR
                : errnoOf(GetLastError());
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) {
      errno = errnoOf(GetLastError());
      return false;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return true;
}

int replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path tmp = temporaryBeside(path);
  int error = 0;
  {
    Handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return errnoOf(GetLastError());
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD n = 0;
      if (!WriteFile(f.h, bytes.data() + done, chunk, &n, nullptr) || n == 0)
        error = errnoOf(GetLastError());
      done += n;
    }
    if (error == 0 && !FlushFileBuffers(f.h)) error = errnoOf(GetLastError());
  }
  // Write-through: the rename is on the disk when the call returns.
  if (error == 0 &&
      !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = errnoOf(GetLastError());
  if (error != 0) DeleteFileW(tmp.c_str());
  return error;
}

bool syncFile(const std::filesystem::path& path) {
  Handle f(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  return f.ok() && FlushFileBuffers(f.h);
}

bool folderWritable(const std::filesystem::path& dir) {
  // Only a folder the user may not write is "read-only"; a full disk or another failure is told
  // with its own cause.
  try {
    return store::io::File::openUnnamed(dir).has_value();
  } catch (const store::io::IoError& e) {
    if (e.code() == ERROR_ACCESS_DENIED || e.code() == ERROR_WRITE_PROTECT) return false;
    throw;
  }
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& file) {
  Handle f(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(f.h, &info) ||
      !GetFileInformationByHandleEx(f.h, FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  s.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.bytes = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  splitTime(ticks(basic.LastWriteTime), s.mtimeSec, s.mtimeNsec);
  splitTime(ticks(basic.ChangeTime), s.ctimeSec, s.ctimeNsec);
  return s;
}

bool fileWritable(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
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
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return std::filesystem::path(buf).parent_path();
}

void* openLibrary(const std::filesystem::path& file, std::string& why) {
  HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m) why = systemMessage(GetLastError());
  return reinterpret_cast<void*>(m);
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::vector<std::string> consoleArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace velt::platform
