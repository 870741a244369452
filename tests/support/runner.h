// Running the built tool as a separate process, and the plain file
// operations the end-to-end tests look at its work with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/environment.h"
#include "support/promise.h"
#include "support/trace.h"

namespace orbcull::test {

// Runs started with one gate wait until it opens (a pipe whose writing end
// the test closes), then begin together.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  // Lets every run that waits go on.
  void Open();
  int waiting_end() const { return read_end_; }
  int opening_end() const { return write_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// The built program a run starts: the cull or the import.
enum class Tool { kOrbcull, kImport };

struct RunOptions {
  Tool tool = Tool::kOrbcull;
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
  // group (kNobody), from a copy of the tool that user can reach (see
  // WhyToolCannotRunAs).
  std::optional<unsigned> user;
  // When 0 or more, the tool's file-size limit in bytes (RLIMIT_FSIZE).
  int64_t file_size_limit = -1;
  // When 0 or more, the tool's address-space limit in bytes (RLIMIT_AS).
  int64_t address_space_limit = -1;
  // When set, the tool starts only once the gate opens, so that runs
  // started one after another begin together.
  const StartGate* start_gate = nullptr;
  // Standard output is a pipe that only WaitForOrbcull reads: a run that
  // writes more than the pipe holds waits there, holding its lock on the
  // directory, until the test waits for it.
  bool output_to_pipe = false;
  // When above 0, the tool runs traced and RunResult::changes lists the
  // system calls it enters that can change a file or a name. As it enters
  // the kill_at_change-th of them it is killed by SIGKILL, before that call
  // is made; kCountChanges never kills. Not with output_to_pipe.
  uint64_t kill_at_change = 0;
  // When set, the tool runs traced as with kill_at_change, and is held at
  // the entry of each of those calls while this runs in the test (from
  // WaitForOrbcull): it may move the directory, swap a name or copy a disk,
  // and answers whether the call is made, fails or the tool is killed.
  CallHold at_change;
};

inline constexpr uint64_t kCountChanges = UINT64_MAX;
// The user and group a test as root may run the tool as.
inline constexpr unsigned kNobody = 65534;
// The exit code of a traced run whose tracing the system refused.
inline constexpr int kTracingRefused = 118;

struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string output;  // everything written to standard output
  // Everything written to standard error, for the import (the cull's
  // standard error is the test's own).
  std::string errors;
  // Of a traced run, in order, the killing one last: what each call that
  // can change a file or a name does. "create" (an open that creates or
  // truncates), "write", "output" (a write to standard output), "truncate",
  // "sync", "stamp" (a file time set), "mode", "delete", "rename" (one that
  // never replaces), "replace" or "link".
  std::vector<std::string> changes;
};

// A month count that reaches back two centuries: a run with it keeps every
// record whose epoch is sound.
inline const std::string kAllMonths = "2400";

// Runs the built orbcull with the given arguments and waits for its end;
// standard output goes to a file in the system's temporary directory and
// comes back as `output`. Throws when the tool cannot be started.
RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// A run of the tool that has started and has not been waited for yet; one
// that is dropped unwaited is killed and waited for.
class StartedRun {
 public:
  StartedRun() = default;
  ~StartedRun();
  StartedRun(StartedRun&& other) noexcept;
  StartedRun& operator=(StartedRun&& other) noexcept;
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

 private:
  friend StartedRun StartOrbcull(const std::vector<std::string>&, const RunOptions&);
  friend bool HasEnded(StartedRun&);
  friend RunResult WaitForOrbcull(StartedRun&);
  friend void SignalRun(StartedRun&, int);
  int pid_ = -1;
  int output_ = -1;  // the captured output: a file, or the pipe's reading end
  int errors_ = -1;  // the import's captured standard error, a file
  bool output_is_pipe_ = false;
  uint64_t kill_at_change_ = 0;
  CallHold at_change_;
  bool ended_ = false;
  int status_ = 0;
};

// RunOrbcull of the built orbcull-import.
RunResult RunImport(const std::vector<std::string>& arguments, RunOptions options = {});

// RunOrbcull in two halves, for runs that overlap.
StartedRun StartOrbcull(const std::vector<std::string>& arguments,
                        const RunOptions& options = {});
// True once the tool has ended (never for a traced run); its end is then
// taken, so that WaitForOrbcull returns at once.
bool HasEnded(StartedRun& run);
RunResult WaitForOrbcull(StartedRun& run);
// Sends the signal to a run that has not ended, as a user's Ctrl-C, kill
// or closed terminal does.
void SignalRun(StartedRun& run, int signal_number);

// The end of a run's output, for a failure message that stays short.
std::string Tail(const std::string& output, size_t bytes = 400);

// argv for execv: the built orbcull, then the arguments; `storage` keeps the
// strings the pointers point into. For the Windows build, wine comes first.
std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage);
// The same for the built orbcull-import.
std::vector<char*> ImportArgv(const std::vector<std::string>& arguments,
                              std::vector<std::string>& storage);

// Why the tool cannot run as `user` (RunOptions::user) here, or "" when it
// can. As root, the runner gives that user a copy of the tool in a
// temporary directory of the test's own, so that it runs wherever the
// checkout lies (a clone in /root, which no other user may enter); a test
// that still cannot run it is skipped with this reason. Without root the
// tool runs as the tests' own user, and "" is the answer.
std::string WhyToolCannotRunAs(unsigned user);

// True when the tool under test is the Windows build, started through wine
// (make check-windows); false for this build's own tool.
bool ToolIsWindows();
// argv for execv of the Windows build's test helper (win32_helper.exe)
// through wine, as OrbcullArgv gives the tool's; empty for a POSIX tool.
std::vector<char*> WindowsHelperArgv(const std::vector<std::string>& arguments,
                                     std::vector<std::string>& storage);

// A program running beside the test, started from `argv` (as OrbcullArgv or
// WindowsHelperArgv give it): its standard input a pipe that the test
// closes to tell it to end, its standard output a pipe the test reads
// lines from, or the file `stdout_path` when one is given. The end of the
// object closes the input and waits for the program, killing it when it
// has not ended within ten seconds. Throws when it cannot be started.
class Background {
 public:
  Background(std::vector<char*> argv, const std::string& stdout_path = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The next line it wrote, without the line end; empty once its output
  // has ended, or after `seconds` without a whole line.
  std::string ReadLine(unsigned seconds = 30);
  void CloseInput();
  void Signal(int signal_number);
  // Waits for the end, at most `seconds` before the program is killed; the
  // exit status, or 128 + signal.
  int Wait(unsigned seconds = 30);

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  int status_ = -1;
};

// The whole file; empty when it cannot be read (FileExists tells the two
// apart).
std::string ReadFile(const std::string& path);
// Creates or truncates the file with these bytes; a failure fails the test.
void WriteFile(const std::string& path, const std::string& bytes);
// True when the name exists, as any kind of entry, a dangling link included.
bool FileExists(const std::string& path);
// Sorted names of the directory's entries, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
// A file as the promise's checks look at it: its bytes, or where it points
// as a symbolic link; its names; and where `dated`, its modification time
// packed in local time, as the tool reads it.
Entry RealEntry(const std::string& path, bool dated);
// A directory of the real file system as a snapshot, its sheets dated.
Snapshot RealSnapshot(const std::string& directory);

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

// A small tmpfs that a test mounts on a fresh directory of its own, of so
// many pages and inodes (its root directory takes one), detached at the
// end of the test. tmpfs counts its space in pages (a file of a few bytes
// takes one, an empty file none) and its inodes per name: a hard link
// takes one, as a new file does; a rename takes none.
class SmallDisk {
 public:
  // `mode` is the permission of its root directory.
  SmallDisk(int64_t pages, int64_t inodes, const char* mode = "0755");
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  static int64_t PageSize();
  // Why the disk is not there (not root, or the mount refused), or "".
  const std::string& refused() const { return refused_; }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The directory as the tool's messages show it.
  std::string Shown() const { return path_ + "\\"; }
  // Makes the disk larger, keeping its files.
  bool Grow(int64_t pages, int64_t inodes);

 private:
  TempDir base_;
  std::string path_;
  std::unique_ptr<Mounted> mounted_;
  std::string refused_;
};

// A small ext4 file system in an image file, mounted through a loop device
// with the default mount options on a fresh directory, and unmounted at the
// end (the image file stays). Needs root and loop devices.
class Ext4Disk {
 public:
  // With `bytes` above 0 a new file system of that size is made in
  // `image` first; otherwise the image is mounted as it is, as a machine
  // mounts its disk after a power cut (its journal replayed).
  explicit Ext4Disk(std::string image, int64_t bytes = 0);
  ~Ext4Disk();
  Ext4Disk(const Ext4Disk&) = delete;
  Ext4Disk& operator=(const Ext4Disk&) = delete;
  // Why the disk is not there (not root, no loop device, no mkfs.ext4), or
  // "".
  const std::string& refused() const { return refused_; }
  // Where it is mounted.
  const std::string& path() const { return path_; }
  // Writes out everything the file system holds in memory (syncfs).
  bool Sync() const;
  // Copies the image with `cp --sparse=always` while the file system stays
  // mounted: the copy holds what the file system has written to its
  // device so far, and nothing it only holds in memory, as a disk holds
  // after a power cut. True when the copy was made.
  bool CopyImage(const std::string& copy) const;
  // Unmounts it before the end; false when that failed.
  bool Unmount();

 private:
  TempDir base_;
  std::string image_;
  std::string path_;
  bool mounted_ = false;
  std::string refused_;
};

}  // namespace orbcull::test

// Ends a test that runs the tool as another user as skipped, saying why,
// when that user cannot run it here.
#define ORBCULL_SKIP_UNLESS_TOOL_RUNS_AS(user)                                         \
  if (const std::string why = ::orbcull::test::WhyToolCannotRunAs(user); !why.empty()) \
  GTEST_SKIP() << why
