// Under Wine the independent readers are the Linux programs of this machine. Wine starts a Linux
// program named by its DOS path, but detached, with no pipes and no exit code: the command runs
// in a script of /bin/sh that leaves its output and status in files, which are waited for.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace velt::test {

std::string wineUnixName(const std::filesystem::path& p) {
  using Fn = char*(__cdecl*)(const wchar_t*);
  static const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return utf8FromPath(p);
  std::error_code ec;
  char* name = fn(std::filesystem::absolute(p, ec).c_str());
  if (!name) return utf8FromPath(p);
  std::string r(name);
  HeapFree(GetProcessHeap(), 0, name);
  return r;
}

namespace {

// Wine's DOS name of a Linux file (Z:\bin\sh for /bin/sh with the default drives).
std::wstring wineDosName(const char* unixName) {
  using Fn = wchar_t*(__cdecl*)(const char*);
  static const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  wchar_t* name = fn ? fn(unixName) : nullptr;
  if (!name) return {};
  std::wstring r(name);
  HeapFree(GetProcessHeap(), 0, name);
  return r;
}

}  // namespace

std::string shellQuoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

RunResult runUnix(const std::string& command) {
  RunResult r;
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
      pathFromUtf8("velt-unix-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!std::filesystem::create_directory(dir, ec)) return r;
  const std::string u = wineUnixName(dir);
  {
    std::ofstream script(dir / "run.sh", std::ios::binary);
    script << "export PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8\ncd /tmp\n{ " << command << "\n} > "
           << shellQuoted(u + "/out") << " 2>&1 < /dev/null\necho $? > " << shellQuoted(u + "/status.part")
           << "\nmv " << shellQuoted(u + "/status.part") << " " << shellQuoted(u + "/status") << "\n";
  }
  std::wstring cmdLine = L"/bin/sh \"" + pathFromUtf8(u + "/run.sh").wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  static const std::wstring shell = wineDosName("/bin/sh");
  if (!shell.empty() && CreateProcessW(shell.c_str(), cmdLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < 600000 && !std::filesystem::exists(dir / "status", ec); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream status(dir / "status");
    if (status >> r.exitCode) {
      std::ifstream out(dir / "out", std::ios::binary);
      r.out.assign(std::istreambuf_iterator<char>(out), {});
    }
  }
  std::filesystem::remove_all(dir, ec);
  return r;
}

}  // namespace velt::test

#endif
