// The file layer's system calls on Windows: UTF-16 paths, every file opened with all sharing
// modes (so that, as on POSIX, an open file can be renamed over or removed), positioned reads and
// writes, FlushFileBuffers, renames with replace and write-through (the POSIX rename of Windows 10
// where a file of that name is open), and the exclusive lock on a byte far past the end of the
// file, so that it keeps other lockers out without blocking reads and writes.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/file_sys.h"

namespace velt::store::io::sys {

namespace fs = std::filesystem;

namespace {

HANDLE handleOf(Handle h) { return reinterpret_cast<HANDLE>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockOffsetHigh = 0x40000000;  // the locked byte, 2^62 into the file

// Windows 10's POSIX renames and deletes (FileRenameInfoEx, FileDispositionInfoEx): the name
// changes at once, even while the file is open elsewhere.
constexpr int kFileDispositionInfoEx = 21;
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kPosixSemantics = 0x2;
constexpr DWORD kReplaceIfExists = 0x1;
constexpr DWORD kDispositionDelete = 0x1;

struct RenameInfo {
  DWORD flags;
  HANDLE root;
  DWORD length;
  WCHAR name[1];
};

Code lastError() {
  const DWORD e = GetLastError();
  return e == 0 ? static_cast<Code>(ERROR_GEN_FAILURE) : static_cast<Code>(e);
}

HANDLE openForDelete(const fs::path& p) {
  return CreateFileW(p.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool posixRename(const fs::path& from, const fs::path& to) {
  HANDLE h = openForDelete(from);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::error_code ec;
  const std::wstring full = fs::absolute(to, ec).wstring();
  std::vector<unsigned char> buf(sizeof(RenameInfo) + full.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<RenameInfo*>(buf.data());
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root = nullptr;
  info->length = static_cast<DWORD>(full.size() * sizeof(WCHAR));
  std::memcpy(info->name, full.data(), info->length);
  const BOOL ok = SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                                             static_cast<DWORD>(buf.size()));
  CloseHandle(h);
  return ok;
}

bool posixDelete(const fs::path& p) {
  HANDLE h = openForDelete(p);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD flags = kDispositionDelete | kPosixSemantics;
  const BOOL ok =
      SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &flags, sizeof flags);
  CloseHandle(h);
  return ok;
}

// A name beside `p` no other file has, for a file on its way out.
fs::path asideName(const fs::path& p) {
  return p.parent_path() / (p.filename().wstring() + L".~del" + std::to_wstring(randomBits() & 0xFFFFFFFF));
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info); }

}  // namespace

Code open(const fs::path& p, Access access, Create create, Handle& out) {
  const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = create == Create::New ? CREATE_NEW : create == Create::IfNone ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileW(p.c_str(), rights, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  out = reinterpret_cast<Handle>(h);
  return 0;
}

// Windows has no file without a name: the nearest is one removed by the system when its handle
// closes, whatever ends the process. Its name is the probe's, which start-up clears should the
// machine stop while it is open.
Code openUnnamed(const fs::path& dir, Handle& out, bool& supported) {
  supported = true;
  const fs::path p = dir / (L".velt-probe." + std::to_wstring(randomBits() & 0xFFFFFFFF));
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  out = reinterpret_cast<Handle>(h);
  return 0;
}

void close(Handle h) noexcept {
  if (h != 0 && handleOf(h) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(h));
}

Code readAt(Handle h, void* data, std::size_t len, std::uint64_t at, std::size_t& got) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
  if (!ReadFile(handleOf(h), data, chunk, &n, &o)) {
    if (GetLastError() == ERROR_HANDLE_EOF) {
      got = 0;
      return 0;
    }
    return lastError();
  }
  got = n;
  return 0;
}

Code writeAt(Handle h, const void* data, std::size_t len, std::uint64_t at) {
  auto* b = static_cast<const char*>(data);
  while (len > 0) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
    if (!WriteFile(handleOf(h), b, chunk, &n, &o)) return lastError();
    if (n == 0) return ERROR_DISK_FULL;
    b += n;
    len -= n;
    at += n;
  }
  return 0;
}

Code size(Handle h, std::uint64_t& out) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(handleOf(h), &s)) return lastError();
  out = static_cast<std::uint64_t>(s.QuadPart);
  return 0;
}

Code truncate(Handle h, std::uint64_t length) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handleOf(h), FileEndOfFileInfo, &info, sizeof info)) return lastError();
  return 0;
}

Code sync(Handle h, bool) {
  if (FlushFileBuffers(handleOf(h))) return 0;
  // A handle opened for reading only cannot be flushed, and has nothing of its own to flush.
  if (GetLastError() == ERROR_ACCESS_DENIED) return 0;
  return lastError();
}

Code tryLock(Handle h, bool& got) {
  OVERLAPPED o{};
  o.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(handleOf(h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    got = true;
    return 0;
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
    got = false;
    return 0;
  }
  return lastError();
}

void unlock(Handle h) noexcept {
  OVERLAPPED o{};
  o.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(handleOf(h), 0, 1, 0, &o);
}

Code isAt(Handle h, const fs::path& p, bool& same) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!identity(handleOf(h), a)) return lastError();
  HANDLE other = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return static_cast<Code>(e);
    same = false;
    return 0;
  }
  const bool ok = identity(other, b);
  CloseHandle(other);
  if (!ok) return lastError();
  // Wine gives some handles (a file renamed into its name) a volume serial of 0: the name and
  // the handle are then told apart by the file's index alone, which is enough within a folder.
  const bool sameVolume = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber || a.dwVolumeSerialNumber == 0 ||
                          b.dwVolumeSerialNumber == 0;
  same = sameVolume && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  return 0;
}

void startWriteBack(Handle, std::uint64_t, std::uint64_t) noexcept {}

void copyMode(Handle, const fs::path&) noexcept {}  // Windows files have no POSIX permissions

// MoveFileExW cannot replace a file that is open elsewhere; the POSIX rename of Windows 10 can.
// Where that is missing (older Windows, Wine) the old file is moved aside first and the new one
// put in its name, which leaves a moment without the old name: within an action the journal
// keeps the old file under a name of its own until the action ends.
Code rename(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD first = GetLastError();
  if (first != ERROR_ACCESS_DENIED && first != ERROR_SHARING_VIOLATION) return static_cast<Code>(first);
  if (posixRename(from, to)) return 0;
  const fs::path aside = asideName(to);
  if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return static_cast<Code>(first);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const Code e = lastError();
    MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return e;
  }
  if (!posixDelete(aside)) DeleteFileW(aside.c_str());
  return 0;
}

Code link(const fs::path& from, const fs::path& to) {
  return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : lastError();
}

// The name goes at once, as on POSIX, even while the file is open.
Code unlink(const fs::path& p) {
  if (posixDelete(p)) return 0;
  if (GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) return lastError();
  const fs::path aside = asideName(p);
  if (!MoveFileExW(p.c_str(), aside.c_str(), 0)) return DeleteFileW(p.c_str()) ? 0 : lastError();
  return DeleteFileW(aside.c_str()) ? 0 : lastError();
}

Code exists(const fs::path& p, bool& out) {
  if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) {
    out = true;
    return 0;
  }
  const DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
    out = false;
    return 0;
  }
  return static_cast<Code>(e);
}

Code fileSize(const fs::path& p, std::uint64_t& out) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return lastError();
  out = (std::uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  return 0;
}

Code list(const fs::path& dir, std::vector<fs::path>& out) {
  const fs::path base = dir.empty() ? fs::path(L".") : dir;
  WIN32_FIND_DATAW e{};
  HANDLE f = FindFirstFileW((base / L"*").c_str(), &e);
  if (f == INVALID_HANDLE_VALUE) return lastError();
  do {
    if (std::wcscmp(e.cFileName, L".") == 0 || std::wcscmp(e.cFileName, L"..") == 0) continue;
    out.push_back(dir / e.cFileName);
  } while (FindNextFileW(f, &e));
  const DWORD last = GetLastError();
  FindClose(f);
  return last == ERROR_NO_MORE_FILES ? 0 : static_cast<Code>(last);
}

// NTFS journals its folder entries, and renames are written through: nothing to flush.
Code syncFolder(const fs::path&) { return 0; }

std::string reason(Code c) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(c), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(c);
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
  return out;
}

Cause cause(Code c) {
  if (c == ERROR_FILE_NOT_FOUND || c == ERROR_PATH_NOT_FOUND) return Cause::NotFound;
  if (c == ERROR_FILE_EXISTS || c == ERROR_ALREADY_EXISTS) return Cause::AlreadyExists;
  return Cause::Other;
}

Code codeOf(Fault f) {
  switch (f) {
    case Fault::NoSpace: return ERROR_DISK_FULL;
    case Fault::IoError: return ERROR_IO_DEVICE;
    case Fault::ReadOnly: return ERROR_WRITE_PROTECT;
  }
  return ERROR_IO_DEVICE;
}

std::uint64_t randomBits() noexcept {
  static std::mt19937_64 gen([] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (std::uint64_t(GetCurrentProcessId()) << 20);
  }());
  return gen();
}

}  // namespace velt::store::io::sys

#endif  // _WIN32
