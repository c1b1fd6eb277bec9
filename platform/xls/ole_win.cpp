// The compound-file container through Windows' own structured storage (ole32), over memory.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <algorithm>
#include <cstring>

#include "platform/win_text.h"
#include "platform/xls/ole.h"

namespace velt::xls::detail {

namespace {

// Owns one reference of a COM object.
template <typename T>
struct Com {
  // Stays null until a call stores an object through &p, so a failed open leaves the destructor
  // nothing to release.
  T* p = nullptr;
  Com() = default;
  ~Com() {
    if (p) p->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
};

// Limits that keep a hostile file from making us read without end.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxEntries = 4096;

// The bytes a storage lives in, held in a vector that grows with zeros. Wine's lock bytes over
// HGLOBAL grow without clearing, and its storage leaves the unused directory entries of a sector
// as it finds them: the file would carry whatever the memory held before (seen: the process's
// environment) and other readers would refuse it.
class VectorLockBytes final : public ILockBytes {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILockBytes)) {
      *out = static_cast<ILockBytes*>(this);
      // The pointer handed out counts as a reference of its own, which the receiver releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is a plain integer, so references must not be taken or dropped on several threads at
  // once.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER at, void* data, ULONG len, ULONG* done) override {
    // A position past the end is cut to the size, so such a read succeeds with 0 bytes. With 10
    // bytes held, reading 8 at position 6 gives 4, and the caller learns it from done.
    const std::size_t from = static_cast<std::size_t>(std::min<ULONGLONG>(at.QuadPart, bytes_.size()));
    const std::size_t n = std::min<std::size_t>(len, bytes_.size() - from);
    if (n) std::memcpy(data, bytes_.data() + from, n);
    if (done) *done = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER at, const void* data, ULONG len, ULONG* done) override {
    const std::size_t from = static_cast<std::size_t>(at.QuadPart);
    // Writing past the end fills the gap with zeros: with 10 bytes held, 4 bytes at position 20
    // make the size 24 and leave bytes 10 to 19 zero.
    if (from + len > bytes_.size()) bytes_.resize(from + len, '\0');
    if (len) std::memcpy(bytes_.data() + from, data, len);
    if (done) *done = len;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    bytes_.resize(static_cast<std::size_t>(size.QuadPart), '\0');
    return S_OK;
  }
  // Both region calls report success without locking; Stat leaves grfLocksSupported at zero.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  // The flag is ignored because no name is ever set, so the caller has none to free.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    *st = {};
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

  std::string bytes_;

 private:
  // Starts at 1 for the creator: the Com that receives the new object takes over this reference
  // without calling AddRef.
  ULONG refs_ = 1;
};

// The memory the storage lives in.
bool memoryBytes(ILockBytes* bytes, const std::string* in, std::string* out) {
  // One direction a call: with in set, its bytes are loaded and out is not used; otherwise out
  // must not be null and receives the whole content. A short count fails either way.
  if (in) {
    ULARGE_INTEGER size{};
    size.QuadPart = in->size();
    if (FAILED(bytes->SetSize(size))) return false;
    ULONG written = 0;
    ULARGE_INTEGER at{};
    return SUCCEEDED(bytes->WriteAt(at, in->data(), static_cast<ULONG>(in->size()), &written)) &&
           written == in->size();
  }
  STATSTG st{};
  if (FAILED(bytes->Stat(&st, STATFLAG_NONAME))) return false;
  out->resize(static_cast<std::size_t>(st.cbSize.QuadPart));
  ULONG read = 0;
  ULARGE_INTEGER at{};
  return SUCCEEDED(bytes->ReadAt(at, out->data(), static_cast<ULONG>(out->size()), &read)) &&
         read == out->size();
}

bool readEntries(IStorage* dir, std::vector<OleEntry>& out, int depth, std::size_t& count) {
  // The root is depth 0, so a storage at depth 16 is still read and one at depth 17 fails the
  // whole parse.
  if (depth > kMaxDepth) return false;
  Com<IEnumSTATSTG> list;
  if (FAILED(dir->EnumElements(0, nullptr, 0, &list.p))) return false;
  for (;;) {
    STATSTG st{};
    ULONG got = 0;
    const HRESULT hr = list.p->Next(1, &st, &got);
    if (FAILED(hr)) return false;
    // The end of the list is S_FALSE, which FAILED does not catch, so it needs its own test.
    if (hr != S_OK || got == 0) break;
    const std::wstring wname = st.pwcsName ? st.pwcsName : L"";
    // The enumerator allocates the name and leaves it to us; it is freed right after the copy,
    // before the returns below could leak it.
    CoTaskMemFree(st.pwcsName);
    // The count runs over the whole tree, and elements of the kinds skipped below use it up too.
    if (++count > kMaxEntries) return false;
    OleEntry e;
    e.name = platform::toUtf8(wname);
    if (st.type == STGTY_STORAGE) {
      e.storage = true;
      Com<IStorage> sub;
      // Structured storage opens the children of a storage only in exclusive share mode, even for
      // reading.
      if (FAILED(dir->OpenStorage(wname.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub.p)))
        return false;
      if (!readEntries(sub.p, e.children, depth + 1, count)) return false;
    } else if (st.type == STGTY_STREAM) {
      Com<IStream> stream;
      if (FAILED(dir->OpenStream(wname.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p)))
        return false;
      e.data.resize(static_cast<std::size_t>(st.cbSize.QuadPart));
      std::size_t done = 0;
      while (done < e.data.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(e.data.size() - done, 65536));
        ULONG n = 0;
        // A read may give less than asked, so done moves by n. Zero bytes before the stated size
        // is reached means a broken stream, and without this test the loop would not end.
        if (FAILED(stream.p->Read(e.data.data() + done, chunk, &n)) || n == 0) return false;
        done += n;
      }
    } else {
      continue;  // property sets and lock bytes are no entries of ours
    }
    out.push_back(std::move(e));
  }
  return true;
}

bool writeEntries(IStorage* dir, const std::vector<OleEntry>& entries) {
  constexpr DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  for (const OleEntry& e : entries) {
    const std::wstring wname = platform::toUtf16(e.name);
    if (e.storage) {
      Com<IStorage> sub;
      if (FAILED(dir->CreateStorage(wname.c_str(), mode, 0, 0, &sub.p))) return false;
      // The substorage is filled before it is committed, and sub releases it at the end of the
      // block, before the next entry is created.
      if (!writeEntries(sub.p, e.children) || FAILED(sub.p->Commit(STGC_DEFAULT))) return false;
    } else {
      Com<IStream> stream;
      if (FAILED(dir->CreateStream(wname.c_str(), mode, 0, 0, &stream.p))) return false;
      std::size_t done = 0;
      while (done < e.data.size()) {
        // Pieces of at most 1 MiB keep the length within a ULONG: 2.5 MiB goes out as 1, 1 and 0.5
        // when each write is taken whole.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(e.data.size() - done, 1u << 20));
        ULONG n = 0;
        if (FAILED(stream.p->Write(e.data.data() + done, chunk, &n)) || n == 0) return false;
        done += n;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<OleFile> parseCompound(const std::string& bytes, OleProblem& problem) {
  problem = OleProblem::None;
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The header of a compound file alone takes 512 bytes, so anything shorter is refused before its
  // signature is compared.
  if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    problem = OleProblem::NotCompound;
    return std::nullopt;
  }
  // Set in advance for all the early returns below; it goes back to None only once the whole tree
  // has been read.
  problem = OleProblem::Damaged;
  // Declared before root so that it is destroyed after it: the storage lets go of the bytes first.
  Com<ILockBytes> memory;
  memory.p = new VectorLockBytes;
  if (!memoryBytes(memory.p, &bytes, nullptr)) return std::nullopt;
  Com<IStorage> root;
  if (FAILED(StgOpenStorageOnILockBytes(memory.p, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root.p)))
    return std::nullopt;
  OleFile file;
  std::size_t count = 0;
  if (!readEntries(root.p, file.entries, 0, count)) return std::nullopt;
  STATSTG st{};
  if (SUCCEEDED(root.p->Stat(&st, STATFLAG_NONAME))) {
    std::array<std::uint8_t, 16> id{};
    // The class is copied as it lies in memory, and buildCompound copies it back the same way, so
    // it survives a round trip. All zeros means that no class was set.
    std::memcpy(id.data(), &st.clsid, id.size());
    bool zero = true;
    for (auto b : id) zero = zero && b == 0;
    if (!zero) file.classId = id;
  }
  problem = OleProblem::None;
  return file;
}

// An empty string is the sign of failure; nothing half-written is returned.
std::string buildCompound(const OleFile& file) {
  Com<ILockBytes> memory;
  memory.p = new VectorLockBytes;
  {
    // The inner block releases the storage before its bytes are copied out below.
    Com<IStorage> root;
    if (FAILED(StgCreateDocfileOnILockBytes(memory.p, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                            &root.p)))
      return {};
    if (file.classId) {
      CLSID id;
      std::memcpy(&id, file.classId->data(), sizeof id);
      if (FAILED(root.p->SetClass(id))) return {};
    }
    if (!writeEntries(root.p, file.entries) || FAILED(root.p->Commit(STGC_DEFAULT))) return {};
  }
  std::string result;
  if (!memoryBytes(memory.p, nullptr, &result)) return {};
  return result;
}

}  // namespace velt::xls::detail
