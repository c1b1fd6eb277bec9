/*
 * Turns the bytes of a compound file into a tree of entries and back through libgsf, and reads and
 * replaces whole files on disk. parseCompound and buildCompound mirror each other: each walks the
 * tree with a recursive helper, one filling OleEntry values, the other creating a libgsf child for
 * each of them. The libgsf objects are held by Ref, so an early return releases them. Failures
 * come back as values: an OleProblem, an empty string, or errno.
 */
#include "platform/xls/ole.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace velt::xls::detail {

namespace {

// Called first by both parseCompound and buildCompound; call_once keeps gsf_init to a single run
// even when two threads arrive together.
void initGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A damaged container makes libgsf log complaints before it fails; we report the
    // failure ourselves, in words for the user.
    auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    // Only critical messages and warnings of these three domains are silenced; other levels and
    // domains keep their handlers.
    for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), quiet, nullptr);
  });
}

// Owns one reference of a GObject.
template <typename T>
struct Ref {
  // May be null, since a libgsf constructor can fail; callers test it before use.
  T* p = nullptr;
  explicit Ref(T* q) : p(q) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  // A copy would give back the same reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// Limits that keep a hostile file from making us read without end.
constexpr int kMaxDepth = 16;
// Counts streams and storages of the whole tree together, because readEntries hands one counter
// down by reference.
constexpr std::size_t kMaxEntries = 4096;

// Walks depth first and appends entries in stored order. On false, `out` may hold a part of the
// tree; parseCompound then drops it with its local OleFile.
bool readEntries(GsfInfile* dir, std::vector<OleEntry>& out, int depth, std::size_t& count) {
  if (depth > kMaxDepth) return false;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    if (++count > kMaxEntries) return false;
    const char* name = gsf_infile_name_by_index(dir, i);
    Ref<GsfInput> child(gsf_infile_child_by_index(dir, i));
    if (!child.p || !name) return false;
    OleEntry e;
    e.name = name;
    // libgsf answers -1 for a stream, while 0 is an empty storage, so the test below is for zero
    // or more and an empty storage stays a storage.
    const int sub = GSF_IS_INFILE(child.p) ? gsf_infile_num_children(GSF_INFILE(child.p)) : -1;
    if (sub >= 0) {
      e.storage = true;
      if (!readEntries(GSF_INFILE(child.p), e.children, depth + 1, count)) return false;
    } else {
      const gsf_off_t size = gsf_input_size(child.p);
      if (size < 0) return false;
      e.data.resize(static_cast<std::size_t>(size));
      std::size_t done = 0;
      // Reads at most 65536 bytes a time: a stream of 150000 bytes takes chunks of 65536, 65536
      // and 18928. An empty stream skips the loop and is still kept as an entry.
      while (done < e.data.size()) {
        const std::size_t chunk = std::min<std::size_t>(e.data.size() - done, 65536);
        if (!gsf_input_read(child.p, chunk, reinterpret_cast<guint8*>(e.data.data() + done)))
          return false;
        done += chunk;
      }
    }
    out.push_back(std::move(e));
  }
  return true;
}

// Writes siblings in the order given, finishing and closing each child before the next is created.
// The first failure ends the whole walk.
bool writeEntries(GsfOutfile* dir, const std::vector<OleEntry>& entries) {
  for (const OleEntry& e : entries) {
    Ref<GsfOutput> child(gsf_outfile_new_child(dir, e.name.c_str(), e.storage ? TRUE : FALSE));
    if (!child.p) return false;
    bool ok = true;
    if (e.storage)
      ok = writeEntries(GSF_OUTFILE(child.p), e.children);
    else if (!e.data.empty())
      ok = gsf_output_write(child.p, e.data.size(), reinterpret_cast<const guint8*>(e.data.data()));
    // The child is closed even after a failed write, and a failed close counts as a failure too.
    if (!gsf_output_close(child.p)) ok = false;
    if (!ok) return false;
  }
  return true;
}

// Folds only the ASCII letters; other bytes, such as those of UTF-8 Cyrillic, must match exactly.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<OleFile> parseCompound(const std::string& bytes, OleProblem& problem) {
  initGsf();
  problem = OleProblem::None;
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The size is tested first, so memcmp never reads past the end of a short buffer.
  if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    problem = OleProblem::NotCompound;
    return std::nullopt;
  }
  // FALSE leaves the buffer with the caller: libgsf reads straight from `bytes`, which must
  // outlive `input`.
  Ref<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                           static_cast<gsf_off_t>(bytes.size()), FALSE));
  GError* err = nullptr;
  Ref<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
  if (err) g_error_free(err);
  if (!ole.p) {
    problem = OleProblem::Damaged;
    return std::nullopt;
  }
  OleFile file;
  std::size_t count = 0;
  if (!readEntries(ole.p, file.entries, 0, count)) {
    problem = OleProblem::Damaged;
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> id{};
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.p), id.data())) {
    bool zero = true;
    for (auto b : id) zero = zero && b == 0;
    // An all-zero class counts as none, so classId stays empty and buildCompound sets no class.
    if (!zero) file.classId = id;
  }
  return file;
}

// Returns an empty string when any step fails, so callers must test for that before saving.
std::string buildCompound(const OleFile& file) {
  initGsf();
  Ref<GsfOutput> sink(gsf_output_memory_new());
  std::string result;
  {
    Ref<GsfOutfile> ole(gsf_outfile_msole_new(sink.p));
    if (!ole.p) return result;
    if (file.classId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), file.classId->data());
    const bool ok = writeEntries(ole.p, file.entries);
    // Closing writes out the container's own structures, so the bytes in `sink` are complete only
    // after it.
    const bool closed = gsf_output_close(GSF_OUTPUT(ole.p));
    if (!ok || !closed) return result;
  }
  const gsf_off_t size = gsf_output_size(sink.p);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p));
  // The pointer belongs to `sink`, hence the copy before `sink` is released.
  if (data && size > 0) result.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return result;
}

// Returns the first match and skips storages. The pointer leads into file.entries and dies when
// that vector reallocates.
OleEntry* findStream(OleFile& file, const std::string& name) {
  for (OleEntry& e : file.entries)
    if (!e.storage && equalsIgnoringCase(e.name, name)) return &e;
  return nullptr;
}

const OleEntry* findStream(const OleFile& file, const std::string& name) {
  for (const OleEntry& e : file.entries)
    if (!e.storage && equalsIgnoringCase(e.name, name)) return &e;
  return nullptr;
}

bool readWholeFile(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // open succeeds on a folder when only reading is asked for, so a folder is turned away here
    // with EISDIR.
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = e;
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    // Reads until the end is reported instead of relying on st_size, so a file that grows
    // meanwhile is still read through.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

int replaceFile(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The temporary file lies in the same folder because rename cannot cross file systems. For a.xls
  // the pattern is .a.xls.XXXXXX, and mkstemp puts the real name into `tmpl`.
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return errno;
  // Takes the error by value, before close and unlink can overwrite errno.
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return e;
  };
  // The new file takes the old one's permissions, or the usual ones of a new file.
  struct stat st {};
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this gives 0644.
    mode = 0666 & ~mask;
  }
  // mkstemp creates the file for its owner alone, so the mode has to be set explicitly.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered; `done` marks where the next call goes on.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The content must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  // `fail` is not used from here on, because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return e;
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return e;
  }
  // The rename itself reaches the disk only with the folder.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

}  // namespace velt::xls::detail
