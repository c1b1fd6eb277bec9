// The compound-file container through libgsf.
#include "platform/xls/ole.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace velt::xls::detail {

namespace {

void initGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A damaged container makes libgsf log complaints before it fails; we report the
    // failure ourselves, in words for the user.
    auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), quiet, nullptr);
  });
}

// Owns one reference of a GObject.
template <typename T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* q) : p(q) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// Limits that keep a hostile file from making us read without end.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxEntries = 4096;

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
    const int sub = GSF_IS_INFILE(child.p) ? gsf_infile_num_children(GSF_INFILE(child.p)) : -1;
    if (sub >= 0) {
      e.storage = true;
      if (!readEntries(GSF_INFILE(child.p), e.children, depth + 1, count)) return false;
    } else {
      const gsf_off_t size = gsf_input_size(child.p);
      if (size < 0) return false;
      e.data.resize(static_cast<std::size_t>(size));
      std::size_t done = 0;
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

bool writeEntries(GsfOutfile* dir, const std::vector<OleEntry>& entries) {
  for (const OleEntry& e : entries) {
    Ref<GsfOutput> child(gsf_outfile_new_child(dir, e.name.c_str(), e.storage ? TRUE : FALSE));
    if (!child.p) return false;
    bool ok = true;
    if (e.storage)
      ok = writeEntries(GSF_OUTFILE(child.p), e.children);
    else if (!e.data.empty())
      ok = gsf_output_write(child.p, e.data.size(), reinterpret_cast<const guint8*>(e.data.data()));
    if (!gsf_output_close(child.p)) ok = false;
    if (!ok) return false;
  }
  return true;
}

// libgsf follows the sibling links of the root directory entry too, reads the entries they name
// with no parent and never frees them (fuzz/gsf_msole_leak.c shows it against libgsf alone). A
// sound file's root has no siblings, and libgsf shows none of those entries in the tree it
// gives, so the links are cleared in a copy before it reads one that has them: the same tree,
// without the leak. The bytes given are returned untouched when there is nothing to clear.
const std::string& withoutRootSiblings(const std::string& bytes, std::string& copy) {
  constexpr std::size_t kLinks = 68;  // left, then right sibling of a directory entry
  constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                                                     static_cast<unsigned char>(bytes[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::uint32_t shift = u16(30);
  if (shift < 7 || shift > 16) return bytes;  // libgsf refuses such a file
  const std::uint64_t root = (static_cast<std::uint64_t>(u32(48)) + 1) << shift;
  if (root + 128 > bytes.size()) return bytes;
  const auto at = static_cast<std::size_t>(root) + kLinks;
  if (u32(at) == kNoStream && u32(at + 4) == kNoStream) return bytes;
  copy = bytes;
  std::memset(copy.data() + at, 0xFF, 8);
  return copy;
}

}  // namespace

std::optional<OleFile> parseCompound(const std::string& given, OleProblem& problem) {
  initGsf();
  problem = OleProblem::None;
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (given.size() < 512 || std::memcmp(given.data(), kSignature, 8) != 0) {
    problem = OleProblem::NotCompound;
    return std::nullopt;
  }
  std::string unlinked;
  const std::string& bytes = withoutRootSiblings(given, unlinked);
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
    if (!zero) file.classId = id;
  }
  return file;
}

std::string buildCompound(const OleFile& file) {
  initGsf();
  Ref<GsfOutput> sink(gsf_output_memory_new());
  std::string result;
  {
    Ref<GsfOutfile> ole(gsf_outfile_msole_new(sink.p));
    if (!ole.p) return result;
    if (file.classId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), file.classId->data());
    const bool ok = writeEntries(ole.p, file.entries);
    const bool closed = gsf_output_close(GSF_OUTPUT(ole.p));
    if (!ok || !closed) return result;
  }
  const gsf_off_t size = gsf_output_size(sink.p);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p));
  if (data && size > 0) result.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return result;
}

}  // namespace velt::xls::detail
