// Running the built tool as a separate process, and the plain file
// operations the end-to-end tests look at its work with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbcull::test {

struct RunOptions {
  std::string stdin_path = "/dev/null";
  // Extra environment entries ("TZ", "UTC"), set in the child only.
  std::vector<std::pair<std::string, std::string>> environment;
  // Starts the tool with descriptor 1 closed.
  bool close_stdout = false;
  // Starts the tool with standard output on a pipe whose reading end is
  // already closed, as when the reader of `orbcull ... | head` has gone; the
  // broken pipe signal has its default action, as a shell leaves it.
  bool stdout_to_closed_pipe = false;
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

// A month count that reaches back two centuries: a run with it keeps every
// record whose epoch is sound.
inline const std::string kAllMonths = "2400";

// Runs the built orbcull with the given arguments and waits for its end;
// standard output goes to a file in the system's temporary directory and
// comes back as `output`. Throws when the tool cannot be started.
RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// argv for execv: the built orbcull, then the arguments; `storage` keeps the
// strings the pointers point into.
std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage);

// The whole file; empty when it cannot be read (FileExists tells the two
// apart).
std::string ReadFile(const std::string& path);
// Creates or truncates the file with these bytes; a failure fails the test.
void WriteFile(const std::string& path, const std::string& bytes);
// True when the name exists, as any kind of entry, a dangling link included.
bool FileExists(const std::string& path);
// Sorted names of the directory's entries, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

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

}  // namespace orbcull::test
