// The narrow file layer: every file call of the store (and of the writers above it that write
// files of the working folder) passes here, so that the same code runs on two systems and a test
// can make any single call fail.
//
// Use:
//   io::File f = io::File::open(p, io::Access::ReadWrite);   // throws io::IoError
//   f.writeAt(bytes, n, offset);  f.sync();
//   io::rename(tmp, p);  io::syncFolder(p.parent_path());
// An IoError is a StoreError whose message is "<what> <path>: <the system's words>"
// ("Ошибка записи в файл /w/pbc.dbf: No space left on device"); reason() gives the system's words
// alone, for a caller that says what failed in its own terms (IoError::restated).
//
// Fault injection, for tests (the way SQLite's I/O-error tests work):
//   io::FaultInjection::arm({.nth = 3, .ops = io::opMask({io::Op::Write, io::Op::Sync}),
//                            .fault = io::Fault::NoSpace});
//   ... the third write or sync from now fails with "No space left on device" ...
//   io::FaultInjection::disarm();
// With persistent = true every call of those kinds from the nth on fails (a disk that stays
// full). FaultInjection::counted() tells how many calls of those kinds were made since arm(),
// fired() whether the fault was reached. tests/fault_injection.h runs an action with each of its
// calls failing in turn.
//
// The system's side (file_posix.cpp; file_win.cpp on Windows) implements the functions declared
// in store/file_sys.h; nothing else of the program includes a system header for files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.h"

namespace velt::store::io {

// The kinds of call, as fault injection tells them apart.
enum class Op : std::uint8_t {
  Open,        // open a file for reading
  OpenWrite,   // open a file for writing, or create one (also a file without a name)
  Read,        // positioned read
  Write,       // positioned write
  Size,        // size of an open file, or of a file by name
  Truncate,    // cut or extend an open file
  Sync,        // a file's data to the disk
  SyncFolder,  // a folder's entries to the disk
  Rename,      // rename over an existing name
  Link,        // a second name for a file (refusing an existing name)
  Unlink,      // remove a name
  Exists,      // whether a name exists
  List,        // the names of a folder
  Lock,        // exclusive lock of an open file
  Count_
};
using OpMask = std::uint32_t;
constexpr OpMask kAllOps = (OpMask(1) << static_cast<int>(Op::Count_)) - 1;
constexpr OpMask opMask(std::initializer_list<Op> ops) {
  OpMask m = 0;
  for (Op o : ops) m |= OpMask(1) << static_cast<int>(o);
  return m;
}
// Calls that change the folder's files: what a full or read-only disk refuses.
constexpr OpMask kChangingOps = opMask(
    {Op::OpenWrite, Op::Write, Op::Truncate, Op::Sync, Op::SyncFolder, Op::Rename, Op::Link, Op::Unlink});
const char* opName(Op op);

// What an injected fault reports, in the system's own words.
enum class Fault : std::uint8_t {
  NoSpace,   // ENOSPC: "No space left on device"
  IoError,   // EIO: "Input/output error"
  ReadOnly,  // EROFS: "Read-only file system"
};

// How a failure came about, for the few callers that act on it.
enum class Cause : std::uint8_t { Other, NotFound, AlreadyExists };

class IoError : public StoreError {
 public:
  IoError(const std::string& what, const std::filesystem::path& path, std::string reason, Cause cause,
          int code = 0);
  const std::string& reason() const { return reason_; }  // the system's words
  Cause cause() const { return cause_; }
  // The system's own code (errno on POSIX), for the platform layer's functions that return it.
  int code() const { return code_; }
  const std::filesystem::path& path() const { return path_; }
  // The same failure told with other words: "<what> <path>: <reason>".
  IoError restated(const std::string& what) const { return IoError(what, path_, reason_, cause_, code_); }

 private:
  std::filesystem::path path_;
  std::string reason_;
  Cause cause_;
  int code_;
};

enum class Access : std::uint8_t { Read, ReadWrite };
enum class Create : std::uint8_t {
  No,      // the file must exist
  IfNone,  // opened if it exists, else created
  New,     // created; an existing file is an error (Cause::AlreadyExists)
};

// An open file; closed when destroyed. Every call throws IoError on failure.
class File {
 public:
  File() = default;
  static File open(const std::filesystem::path& p, Access access, Create create = Create::No);
  // A file in `dir` without a name, gone with its last handle (O_TMPFILE). std::nullopt where
  // the system or the file system has no such files; any other failure throws.
  static std::optional<File> openUnnamed(const std::filesystem::path& dir);

  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return handle_ != kNoHandle; }
  const std::filesystem::path& path() const { return path_; }
  void close() noexcept;  // closing is not a call that can fail usefully: data goes by sync()

  // Reads up to len bytes at `at`; fewer only at the end of the file.
  std::size_t readAt(void* data, std::size_t len, std::uint64_t at) const;
  void writeAt(const void* data, std::size_t len, std::uint64_t at);
  std::uint64_t size() const;
  void truncate(std::uint64_t length);
  void sync();      // data and size on the disk
  void syncData();  // data (and the size where it changed) on the disk
  // Exclusive lock, not waiting: false when another holder has it.
  bool tryLock();
  void unlock() noexcept;
  // Whether `p` names this very file (not a file renamed into its place since it was opened).
  bool isAt(const std::filesystem::path& p) const;
  // A hint that the bytes just written may go to the disk now; promises nothing and never fails.
  void startWriteBack(std::uint64_t at, std::uint64_t len) noexcept;
  // Gives up the handle without closing it (for a close done elsewhere, on another thread).
  std::intptr_t release() noexcept;
  static void closeHandle(std::intptr_t h) noexcept;

  static constexpr std::intptr_t kNoHandle = -1;

 private:
  File(std::intptr_t h, std::filesystem::path p) : handle_(h), path_(std::move(p)) {}
  friend void replaceWhole(const std::filesystem::path&, std::string_view, const std::function<void()>&);
  std::intptr_t handle_ = kNoHandle;
  std::filesystem::path path_;
};

// Names.
void rename(const std::filesystem::path& from, const std::filesystem::path& to);  // replaces `to`
void link(const std::filesystem::path& from, const std::filesystem::path& to);    // refuses an existing `to`
void unlink(const std::filesystem::path& p);  // a missing file is an error (Cause::NotFound)
bool removeIfExists(const std::filesystem::path& p);  // false when there was none
bool exists(const std::filesystem::path& p);
std::uint64_t fileSize(const std::filesystem::path& p);
std::vector<std::filesystem::path> list(const std::filesystem::path& dir);  // names in `dir`, full paths
void syncFolder(const std::filesystem::path& dir);

// Whole files, for the small ones (settings, templates, workbooks read into memory).
std::string readWhole(const std::filesystem::path& p);
// Writes `bytes` to a new file beside `p` (".<name>.<random>"), syncs it and renames it over `p`,
// then syncs the folder: `p` holds the old bytes or the new ones, never a part. The new file
// keeps the permissions of the one it replaces. Before the
// rename, `beforeRename` (when given) runs: a caller that keeps the old file in a journal does it
// there. On failure the new file is removed.
void replaceWhole(const std::filesystem::path& p, std::string_view bytes,
                  const std::function<void()>& beforeRename = {});
// 16 random hex digits, for names of new files beside others.
std::string uniqueSuffix();

// The name replaceWhole() writes first, for start-up to recognise as a leftover.
bool isReplaceLeftover(std::string_view fileName);

// ---- fault injection (tests)

struct FaultPlan {
  std::size_t nth = 1;     // the nth call (1-based) of the kinds in `ops` from arm() on fails
  OpMask ops = kAllOps;
  Fault fault = Fault::NoSpace;
  bool persistent = false;  // every such call from the nth on fails
  std::filesystem::path under;  // when given, only calls on files in this folder (or below) count
};

class FaultInjection {
 public:
  static void arm(const FaultPlan& plan);
  static void disarm();
  static bool armed();
  static std::size_t counted();  // calls of the plan's kinds since arm()
  static bool fired();           // whether the nth call was reached
  // The words an injected fault gives, as the system gives them ("No space left on device").
  static std::string reason(Fault f);
};

}  // namespace velt::store::io
