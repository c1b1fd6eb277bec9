// The file layer held in memory (store/file_mem.h): the calls of store/file_sys.h answered from
// a map of names to files, with the codes and words of the POSIX side, so that the store above
// meets the same outcomes (a missing file, an existing name, a lock held by another handle).
#include "store/file_mem.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "store/file_sys.h"

namespace velt::store::io {

namespace fs = std::filesystem;

namespace {

// The bytes and lock of one file, apart from its names. Names and handles share it by shared_ptr,
// so it lives on while either still refers to it, and comparing pointers tells whether two of them
// mean the same file.
struct Node {
  std::string data;
  sys::Handle locker = File::kNoHandle;  // the handle holding the lock, as flock() keeps it
};

struct Opened {
  std::shared_ptr<Node> node;
  bool writable = false;
};

// One mutex guards all of it, and each function that calls files() holds it for its whole run. A
// handle is an index into `handles`, so slots are never erased, only emptied and listed in
// `freeHandles` for reuse.
struct Memory {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Node>> names;
  std::vector<Opened> handles;  // by handle; a closed one has no node
  std::vector<sys::Handle> freeHandles;
};

Memory& files() {
  static Memory m;
  return m;
}

std::string key(const fs::path& p) {
  // Every lookup by name goes through this form: "/m/./t.dbf" gives "/m/t.dbf", and "/m/" loses
  // its slash to become "/m". The size check leaves the root "/" whole, and an empty path becomes
  // ".".
  std::string k = p.lexically_normal().generic_string();
  while (k.size() > 1 && k.back() == '/') k.pop_back();
  return k.empty() ? std::string(".") : k;
}

// The open file behind `h`, or nullptr for a handle that is not open.
Opened* opened(Memory& m, sys::Handle h) {
  // The pointer returned goes into the vector, so it holds only under the mutex and until adopt()
  // adds a slot, which may move the elements.
  if (h < 0 || static_cast<std::size_t>(h) >= m.handles.size()) return nullptr;
  Opened& o = m.handles[static_cast<std::size_t>(h)];
  return o.node ? &o : nullptr;
}

sys::Handle adopt(Memory& m, std::shared_ptr<Node> node, bool writable) {
  Opened o{std::move(node), writable};
  // The slot closed last is taken first: with 0, 1 and 2 open, closing 1 makes the next open
  // return 1, not 3.
  if (!m.freeHandles.empty()) {
    const sys::Handle h = m.freeHandles.back();
    m.freeHandles.pop_back();
    m.handles[static_cast<std::size_t>(h)] = std::move(o);
    return h;
  }
  m.handles.push_back(std::move(o));
  return static_cast<sys::Handle>(m.handles.size() - 1);
}

bool isFolder(const Memory& m, const std::string& k) {
  // The slash keeps "/m" from matching "/mx/t.dbf". In the sorted map every name with this prefix
  // stands together from lower_bound on, so looking at the first is enough.
  const std::string prefix = k == "/" ? k : k + "/";
  auto it = m.names.lower_bound(prefix);
  return it != m.names.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

namespace memory {

void put(const fs::path& p, std::string_view bytes) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  // A fresh Node replaces the old one instead of overwriting it, so handles already open keep the
  // earlier bytes and isAt() reports false for them.
  auto node = std::make_shared<Node>();
  node->data.assign(bytes);
  m.names[key(p)] = std::move(node);
}

std::optional<std::string> get(const fs::path& p) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  auto it = m.names.find(key(p));
  if (it == m.names.end()) return std::nullopt;
  return it->second->data;
}

void clear() {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  m.names.clear();
}

}  // namespace memory

namespace sys {

Code open(const fs::path& p, Access access, Create create, Handle& out) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  const std::string k = key(p);
  auto it = m.names.find(k);
  if (it == m.names.end()) {
    // A folder has no entry of its own, only names below it, so it is told apart from a missing
    // file here.
    if (create == Create::No) return isFolder(m, k) ? EISDIR : ENOENT;
    it = m.names.emplace(k, std::make_shared<Node>()).first;
  } else if (create == Create::New) {
    return EEXIST;
  }
  // Only ReadWrite makes the handle writable, even when this call created the file; writeAt() and
  // truncate() answer EBADF on a read-only handle.
  out = adopt(m, it->second, access == Access::ReadWrite);
  return 0;
}

Code openUnnamed(const fs::path&, Handle& out, bool& supported) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  supported = true;
  // The Node is held by the handle alone and never entered in `names`, so closing the handle frees
  // it.
  out = adopt(m, std::make_shared<Node>(), true);
  return 0;
}

void close(Handle h) noexcept {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o) return;
  // The lock must go before the slot is freed: the number is reused, and a later handle with the
  // same number would otherwise pass for the holder.
  if (o->node->locker == h) o->node->locker = File::kNoHandle;
  o->node.reset();
  m.freeHandles.push_back(h);
}

Code readAt(Handle h, void* data, std::size_t len, std::uint64_t at, std::size_t& got) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o) return EBADF;
  const std::string& d = o->node->data;
  // Testing `at` first keeps the unsigned subtraction from wrapping. With 10 bytes, a read of 4 at
  // 8 gives 2, and a read at 10 or beyond gives 0 without an error.
  got = at >= d.size() ? 0 : std::min<std::uint64_t>(len, d.size() - at);
  if (got > 0) std::memcpy(data, d.data() + at, got);
  return 0;
}

Code writeAt(Handle h, const void* data, std::size_t len, std::uint64_t at) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o || !o->writable) return EBADF;
  // An empty write ends before the resize below, so it never extends the file, whatever `at` is.
  if (len == 0) return 0;
  std::string& d = o->node->data;
  if (at > d.max_size() - len) return EFBIG;
  // A write past the end fills the gap with zeros: 2 bytes at offset 10 of a 4-byte file make it
  // 12 long, with bytes 4 to 9 zero.
  if (d.size() < at + len) d.resize(static_cast<std::size_t>(at + len), '\0');
  std::memcpy(d.data() + at, data, len);
  return 0;
}

Code size(Handle h, std::uint64_t& out) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o) return EBADF;
  out = o->node->data.size();
  return 0;
}

Code truncate(Handle h, std::uint64_t length) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o || !o->writable) return EBADF;
  if (length > o->node->data.max_size()) return EFBIG;
  o->node->data.resize(static_cast<std::size_t>(length), '\0');
  return 0;
}

Code sync(Handle h, bool) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  // There is nothing to flush, but a closed handle still has to fail.
  return opened(m, h) ? 0 : EBADF;
}

Code tryLock(Handle h, bool& got) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o) return EBADF;
  Handle& locker = o->node->locker;
  // Locking again through the holding handle succeeds, while another handle on the same Node is
  // refused with code 0 and `got` false, since a held lock is an outcome and not a failure.
  got = locker == File::kNoHandle || locker == h;
  if (got) locker = h;
  return 0;
}

void unlock(Handle h) noexcept {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  if (Opened* o = opened(m, h); o && o->node->locker == h) o->node->locker = File::kNoHandle;
}

Code isAt(Handle h, const fs::path& p, bool& same) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  Opened* o = opened(m, h);
  if (!o) return EBADF;
  auto it = m.names.find(key(p));
  // After a rename over `p` or an unlink, the name leads to another Node or to none, so the handle
  // no longer counts as being there.
  same = it != m.names.end() && it->second == o->node;
  return 0;
}

void startWriteBack(Handle, std::uint64_t, std::uint64_t) noexcept {}
void copyMode(Handle, const fs::path&) noexcept {}

Code rename(const fs::path& from, const fs::path& to) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  auto it = m.names.find(key(from));
  if (it == m.names.end()) return ENOENT;
  // The Node is taken out before its entry is erased, which also makes a rename onto the same name
  // leave the file in place. A file already at `to` loses that name, but its open handles keep its
  // bytes.
  std::shared_ptr<Node> node = std::move(it->second);
  m.names.erase(it);
  m.names[key(to)] = std::move(node);
  return 0;
}

Code link(const fs::path& from, const fs::path& to) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  auto it = m.names.find(key(from));
  if (it == m.names.end()) return ENOENT;
  // emplace() leaves an existing entry untouched, which gives the refusal. On success both names
  // share one Node, so a write through either is seen through the other.
  if (!m.names.emplace(key(to), it->second).second) return EEXIST;
  return 0;
}

Code unlink(const fs::path& p) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  // Only the name goes; handles opened on it can still read and write.
  return m.names.erase(key(p)) == 1 ? 0 : ENOENT;
}

Code exists(const fs::path& p, bool& out) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  const std::string k = key(p);
  out = m.names.count(k) == 1 || isFolder(m, k);
  return 0;
}

Code fileSize(const fs::path& p, std::uint64_t& out) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  auto it = m.names.find(key(p));
  if (it == m.names.end()) return ENOENT;
  out = it->second->data.size();
  return 0;
}

Code list(const fs::path& dir, std::vector<fs::path>& out) {
  Memory& m = files();
  std::lock_guard lock(m.mutex);
  const std::string k = key(dir);
  if (!isFolder(m, k)) return ENOENT;
  const std::string prefix = k == "/" ? k : k + "/";
  // The names right in the folder, and each folder below it once.
  std::string lastFolder;
  for (auto it = m.names.lower_bound(prefix); it != m.names.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    const std::string rest = it->first.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    if (slash != std::string::npos) {
      // Names below one folder are neighbours in the map, so remembering the last folder is
      // enough: "/m/a/x" and "/m/a/y" give "/m/a" once when "/m" is listed.
      if (name == lastFolder) continue;
      lastFolder = name;
    }
    out.push_back(dir / name);
  }
  return 0;
}

Code syncFolder(const fs::path&) { return 0; }

// The same names in every run, so that a run of the fuzz target repeats exactly.
std::uint64_t randomBits() noexcept {
  // The state steps by an odd constant and so passes through all 2^64 values before repeating; the
  // mixing below can be undone step by step, so different states never give the same result.
  static std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace sys

}  // namespace velt::store::io
