#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "store/win/posix_win.h"

#include <cerrno>
#include <filesystem>

namespace {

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

int failWith(DWORD e) {
  errno = errnoOf(e);
  return -1;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The byte the locks are taken on: far past any table, so no read or write ever meets it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

int open(const wchar_t* path, int flags, int) {
  if (flags & O_DIRECTORY) return _open("NUL", _O_RDONLY | _O_BINARY);
  DWORD access = 0;
  switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY: access = GENERIC_WRITE; break;
    case _O_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = GENERIC_READ; break;
  }
  DWORD disposition = OPEN_EXISTING;
  if ((flags & _O_CREAT) && (flags & _O_EXCL)) disposition = CREATE_NEW;
  else if ((flags & _O_CREAT) && (flags & _O_TRUNC)) disposition = CREATE_ALWAYS;
  else if (flags & _O_CREAT) disposition = OPEN_ALWAYS;
  else if (flags & _O_TRUNC) disposition = TRUNCATE_EXISTING;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, (flags & O_CLOEXEC) ? FALSE : TRUE};
  HANDLE h = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & _O_RDONLY) == _O_RDONLY && access == GENERIC_READ ? _O_RDONLY : 0);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

int open(const char* path, int flags, int mode) { return open(std::filesystem::path(path).c_str(), flags, mode); }

int rename(const wchar_t* from, const wchar_t* to) {
  if (!MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return failWith(GetLastError());
  return 0;
}

int unlink(const wchar_t* path) {
  if (!DeleteFileW(path)) return failWith(GetLastError());
  return 0;
}

int stat(const wchar_t* path, struct stat* st) {
  struct _stat64 s {};
  if (_wstat64(path, &s) != 0) return -1;
  *st = {};
  st->st_dev = s.st_dev;
  st->st_ino = s.st_ino;
  st->st_mode = s.st_mode;
  st->st_nlink = s.st_nlink;
  st->st_size = static_cast<decltype(st->st_size)>(s.st_size);
  st->st_mtime = static_cast<decltype(st->st_mtime)>(s.st_mtime);
  return 0;
}

int link(const wchar_t* from, const wchar_t* to) {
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
  at.OffsetHigh = kLockOffsetHigh;
  if (operation & LOCK_UN) {
    if (!UnlockFileEx(h, 0, 1, 0, &at)) return failWith(GetLastError());
    return 0;
  }
  DWORD how = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operation & LOCK_NB) how |= LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(h, how, 0, 1, 0, &at)) return failWith(GetLastError());
  return 0;
}

ssize_t pread(int fd, void* buf, size_t len, std::int64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD n = 0;
  if (!ReadFile(handleOf(fd), buf, static_cast<DWORD>(len), &n, &o)) {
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

int fdatasync(int fd) { return fsync(fd); }
