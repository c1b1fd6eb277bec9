/*
 * Puts one checked layer over the system calls in sys:: that open, read, write, lock, rename and
 * list files. An operation that can fail first asks injected() whether a planned fault applies,
 * then makes the real call, and either way a nonzero code leaves as an IoError carrying the path,
 * reason and cause. File owns one handle and closes it when destroyed. replaceWhole builds on
 * these pieces to swap a file's contents so that a failed save puts the old file back where it
 * can.
 */
#include "store/file_io.h"

#include <utility>

#include "store/file_sys.h"
#include "store/utf8_path.h"

namespace velt::store::io {

namespace fs = std::filesystem;

namespace {

// One fault plan for the whole process, with its progress: `counted` is how many calls matched the
// plan since it was armed, `fired` whether one of them was made to fail.
struct Injection {
  bool armed = false;
  FaultPlan plan;
  std::size_t counted = 0;
  bool fired = false;
};

Injection& injection() {
  static Injection in;
  return in;
}

// True only for paths strictly below `dir`, not for `dir` itself. The separator check keeps a
// sibling out: with dir "/a/b", "/a/b/c" matches but "/a/bc" does not.
bool within(const fs::path& p, const fs::path& dir) {
  const std::string a = utf8FromPath(p.lexically_normal()), b = utf8FromPath(dir.lexically_normal());
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (b.back() == '/' || a[b.size()] == '/');
}

// The code an injected fault gives this call on `p`, or 0.
sys::Code injected(Op op, const fs::path& p) {
  Injection& in = injection();
  // The plan's `ops` holds one bit per Op value, so the operation with value 3 is tested against
  // bit 8.
  if (!in.armed || (in.plan.ops & (OpMask(1) << static_cast<int>(op))) == 0) return 0;
  if (!in.plan.under.empty() && !within(p, in.plan.under)) return 0;
  ++in.counted;
  // Counting starts at 1: nth = 3 lets two matching calls through and fails the third. A
  // persistent plan fails the later ones too.
  if (in.counted == in.plan.nth || (in.plan.persistent && in.counted > in.plan.nth)) {
    in.fired = true;
    return sys::codeOf(in.plan.fault);
  }
  return 0;
}

[[noreturn]] void fail(const std::string& what, const fs::path& p, sys::Code c) {
  throw IoError(what, p, sys::reason(c), sys::cause(c), c);
}

// Code 0 means success throughout this layer.
void check(sys::Code c, const char* what, const fs::path& p) {
  if (c != 0) fail(what, p, c);
}

constexpr const char* kWriteFailed = "Ошибка записи в файл";

}  // namespace

const char* opName(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::OpenWrite: return "open for writing";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Size: return "size";
    case Op::Truncate: return "truncate";
    case Op::Sync: return "sync";
    case Op::SyncFolder: return "sync folder";
    case Op::Rename: return "rename";
    case Op::Link: return "link";
    case Op::Unlink: return "unlink";
    case Op::Exists: return "exists";
    case Op::List: return "list";
    case Op::Lock: return "lock";
    case Op::Count_: break;
  }
  // Reached for Count_ and for values outside the enum. The switch has no default, so a compiler
  // can warn when a new Op lacks a name.
  return "?";
}

// The base class is initialised before the members, so the message is built from `reason` before
// it is moved into reason_.
IoError::IoError(const std::string& what, const fs::path& path, std::string reason, Cause cause, int code)
    : StoreError(what + " " + utf8FromPath(path) + ": " + reason),
      path_(path),
      reason_(std::move(reason)),
      cause_(cause),
      code_(code) {}

// ---- File

File File::open(const fs::path& p, Access access, Create create) {
  const char* what = create == Create::New ? "Не удается создать файл" : "Не удается открыть файл";
  // Creating a file changes the folder, so it counts as opening for writing even with read access.
  const bool writing = access != Access::Read || create != Create::No;
  if (sys::Code c = injected(writing ? Op::OpenWrite : Op::Open, p)) fail(what, p, c);
  sys::Handle h = kNoHandle;
  check(sys::open(p, access, create, h), what, p);
  return File(h, p);
}

std::optional<File> File::openUnnamed(const fs::path& dir) {
  const char* what = "Не удается создать файл в папке";
  if (sys::Code c = injected(Op::OpenWrite, dir)) fail(what, dir, c);
  sys::Handle h = kNoHandle;
  bool supported = false;
  check(sys::openUnnamed(dir, h, supported), what, dir);
  // No value means that the system lacks unnamed files; real errors throw. The File returned
  // carries the folder as its path, so later errors name the folder.
  if (!supported) return std::nullopt;
  return File(h, dir);
}

File::File(File&& o) noexcept : handle_(std::exchange(o.handle_, kNoHandle)), path_(std::move(o.path_)) {}

// The handle held so far is closed first. Without the self-check, a self-move would close the very
// handle it should keep.
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = std::exchange(o.handle_, kNoHandle);
    path_ = std::move(o.path_);
  }
  return *this;
}

File::~File() { close(); }

// May be called repeatedly: the handle is cleared as it is closed, which replaceWhole relies on in
// its error path.
void File::close() noexcept {
  if (handle_ != kNoHandle) sys::close(std::exchange(handle_, kNoHandle));
}

// Ownership passes to the caller, who must close the handle with closeHandle(); this File will no
// longer do it.
std::intptr_t File::release() noexcept { return std::exchange(handle_, kNoHandle); }

void File::closeHandle(std::intptr_t h) noexcept {
  if (h != kNoHandle) sys::close(h);
}

std::size_t File::readAt(void* data, std::size_t len, std::uint64_t at) const {
  const char* what = "Ошибка чтения файла";
  if (sys::Code c = injected(Op::Read, path_)) fail(what, path_, c);
  auto* b = static_cast<char*>(data);
  std::size_t done = 0;
  // A system read may deliver less than asked, so it is repeated until the buffer is full or the
  // file ends. A short result therefore means end of file, which readWhole relies on.
  while (done < len) {
    std::size_t got = 0;
    check(sys::readAt(handle_, b + done, len - done, at + done, got), what, path_);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::writeAt(const void* data, std::size_t len, std::uint64_t at) {
  if (sys::Code c = injected(Op::Write, path_)) fail(kWriteFailed, path_, c);
  check(sys::writeAt(handle_, data, len, at), kWriteFailed, path_);
}

std::uint64_t File::size() const {
  const char* what = "Не удается прочитать";
  if (sys::Code c = injected(Op::Size, path_)) fail(what, path_, c);
  std::uint64_t n = 0;
  check(sys::size(handle_, n), what, path_);
  return n;
}

void File::truncate(std::uint64_t length) {
  if (sys::Code c = injected(Op::Truncate, path_)) fail(kWriteFailed, path_, c);
  check(sys::truncate(handle_, length), kWriteFailed, path_);
}

void File::sync() {
  if (sys::Code c = injected(Op::Sync, path_)) fail(kWriteFailed, path_, c);
  check(sys::sync(handle_, false), kWriteFailed, path_);
}

// Counts as Op::Sync just as sync() does, so a fault plan's count covers both.
void File::syncData() {
  if (sys::Code c = injected(Op::Sync, path_)) fail(kWriteFailed, path_, c);
  check(sys::sync(handle_, true), kWriteFailed, path_);
}

bool File::tryLock() {
  const char* what = "Не удается захватить файл";
  if (sys::Code c = injected(Op::Lock, path_)) fail(what, path_, c);
  bool got = false;
  check(sys::tryLock(handle_, got), what, path_);
  return got;
}

void File::unlock() noexcept {
  if (handle_ != kNoHandle) sys::unlock(handle_);
}

bool File::isAt(const fs::path& p) const {
  const char* what = "Не удается прочитать";
  if (sys::Code c = injected(Op::Exists, p)) fail(what, p, c);
  bool same = false;
  check(sys::isAt(handle_, p, same), what, p);
  return same;
}

// Reports no failure; a caller that needs the bytes on disk still has to call sync() or
// syncData().
void File::startWriteBack(std::uint64_t at, std::uint64_t len) noexcept { sys::startWriteBack(handle_, at, len); }

// ---- names

void rename(const fs::path& from, const fs::path& to) {
  const char* what = "Не удается заменить файл";
  // Faults and errors go by the destination, so a plan limited to a folder looks at where the file
  // ends up.
  if (sys::Code c = injected(Op::Rename, to)) fail(what, to, c);
  check(sys::rename(from, to), what, to);
}

void link(const fs::path& from, const fs::path& to) {
  const char* what = "Не удается создать файл";
  if (sys::Code c = injected(Op::Link, to)) fail(what, to, c);
  check(sys::link(from, to), what, to);
}

void unlink(const fs::path& p) {
  const char* what = "Не удается удалить файл";
  if (sys::Code c = injected(Op::Unlink, p)) fail(what, p, c);
  check(sys::unlink(p), what, p);
}

// A file already gone is a normal outcome, answered with false; other failures still throw.
bool removeIfExists(const fs::path& p) {
  try {
    unlink(p);
    return true;
  } catch (const IoError& e) {
    if (e.cause() == Cause::NotFound) return false;
    throw;
  }
}

bool exists(const fs::path& p) {
  const char* what = "Не удается прочитать";
  if (sys::Code c = injected(Op::Exists, p)) fail(what, p, c);
  bool out = false;
  check(sys::exists(p, out), what, p);
  return out;
}

std::uint64_t fileSize(const fs::path& p) {
  const char* what = "Не удается прочитать";
  if (sys::Code c = injected(Op::Size, p)) fail(what, p, c);
  std::uint64_t n = 0;
  check(sys::fileSize(p, n), what, p);
  return n;
}

std::vector<fs::path> list(const fs::path& dir) {
  const char* what = "Не удается прочитать папку";
  if (sys::Code c = injected(Op::List, dir)) fail(what, dir, c);
  std::vector<fs::path> out;
  check(sys::list(dir, out), what, dir);
  return out;
}

void syncFolder(const fs::path& dir) {
  const char* what = "Ошибка записи в папку";
  // The parent path of a bare file name is empty, which stands for the current folder.
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  if (sys::Code c = injected(Op::SyncFolder, d)) fail(what, d, c);
  check(sys::syncFolder(d), what, d);
}

std::string readWhole(const fs::path& p) {
  File f = File::open(p, Access::Read);
  std::string out;
  char buf[1 << 16];
  for (std::uint64_t at = 0;;) {
    const std::size_t n = f.readAt(buf, sizeof buf, at);
    out.append(buf, n);
    at += n;
    // A file of exactly 65536 bytes fills the first read, so a second one returning 0 ends the
    // loop.
    if (n < sizeof buf) break;
  }
  return out;
}

namespace {

// These marks both build the side files' names and let isReplaceLeftover() recognise them, so
// start-up can remove them.
constexpr std::string_view kReplaceMark = ".~new";
constexpr std::string_view kKeepMark = ".~old";

}  // namespace

std::string uniqueSuffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint64_t r = sys::randomBits();
  std::string out(16, '0');
  // Lowest four bits first: 0x1A gives "a1" followed by fourteen zeros.
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = kHex[(r >> (4 * i)) & 0xF];
  return out;
}

void replaceWhole(const fs::path& p, std::string_view bytes, const std::function<void()>& beforeRename) {
  const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  fs::path tmp;
  File f;
  for (int attempt = 0;; ++attempt) {
    // The side file lies in the target's own folder, so the rename stays within one file system.
    tmp = dir / pathFromUtf8("." + utf8FromPath(p.filename()) + std::string(kReplaceMark) + uniqueSuffix());
    try {
      f = File::open(tmp, Access::ReadWrite, Create::New);
      break;
    } catch (const IoError& e) {
      // Only a name collision is retried, up to ten tries in all.
      if (e.cause() != Cause::AlreadyExists || attempt > 8) throw;
    }
  }
  try {
    sys::copyMode(f.handle_, p);
    f.writeAt(bytes.data(), bytes.size(), 0);
    // Flushed before the rename; otherwise a crash could leave the final name on a file whose
    // contents never reached the disk.
    f.sync();
    f.close();
    // Runs when the new bytes are flushed and the old file is still in place; if it throws, the
    // save is abandoned.
    if (beforeRename) beforeRename();
  } catch (...) {
    f.close();
    try {
      removeIfExists(tmp);
    } catch (...) {
      // Litter under a name start-up recognises; the old file is untouched.
    }
    throw;
  }
  // The old file keeps a second name until the new one's name is on the disk, so that a failure
  // to flush the folder puts it back: a save that reports failure leaves the old file.
  fs::path old;
  // Until the rename succeeds `p` is still the old file, so a failure here only needs the side
  // names removed. Errors of that cleanup are swallowed so that the original one is rethrown.
  try {
    if (io::exists(p)) {
      old = dir / pathFromUtf8("." + utf8FromPath(p.filename()) + std::string(kKeepMark) + uniqueSuffix());
      link(p, old);
    }
    io::rename(tmp, p);
  } catch (...) {
    try {
      removeIfExists(tmp);
      if (!old.empty()) removeIfExists(old);
    } catch (...) {
    }
    throw;
  }
  try {
    syncFolder(dir);
  } catch (...) {
    // The new file already holds the name here. The old one is renamed back over it, or, if there
    // was none before, the new file is removed.
    try {
      if (!old.empty()) io::rename(old, p);
      else removeIfExists(p);
    } catch (...) {
      // The new file stays in place; the error below says the save failed all the same.
    }
    throw;
  }
  if (!old.empty()) {
    try {
      removeIfExists(old);
    } catch (...) {
      // Litter under a name start-up recognises.
    }
  }
}

bool isReplaceLeftover(std::string_view name) {
  return !name.empty() && name.front() == '.' &&
         (name.find(kReplaceMark) != std::string_view::npos || name.find(kKeepMark) != std::string_view::npos);
}

// ---- fault injection

void FaultInjection::arm(const FaultPlan& plan) {
  // Counting restarts with each plan, so `nth` is relative to this call.
  Injection& in = injection();
  in.armed = true;
  in.plan = plan;
  in.counted = 0;
  in.fired = false;
}

// The count and the fired flag stay readable until the next arm().
void FaultInjection::disarm() { injection().armed = false; }
bool FaultInjection::armed() { return injection().armed; }
std::size_t FaultInjection::counted() { return injection().counted; }
bool FaultInjection::fired() { return injection().fired; }
// The same text that IoError::reason() gives for an injected fault, so the two can be compared.
std::string FaultInjection::reason(Fault f) { return sys::reason(sys::codeOf(f)); }

}  // namespace velt::store::io
