// The few file operations outside the table store that differ between the systems: reading a
// whole file, replacing one durably, flushing one, the identity of a file, loading the PDF
// layout module and the console's text. files_posix.cpp and files_win.cpp implement them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::platform {

// Reads a whole file. Returns false with errno kept when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// Writes bytes to a new file beside `path`, flushes it to the disk and renames it over `path`:
// whatever happens, `path` holds either its old content or the new one. The new file keeps the
// old one's permissions (or gets those of an ordinary new file). Returns 0 on success, else the
// errno of the step that failed (the temporary file is removed then).
int replaceFile(const std::filesystem::path& path, std::string_view bytes);

// Flushes a written file to the disk; false when it cannot be opened or flushed.
bool syncFile(const std::filesystem::path& path);

// Whether a new file can be made in the folder (made and removed again). A failure for another
// reason than a lack of rights (a full disk, a failing device) is thrown as store::io::IoError
// with the system's words, so that the user is not told the folder is read-only.
bool folderWritable(const std::filesystem::path& dir);

// Whether the file may be written (not read-only, not held by another program that forbids it).
bool fileWritable(const std::filesystem::path& path);

// The clock the file system stamps files with, in nanoseconds since the epoch of FileStamp's
// times, read coarsely as the stamps are; and a short sleep.
std::int64_t fileClockNow();
void sleepMilliseconds(int ms);

// What tells one state of a file from another: the file itself (device and number), its size
// and its modification and change times to the nanosecond (or the system's finest step).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t bytes = 0;
  std::int64_t mtimeSec = 0;
  std::int64_t mtimeNsec = 0;
  std::int64_t ctimeSec = 0;
  std::int64_t ctimeNsec = 0;

  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const std::filesystem::path& file);
// The later of a stamp's modification and change times, in nanoseconds: what a memory kept
// beside a file compares with the clock (fileClockNow) to know the file was not changed again
// within the tick it was stamped in.
inline std::int64_t latestChange(const FileStamp& s) {
  const std::int64_t m = s.mtimeSec * 1000000000LL + s.mtimeNsec, c = s.ctimeSec * 1000000000LL + s.ctimeNsec;
  return m > c ? m : c;
}

// The folder under which a user's programs keep their data: $XDG_DATA_HOME (or ~/.local/share),
// on Windows %APPDATA%; empty when the environment names none.
std::filesystem::path userDataFolder();

// The folder of the running executable; empty when it cannot be found.
std::filesystem::path executableDir();

// A shared library loaded for the life of the program, and a symbol in it. openLibrary returns
// nullptr with the system's words in `why` when the file cannot be loaded.
void* openLibrary(const std::filesystem::path& file, std::string& why);
void* librarySymbol(void* library, const char* name);

// The console's arguments as UTF-8, and its output set to UTF-8 (a Windows console otherwise
// shows the text in its own code page).
std::vector<std::string> consoleArguments(int argc, char** argv);

}  // namespace velt::platform
