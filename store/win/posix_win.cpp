/*
 * Carries POSIX file calls over to Win32 handles wrapped in C runtime descriptors, so callers can
 * keep to open, pread, flock, fsync and rename on Windows. Calls that take a descriptor fetch its
 * handle through handleOf, and Win32 failures leave through failWith, which sets errno and gives
 * -1. open shares each file for deletion as well as for reading and writing; rename and unlink
 * depend on that to free a name still in use, with POSIX semantics where Windows offers them and
 * otherwise by moving the old file aside.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "store/win/posix_win.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Codes not listed become EIO, so a caller that branches on a new errno value needs its Win32 code
// added here. The lock violation must stay EWOULDBLOCK: that is how a refused LOCK_NB request is
// told from a real failure.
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
      return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// Takes the code as an argument because a later Win32 call may overwrite GetLastError; rename
// hands in codes it saved earlier.
int failWith(DWORD e) {
  errno = errnoOf(e);
  return -1;
}

// A bad descriptor gives INVALID_HANDLE_VALUE. The handle still belongs to the descriptor and must
// not be closed by the caller.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The byte the locks are taken on: far past any table, so no read or write ever meets it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

int open(const wchar_t* path, int flags, int) {
  // The null device gives the caller a real descriptor to flush and close. The path itself is not
  // looked at.
  if (flags & O_DIRECTORY) return _open("NUL", _O_RDONLY | _O_BINARY);
  DWORD access = 0;
  switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY: access = GENERIC_WRITE; break;
    case _O_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = GENERIC_READ; break;
  }
  DWORD disposition = OPEN_EXISTING;
  // The narrowest combination is tested first: with O_CREAT and O_EXCL an existing file has to
  // fail with EEXIST, even if O_TRUNC is given too.
  if ((flags & _O_CREAT) && (flags & _O_EXCL)) disposition = CREATE_NEW;
  else if ((flags & _O_CREAT) && (flags & _O_TRUNC)) disposition = CREATE_ALWAYS;
  else if (flags & _O_CREAT) disposition = OPEN_ALWAYS;
  else if (flags & _O_TRUNC) disposition = TRUNCATE_EXISTING;
  // Inheritance by child processes is the reverse of O_CLOEXEC.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, (flags & O_CLOEXEC) ? FALSE : TRUE};
  HANDLE h = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & _O_RDONLY) == _O_RDONLY && access == GENERIC_READ ? _O_RDONLY : 0);
  // Until _open_osfhandle succeeds the handle is still ours to close; afterwards closing the
  // descriptor closes it.
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return -1;
  }
  // In text mode the runtime would translate line ends and corrupt binary tables.
  _setmode(fd, _O_BINARY);
  return fd;
}

// The temporary path lives until the wide call returns, so the pointer from c_str() stays valid
// throughout.
int open(const char* path, int flags, int mode) { return open(std::filesystem::path(path).c_str(), flags, mode); }

namespace {

// A name beside `path` no other file has, for a file on its way out.
std::wstring asideName(const wchar_t* path) {
  // The process id keeps two programs apart and the interlocked counter keeps threads apart:
  // process 1234 turns pbc.dbf into pbc.dbf.~del1234.1, then .~del1234.2.
  static LONG counter = 0;
  return std::wstring(path) + L".~del" + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(InterlockedIncrement(&counter));
}

// What Windows 10 offers for POSIX renames and deletes (FileRenameInfoEx, FileDispositionInfoEx):
// the name changes at once, even while the file is open elsewhere.
constexpr int kFileDispositionInfoEx = 21;
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kPosixSemantics = 0x2;
constexpr DWORD kReplaceIfExists = 0x1;
constexpr DWORD kDispositionDelete = 0x1;

// Must keep the memory layout Windows expects for a rename request; name is only the start of a
// text that runs on past the struct.
struct RenameInfo {
  DWORD flags;
  HANDLE root;
  DWORD length;
  WCHAR name[1];
};

// Asks for DELETE access only, and shares everything so that other open handles do not stand in
// the way. It still fails if one of them was opened without FILE_SHARE_DELETE.
HANDLE openForDelete(const wchar_t* path) {
  return CreateFileW(path, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool posixRename(const wchar_t* from, const wchar_t* to) {
  HANDLE h = openForDelete(from);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring full = std::filesystem::absolute(std::filesystem::path(to)).wstring();
  // length counts bytes without a terminator: a path of 10 characters gives 20. The struct already
  // holds one WCHAR, so the zero-filled buffer keeps a terminator after the copied name.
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

// False covers both a file that cannot be opened and a system without this information class;
// callers then take their fallback.
bool posixDelete(const wchar_t* path) {
  HANDLE h = openForDelete(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD flags = kDispositionDelete | kPosixSemantics;
  const BOOL ok =
      SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &flags, sizeof flags);
  CloseHandle(h);
  return ok;
}

}  // namespace

// A file open elsewhere (with FILE_SHARE_DELETE, as every file of the store is) cannot be
// replaced by MoveFileExW; the POSIX rename of Windows 10 can. Where that is missing (older
// Windows, Wine) the old file is first moved aside, then the new one put in its name.
int rename(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD first = GetLastError();
  // Only these two codes can mean that the target is held open. Others, such as a missing source,
  // are reported at once.
  if (first != ERROR_ACCESS_DENIED && first != ERROR_SHARING_VIOLATION) return failWith(first);
  if (posixRename(from, to)) return 0;
  const std::wstring aside = asideName(to);
  // If the old file cannot be moved either, the first error is reported, since it tells why the
  // plain replacement failed.
  if (!MoveFileExW(to, aside.c_str(), MOVEFILE_WRITE_THROUGH)) return failWith(first);
  if (!MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) {
    // Saved before the old file is moved back, because that call may change the last error.
    const DWORD e = GetLastError();
    MoveFileExW(aside.c_str(), to, MOVEFILE_WRITE_THROUGH);
    return failWith(e);
  }
  // The new file already has its name here, so trouble with removing the old one does not fail the
  // rename.
  if (!posixDelete(aside.c_str())) DeleteFileW(aside.c_str());
  return 0;
}

// The name goes at once, as on POSIX, even while the file is open: a new file of that name can
// be made straight after.
int unlink(const wchar_t* path) {
  if (posixDelete(path)) return 0;
  // Tells a missing file, reported as ENOENT, from one that merely could not be deleted the POSIX
  // way.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return failWith(GetLastError());
  const std::wstring aside = asideName(path);
  // DeleteFileW may leave the name taken until the last handle closes, so the file gives up its
  // name first. If it cannot be moved, it is deleted where it stands.
  if (!MoveFileExW(path, aside.c_str(), 0)) {
    if (!DeleteFileW(path)) return failWith(GetLastError());
    return 0;
  }
  if (!DeleteFileW(aside.c_str())) return failWith(GetLastError());
  return 0;
}

namespace {

// Shared by stat and velt_fstat, so both fill the identity fields in the same way and their
// results can be compared.
int statOfHandle(HANDLE h, struct stat* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return failWith(GetLastError());
  *st = {};
  st->st_dev = info.dwVolumeSerialNumber;
  st->st_ino = static_cast<decltype(st->st_ino)>(info.nFileIndexLow);
  st->st_nlink = static_cast<decltype(st->st_nlink)>(info.nNumberOfLinks);
  st->st_mode = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? _S_IFDIR : _S_IFREG;
  st->st_size = static_cast<decltype(st->st_size)>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::uint64_t t = (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  // File times count 100 ns units from 1601, st_mtime seconds from 1970: 116444736000000000 /
  // 10000000 - 11644473600 = 0. Fractions of a second are dropped.
  st->st_mtime = static_cast<decltype(st->st_mtime)>(t / 10000000ULL - 11644473600ULL);
  return 0;
}

}  // namespace

int stat(const wchar_t* path, struct stat* st) {
  // Backup semantics are what let CreateFileW open a folder; attribute access alone is enough for
  // the query.
  HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
  const int rc = statOfHandle(h, st);
  CloseHandle(h);
  return rc;
}

int velt_fstat(int fd, struct stat* st) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return statOfHandle(h, st);
}

int link(const wchar_t* from, const wchar_t* to) {
  // CreateHardLinkW takes the new name first, hence the swapped arguments. An existing target
  // fails with EEXIST.
  if (!CreateHardLinkW(to, from, nullptr)) return failWith(GetLastError());
  return 0;
}

int link(const char* from, const char* to) {
  return link(std::filesystem::path(from).c_str(), std::filesystem::path(to).c_str());
}

int flock(int fd, int operation) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  // Puts the locked byte at offset 2^62. Unlocking must name the same byte and length as locking,
  // so both use this one structure.
  at.OffsetHigh = kLockOffsetHigh;
  if (operation & LOCK_UN) {
    if (!UnlockFileEx(h, 0, 1, 0, &at)) return failWith(GetLastError());
    return 0;
  }
  DWORD how = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  // Without LOCK_NB the call waits until the lock is free.
  if (operation & LOCK_NB) how |= LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(h, how, 0, 1, 0, &at)) return failWith(GetLastError());
  return 0;
}

ssize_t pread(int fd, void* buf, size_t len, std::int64_t at) {
  OVERLAPPED o{};
  // The 64-bit position is split into two halves: 4294967301 (2^32 + 5) becomes Offset 5 and
  // OffsetHigh 1.
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD n = 0;
  if (!ReadFile(handleOf(fd), buf, static_cast<DWORD>(len), &n, &o)) {
    // Reading at or past the end is an error to Windows but a count of 0 in POSIX.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failWith(GetLastError());
  }
  return static_cast<ssize_t>(n);
}

ssize_t pwrite(int fd, const void* buf, size_t len, std::int64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD n = 0;
  // A bad descriptor needs no check of its own: WriteFile refuses the invalid handle and errno
  // becomes EBADF.
  if (!WriteFile(handleOf(fd), buf, static_cast<DWORD>(len), &n, &o)) return failWith(GetLastError());
  return static_cast<ssize_t>(n);
}

int fsync(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) return 0;  // the folder stand-in of open(O_DIRECTORY)
  if (!FlushFileBuffers(h)) {
    // A handle opened for reading only cannot be flushed; the data written through another
    // handle of the same file is flushed through one opened for writing.
    if (GetLastError() == ERROR_ACCESS_DENIED) return 0;
    return failWith(GetLastError());
  }
  return 0;
}

// Does the full flush, which covers the data as well.
int fdatasync(int fd) { return fsync(fd); }
