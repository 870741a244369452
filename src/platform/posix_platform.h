// The platform on a POSIX system (Linux first): full names become host paths
// (every backslash a slash), the owner-write bit is the read-only flag, a
// rename never replaces, a directory lock is an flock, and the console is
// descriptors 0 and 1. Files are buffered in user space so that a run over a
// million records costs few system calls, and names are resolved relative to
// a handle of the directory they lie in, so that the system walks one
// component per name rather than the whole path. The directory a run locks
// is opened once, by the lock: every later name in it, listing and sync goes
// through that handle, never through the path again, so that the run stays
// in the directory it locked even when the path comes to name another one.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/open_files.h"
#include "platform/output_buffer.h"
#include "platform/packed_date_time.h"
#include "platform/platform.h"

struct stat;
struct tm;

namespace orbcull::platform {

// The host file system's name for a full name: every backslash becomes a
// slash, so an empty directory names the root.
std::string HostName(std::string_view name);

// The broken-down time of a date and time's fields, for mktime or timegm,
// which carry a field past its range (a month 13, a day 0) into the
// neighbouring unit; whether summer time is in force is left to mktime.
struct tm BrokenDownTime(const FileDate& fields);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes the place of standard output, and lets a
// standard output that nobody reads any more, or a file-size limit, fail
// the write rather than end the run half-way without a word. Call it first
// thing in main.
void PrepareStandardDescriptors();

// Makes the break key (SIGINT) end the process at once with exit code 255,
// after restoring the terminal settings that ReadKey changed. Output still
// buffered is dropped and no file is cleaned up. SIGTERM, SIGHUP and SIGQUIT
// restore the terminal too and then end the process as they would have.
void InstallBreakHandler();

// Makes SIGINT, SIGTERM and SIGHUP end the process with 128 plus the
// signal's number, after removing the file SetInterruptRemoval names; a
// signal the caller ignores stays ignored.
void InstallInterruptHandler();

// The file an interrupt removes, as EndOnInterrupt's handler finds it: a
// descriptor of its directory (AT_FDCWD for a whole path) and its name
// there, copied where the handler can reach them without allocating. An
// empty name drops it.
void SetInterruptRemoval(int directory, std::string_view name);

class PosixPlatform final : public OpenFilesPlatform {
 public:
  PosixPlatform();
  // Flushes and closes the files still open and flushes standard output.
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::optional<File> Open(std::string_view name, Access access) override;
  std::optional<File> OpenToWriteOver(std::string_view name) override;
  std::optional<File> OpenStream(std::string_view path) override;
  using Platform::Create;
  std::optional<File> Create(std::string_view name,
                             const CreateOptions& options) override;
  bool TakeOwnership(File file, File model, bool permission_bits) override;
  bool SameFile(File file, std::string_view name) override;
  bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) override;

  bool Delete(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Replace(std::string_view from, std::string_view to) override;
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override;
  bool Exists(std::string_view name) override;
  std::vector<std::string> FindMatches(std::string_view pattern) override;
  SyncOutcome SyncDirectory(std::string_view directory) override;
  bool SyncWrittenFiles(std::string_view directory) override;
  LockOutcome LockDirectory(std::string_view directory) override;

  StandardOutput OutputKind() override { return output_kind_; }
  void WriteOutput(std::string_view text) override;
  void FlushOutput() override;
  KeyPress ReadKey() override;
  int64_t ReadInput(void* buffer, size_t count) override;
  void WriteError(std::string_view text) override;

  LocalDate Today() override;

  // strerror's words for errno as the failed call left it.
  Failure LastFailure() override;
  void RemoveOnInterrupt(std::string_view name) override;

 private:
  // A name as the system takes it: relative to `directory`, a descriptor
  // of the directory it lies in, or AT_FDCWD with the whole host name.
  // `owned` is a descriptor opened for this name alone, closed with it.
  struct Located {
    int directory = -1;
    std::string name;
    int owned = -1;
    Located(int directory_fd, std::string base, int owned_fd = -1)
        : directory(directory_fd), name(std::move(base)), owned(owned_fd) {}
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;
    ~Located();
  };

  Located Locate(std::string_view name);
  // For Create, a name that is taken: a link, a file with a second name,
  // or any under Existing::kReplace is replaced by a new file (`created`);
  // a lone writable regular file is opened as it is, to be checked and
  // emptied. A descriptor, or -1 with errno set.
  int OpenTakenName(const Located& at, Existing rule, mode_t initial, bool& created);
  // `st` is null for a file just created exclusively, whose identity is
  // then not known.
  std::optional<File> AdoptFile(int fd, bool writable, const struct ::stat* st);
  // Calls `sync` on a descriptor of the directory (the lock's, for the
  // locked one) until no signal interrupts it: 0 when it succeeded, else
  // its error, or -1 when the directory could not be opened or closed.
  int SyncThrough(std::string_view directory, int (*sync)(int));
  // A new descriptor for listing a directory, or -1.
  int OpenListing(std::string_view directory);
  // True when the file of `st` is open through a handle of this platform.
  bool IsOpen(const struct ::stat& st) const;

  // The directory of the first names used, in the tool's terms, and a
  // descriptor of it (O_PATH), or -1; names elsewhere open their own.
  std::string directory_name_;
  int directory_fd_ = -1;
  // The directory the run locked, in the tool's terms, and the descriptor
  // the lock holds, or -1: from the lock on, the one way into it.
  std::string locked_name_;
  int locked_fd_ = -1;
  // Directories locked before the last one, whose locks stay held.
  std::vector<int> earlier_locks_;
  // The creation mask when the platform was made: whether a file created
  // now keeps its owner-write bit, known without asking the system.
  bool mask_keeps_owner_write_ = true;
  // The run may give a file another owner and group (root).
  bool may_give_away_ = false;
  // A terminal: every write goes out at once.
  StandardOutput output_kind_ = StandardOutput::kFile;
  // Standard output not yet written when it is not a terminal.
  OutputBuffer output_buffer_;
};

// The two ways Rename keeps from replacing a file where the file system has
// no exclusive rename, tried in this order. They are reachable here so that
// they can be tested on a file system that has one.
enum class RenameOutcome { kRenamed, kFailed, kUnsupported };
// A second name, then removal of the first; kUnsupported when the file
// system keeps no second names. Names are relative to the directory
// descriptors, as for linkat and renameat.
RenameOutcome RenameByLinking(int from_directory, const char* from, int to_directory,
                              const char* to);
// A test that the new name is free, then a plain rename.
bool RenameAfterCheck(int from_directory, const char* from, int to_directory,
                      const char* to);

}  // namespace orbcull::platform
