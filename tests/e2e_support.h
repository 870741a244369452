// Support for the end-to-end tests: a fresh temporary directory per test,
// running the built binary with standard output captured in a file, and
// raw database records laid out byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbcull::e2e {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The full path of a file in the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunOptions {
  std::string stdin_path = "/dev/null";
  // Extra environment entries ("TZ", "UTC"), set in the child only.
  std::vector<std::pair<std::string, std::string>> environment;
  // Starts the tool with descriptor 1 closed.
  bool close_stdout = false;
  std::string working_directory;
  // When set, standard output goes to this path (a device such as
  // /dev/null) in place of the captured file; the output is then empty.
  std::string stdout_path;
  // When above 0, the tool gets SIGALRM after this many seconds, so that a
  // run that hangs ends with 128 + SIGALRM instead of stopping the suite.
  unsigned guard_seconds = 0;
  // When set and the tests run as root, the tool runs as this user and
  // group (65534 is nobody).
  std::optional<unsigned> user;
  // When 0 or more, the tool's file-size limit in bytes (RLIMIT_FSIZE).
  int64_t file_size_limit = -1;
};

struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string output;  // everything written to standard output
};

// Runs the built orbcull with the given arguments, standard output to a file.
RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Sorted names of the directory's entries, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

// One record as stored, every byte under the test's control.
struct RawRecord {
  std::string name;      // bytes 0..16 as given, then NUL-filled
  uint8_t name_end = 0;  // byte 17
  uint16_t epoch_year = 1993;
  double epoch_day = 1.0;
  int16_t stamp_month = 1;
  int16_t stamp_hour = 0;
  int16_t stamp_minute = 0;
  int16_t stamp_second = 0;
  double inclination = 0;
  double ascending_node = 0;
  double eccentricity = 0;
  double arg_of_perigee = 0;
  double mean_anomaly = 0;
  double mean_motion = 0;
  double derived_motion = 0;
  int32_t revolution = 0;
  double frequency = 0;
  uint16_t estimated_step = 0;
  int32_t catalog_number = 0;
  uint8_t filler = 0xA5;  // the bytes that belong to no field
};

std::string RecordBytes(const RawRecord& record);
// A record with an upper-case, NUL-filled name and a four-digit year, so
// that the tool writes it back byte for byte; its epoch lies at noon of the
// local day `days` before today.
RawRecord DatedRecord(const std::string& name, int32_t catalog_number, int32_t days);
std::string Database(const std::vector<RawRecord>& records);

// A file system mounted by a test, detached again at the end of it.
class Mounted {
 public:
  explicit Mounted(std::string path) : path_(std::move(path)) {}
  ~Mounted();
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

 private:
  std::string path_;
};

struct Today {
  int year, month, day;
};
// Today's local date; a test that depends on it checks it again afterwards.
Today LocalToday();
// The epoch day (day of year from 1) of a date, for records dated relative
// to today.
int DayOfYear(int year, int month, int day);

// Banner, as written to a file.
extern const char* const kBanner;
// The screen clearing before the banner on a character device.
extern const std::string kClearSequence;
// The pause prompt, and what wipes it once the key came.
extern const std::string kPrompt;
std::string Erasure();
// The usage text, 17 lines.
extern const std::string kUsage;

// argv for execv: the built orbcull, then the arguments; `storage` keeps the
// strings the pointers point into.
std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage);

}  // namespace orbcull::e2e
