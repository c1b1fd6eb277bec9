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
#include <cstring>
#include <mutex>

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

}  // namespace

std::optional<OleFile> parseCompound(const std::string& bytes, OleProblem& problem) {
  initGsf();
  problem = OleProblem::None;
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    problem = OleProblem::NotCompound;
    return std::nullopt;
  }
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
