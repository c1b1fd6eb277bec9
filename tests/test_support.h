// Small helpers shared by the tests: a temporary folder and running an outside program.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "store/utf8_path.h"

namespace velt::test {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    static std::atomic<unsigned> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            pathFromUtf8("velt-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (!std::filesystem::create_directory(path_, ec)) std::abort();
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "velt-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
#endif
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / pathFromUtf8(name); }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;  // stdout and stderr together
};

#ifdef _WIN32
// The Linux programs of this machine, run from under Wine (tests/wine_unix.cpp).
std::string wineUnixName(const std::filesystem::path& p);
std::string shellQuoted(const std::string& s);
RunResult runUnix(const std::string& command);
#endif

// A path as the shell of the independent readers takes it, quoted.
inline std::string quote(const std::filesystem::path& p) {
#ifdef _WIN32
  return shellQuoted(wineUnixName(p));
#else
  return "'" + p.string() + "'";
#endif
}

// Runs a shell command line (test fixtures only; the program itself never uses a shell).
inline RunResult run(const std::string& command) {
  RunResult r;
#ifdef _WIN32
  r = runUnix(command);
#else
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return r;
}

// Runs one of the Python helpers of tests/tools with Debian's python3 and returns what it
// printed on stdout; throws when it fails, with its output in the message.
inline std::string runPythonTool(const std::string& script, const std::filesystem::path& file) {
  const std::string cmd = std::string(VELT_PYTHON) + " '" + VELT_TEST_TOOLS + "/" + script + "' " + quote(file);
  const RunResult r = run("{ " + cmd + " 2>/dev/null; }");
  if (r.exitCode != 0) throw std::runtime_error(cmd + " failed with status " + std::to_string(r.exitCode) + ": " + r.out);
  return r.out;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace velt::test
