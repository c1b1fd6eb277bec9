// The POSIX file calls the table store makes, on Windows: UTF-16 paths, files opened in binary
// with every sharing mode (so that, as on POSIX, an open file can be renamed over or removed),
// positioned reads and writes, FlushFileBuffers for fsync, MoveFileExW with replace and
// write-through for rename, CreateHardLinkW for link, and LockFileEx on a byte far past the end
// of the file for flock (the lock excludes other lockers without blocking reads and writes).
// Force-included into the store's sources in the Windows build (CMakeLists.txt); a minimal shim
// until the store's file calls go through a file layer of their own.
#pragma once

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x200000  // a folder opened only to be flushed: nothing to flush on Windows
#endif
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

int open(const wchar_t* path, int flags, int mode = 0);
int open(const char* path, int flags, int mode = 0);
int rename(const wchar_t* from, const wchar_t* to);
int unlink(const wchar_t* path);
// stat and fstat agree on the file's identity (volume serial and file index), so that the store
// can tell whether the name still leads to the file it holds open.
int stat(const wchar_t* path, struct stat* st);
int velt_fstat(int fd, struct stat* st);
#define fstat velt_fstat
int link(const wchar_t* from, const wchar_t* to);
int link(const char* from, const char* to);
int flock(int fd, int operation);
ssize_t pread(int fd, void* buf, size_t len, std::int64_t at);
ssize_t pwrite(int fd, const void* buf, size_t len, std::int64_t at);
int fsync(int fd);
int fdatasync(int fd);

#endif
