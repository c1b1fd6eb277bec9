// The file layer on POSIX systems (Linux first): open/pread/pwrite/fsync/rename/flock.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "store/file_sys.h"

namespace velt::store::io::sys {

namespace fs = std::filesystem;

namespace {

int fdOf(Handle h) { return static_cast<int>(h); }

}  // namespace

Code open(const fs::path& p, Access access, Create create, Handle& out) {
  int flags = O_CLOEXEC | (access == Access::Read ? O_RDONLY : O_RDWR);
  if (create == Create::IfNone) flags |= O_CREAT;
  // With O_CREAT, O_EXCL makes the check and the creation one step, so of two processes creating
  // the same name only one succeeds and the other gets EEXIST.
  if (create == Create::New) flags |= O_CREAT | O_EXCL;
  for (;;) {
    const int fd = ::open(p.c_str(), flags, 0644);
    if (fd >= 0) {
      out = fd;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

Code openUnnamed(const fs::path& dir, Handle& out, bool& supported) {
  // Code 0 with `supported` false means there are no such files here and `out` is unset; a nonzero
  // code with `supported` true is a real failure.
  supported = false;
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    supported = true;
    out = fd;
    return 0;
  }
  // A kernel or file system without unnamed files says so in one of these ways.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) return 0;
  supported = true;
  return errno;
#else
  (void)dir;
  (void)out;
  return 0;
#endif
}

void close(Handle h) noexcept {
  // The check lets kNoHandle (-1) through as a no-op.
  if (h >= 0) ::close(fdOf(h));
}

Code readAt(Handle h, void* data, std::size_t len, std::uint64_t at, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(fdOf(h), data, len, static_cast<off_t>(at));
    if (n >= 0) {
      // What one pread() delivers is passed on, so `got` may be less than `len`; at or past the
      // end of the file it is 0, with code 0.
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

Code writeAt(Handle h, const void* data, std::size_t len, std::uint64_t at) {
  auto* b = static_cast<const char*>(data);
  // pwrite() may take only part of the bytes. If 4096 of 8192 bytes at offset 100 go through, the
  // next round writes the other 4096 at 4196. A failure midway leaves the earlier part in the
  // file.
  while (len > 0) {
    const ssize_t n = ::pwrite(fdOf(h), b, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a call that writes nothing would repeat forever.
    if (n == 0) return ENOSPC;
    b += n;
    len -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

Code size(Handle h, std::uint64_t& out) {
  struct stat st {};
  if (::fstat(fdOf(h), &st) != 0) return errno;
  out = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

Code truncate(Handle h, std::uint64_t length) {
  for (;;) {
    if (::ftruncate(fdOf(h), static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

Code sync(Handle h, bool dataOnly) {
  // fdatasync() leaves out metadata that reading the data back does not need, such as the
  // modification time, but still flushes a changed size.
  const int rc = dataOnly ? ::fdatasync(fdOf(h)) : ::fsync(fdOf(h));
  return rc == 0 ? 0 : errno;
}

Code tryLock(Handle h, bool& got) {
  for (;;) {
    if (::flock(fdOf(h), LOCK_EX | LOCK_NB) == 0) {
      got = true;
      return 0;
    }
    if (errno == EINTR) continue;
    // Another holder is an answer, not an error. The lock belongs to the open file, so a second
    // open() of the same file in this process is refused too.
    if (errno == EWOULDBLOCK) {
      got = false;
      return 0;
    }
    return errno;
  }
}

void unlock(Handle h) noexcept { ::flock(fdOf(h), LOCK_UN); }

Code isAt(Handle h, const fs::path& p, bool& same) {
  struct stat a {}, b {};
  if (::fstat(fdOf(h), &a) != 0) return errno;
  if (::stat(p.c_str(), &b) != 0) {
    // A missing name is a plain "no"; other failures of stat() are reported.
    if (errno != ENOENT) return errno;
    same = false;
    return 0;
  }
  // Inode numbers are unique only within one device, so both must match.
  same = a.st_ino == b.st_ino && a.st_dev == b.st_dev;
  return 0;
}

void startWriteBack(Handle h, std::uint64_t at, std::uint64_t len) noexcept {
#ifdef __linux__
  (void)::sync_file_range(fdOf(h), static_cast<off_t>(at), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
#else
  (void)h;
  (void)at;
  (void)len;
#endif
}

void copyMode(Handle h, const fs::path& like) noexcept {
  struct stat st {};
  mode_t mode;
  if (::stat(like.c_str(), &st) == 0) {
    // Keeps the permission bits, including setuid, setgid and sticky, and drops the file type.
    mode = st.st_mode & 07777;
  } else {
    // With no file to copy from, the mode is what a newly created file would get. umask() can be
    // read only by setting it, hence the second call to put it back. A mask of 022 gives 0666 &
    // ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::fchmod(fdOf(h), mode);
}

Code rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Code link(const fs::path& from, const fs::path& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Code unlink(const fs::path& p) { return ::unlink(p.c_str()) == 0 ? 0 : errno; }

Code exists(const fs::path& p, bool& out) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    out = true;
    return 0;
  }
  // ENOTDIR means that a part of the path is a file, so nothing can exist below it.
  if (errno == ENOENT || errno == ENOTDIR) {
    out = false;
    return 0;
  }
  return errno;
}

Code fileSize(const fs::path& p, std::uint64_t& out) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno;
  out = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

Code list(const fs::path& dir, std::vector<fs::path>& out) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno;
  // readdir() returns null both at the end and on failure; only errno tells them apart, so it has
  // to be zero beforehand.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back(dir / e->d_name);
  }
  // Saved before closedir(), which may change errno.
  const int e = errno;
  ::closedir(d);
  return e;
}

Code syncFolder(const fs::path& dir) {
  const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return errno;
  const int rc = ::fsync(d);
  // Kept because close() may overwrite the errno of fsync().
  const int e = errno;
  ::close(d);
  // Some file systems cannot flush a folder; the rename is then as durable as they make it.
  if (rc != 0 && (e == EINVAL || e == EROFS)) return 0;
  return rc == 0 ? 0 : e;
}

std::uint64_t randomBits() noexcept {
  // Seeded once, on the first call. The clock and the process id are mixed in, so the seed does
  // not rest on random_device alone.
  static std::mt19937_64 gen([] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (std::uint64_t(::getpid()) << 20);
  }());
  return gen();
}

}  // namespace velt::store::io::sys

#endif  // !_WIN32
