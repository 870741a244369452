// The one narrow interface through which the tool reaches the operating
// system: files by full name, the directory, the console and the clock.
//
// Everything is said in the tool's own terms: a full name is a database
// directory that ends in a backslash followed by a plain file name
// (`/data/sats\SATEL.DAT`, `C:\SATS\SATEL.DAT`), a file's date and time is
// the packed FAT form, and a file is a small handle value. No operation
// throws; each returns success or failure, or a count of bytes moved, and
// the caller decides at once what a failure means.
//
// Names are UTF-8 text. A backslash separates the directory from the file
// name, and an empty directory (`\SATEL.DAT`) is the root, as on the disk
// operating system the database comes from; each host maps the rest of a
// name to its own form and compares names as its file system does (exactly
// on POSIX, without regard to case on Windows).
//
// Rules that every implementation keeps:
// - Only regular files open, and no open blocks (a FIFO or a device in a
//   file's place makes the open fail at once).
// - A file the run writes from the start is its own: Create never writes
//   through a symbolic link or into a file that has another name; such a
//   name is removed (never what it points to) and a new file takes its
//   place. Nothing outside the directory and no backup is ever truncated.
// - Create never truncates another name of a file that is open in the run,
//   nor the open file itself.
// - An open file's date and time is the one its open found, until the run
//   writes to it or stamps it: a freshness test reads what the directory
//   showed when the sheet was opened.
// - A date set by name is set on the name's own entry: never through a
//   symbolic link.
// - A directory search sees regular files by their long names only, never
//   by a short alias the host may keep beside them.
// - A rename never replaces a file; only Replace does, for the final swap.
// - A read-only file cannot be opened for writing, truncated or deleted, but
//   it can be renamed and stamped.
// - A file is opened to be written over in place only where it is a
//   writable regular file of this one name, not open in the run: never
//   through a symbolic link, never into a file that has another name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbcull::platform {

// An open file. Valid from a successful Open or Create until Close.
struct File {
  int32_t id = -1;
};

enum class Access { kReadOnly, kReadWrite };

// A file's date and time in the packed form of the FAT directory: the date
// word holds year-1980, month and day; the time word hour, minute and
// second/2.
struct PackedDateTime {
  uint16_t date = 0;
  uint16_t time = 0;
  friend bool operator==(const PackedDateTime&, const PackedDateTime&) = default;
};

// Today's local date as the system clock gives it.
struct LocalDate {
  int32_t year = 1980;
  int32_t month = 1;
  int32_t day = 1;
};

// One key from standard input: a character, a function or cursor key read
// whole, or the end of the input.
struct KeyPress {
  enum class Kind { kCharacter, kExtended, kEndOfInput };
  Kind kind = Kind::kEndOfInput;
  uint8_t code = 0;
};

enum class LinkOutcome {
  kLinked,       // the second name now exists
  kFailed,       // refused, for instance because the new name exists
  kUnsupported,  // the file system keeps no second names
};

enum class SyncOutcome {
  kSynced,       // durable
  kFailed,       // the system could not make it durable (EIO, ENOSPC, ...)
  kUnsupported,  // the file system has no such sync, nor needs one
};

enum class LockOutcome {
  kLocked,         // held by this process until it ends
  kHeldElsewhere,  // another run holds the directory
  kUnsupported,    // the file system keeps no locks
  kFailed,         // the directory could not be locked for another reason
};

// What Create does where the name already exists.
enum class Existing {
  // A regular file with no other name is emptied in place; a link or a
  // file with a second name is replaced by a new file.
  kTruncate,
  // Any writable regular file or link is replaced by a new file, so that
  // the file belongs to the run and has only the permissions given.
  kReplace,
  // The create fails; a new file comes into being only where the name was
  // free.
  kFail,
};

struct CreateOptions {
  Existing existing = Existing::kTruncate;
  // When set, the new file takes the permission bits of this open file in
  // place of the defaults. On Windows, which keeps no such bits, a new file
  // has the access its directory gives every new file.
  std::optional<File> permissions_of;
};

// What standard output goes to.
enum class StandardOutput {
  kFile,      // a file or a pipe: no screen to clear, no key to wait for
  kDevice,    // a character device that nobody watches (/dev/null, NUL)
  kTerminal,  // a terminal or a console, which shows each write as it comes
};

// Why the last call that failed did: the system's reason in its own words,
// the same on every host ("No such file or directory", "Not a directory",
// "No space left on device"), and whether it was that the name, or a
// directory on its way, does not exist.
struct Failure {
  std::string reason;
  bool missing = false;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Open files -------------------------------------------------------
  // Opens an existing regular file. Read-write access fails on a read-only
  // file.
  virtual std::optional<File> Open(std::string_view name, Access access) = 0;
  // Opens for reading and writing, its bytes kept, a writable regular file
  // that has this one name and is not open in the run, to be written over
  // from the start and cut to length (CutToLength); fails, changing
  // nothing, for anything else in its place or none. Its date is the one
  // the open found, as for Open. Writing over a short text frees no
  // block, which a truncating create does (on a file system that discards
  // freed blocks, each such free waits for the device). A call of its own:
  // Open takes any name of a file, a link included, and Create empties it.
  virtual std::optional<File> OpenToWriteOver(std::string_view name) = 0;
  // Creates an empty regular file for reading and writing. An existing
  // name is handled as `options.existing` says; a read-only file, a
  // directory, a FIFO or a device in its place makes the create fail and
  // stays as it is.
  virtual std::optional<File> Create(std::string_view name,
                                     const CreateOptions& options) = 0;
  // Opens an input that is read once, from its start: a regular file, a
  // pipe or named pipe, or a character device; anything but a directory.
  // The path is taken as the host takes a path (a backslash in it is no
  // separator on POSIX). A named pipe's open waits for its writer.
  virtual std::optional<File> OpenStream(std::string_view path) = 0;
  // The plain create of a file the run writes: Existing::kTruncate.
  std::optional<File> Create(std::string_view name) { return Create(name, {}); }
  // Positions at a byte offset from the start.
  virtual bool Seek(File file, int64_t offset) = 0;
  // Reads up to `count` bytes; returns the bytes moved (0 at the end) or -1.
  virtual int64_t Read(File file, void* buffer, size_t count) = 0;
  // Writes up to `count` bytes; returns the bytes moved or -1.
  virtual int64_t Write(File file, const void* data, size_t count) = 0;
  // Copies up to `count` bytes from `from`'s position to `to`'s, both moving
  // on by the bytes copied; returns the bytes moved (0 at `from`'s end) or
  // -1. Where the host can, the bytes never pass through the run: the
  // system copies them within itself.
  virtual int64_t CopyRange(File from, File to, size_t count) = 0;
  virtual std::optional<int64_t> Size(File file) = 0;
  // Cuts a file open for writing to its first `length` bytes, the bytes
  // written before included; a file no longer than that stays as it is.
  // The end of a write over in place; apart from Close, whose handle goes
  // even when it fails, so that a sheet not cut is told from one not
  // closed, and neither is stamped.
  virtual bool CutToLength(File file, int64_t length) = 0;
  // Hands written data to the system. A call of its own, not part of
  // Sync: the culled database's last bytes go to the system before its
  // sheets are finished, so that where their one sync covers the whole
  // file system it covers the database too and the database's own Sync,
  // later, finds little left to do.
  virtual bool Flush(File file) = 0;
  // Flushes and asks the system to begin writing the data to the disk
  // without waiting for it, so that a later Sync waits for less. Makes
  // nothing durable: only Sync does. A call of its own because the
  // import's copy goes to the disk while its sets are read; Windows has no
  // such hint, and there it only flushes.
  virtual bool StartWriteBack(File file) = 0;
  // Flushes and makes the data durable.
  virtual bool Sync(File file) = 0;
  // Flushes and closes; the handle is released even when this fails.
  virtual bool Close(File file) = 0;
  virtual std::optional<PackedDateTime> GetFileTime(File file) = 0;
  virtual bool SetFileTime(File file, PackedDateTime stamp) = 0;
  // Gives `file` the owner and group of `model` where the run may give a
  // file another owner (root on POSIX), and with `permission_bits` also
  // its permission bits. True when the file has them afterwards, or keeps
  // what its create gave where the run may not change it; false when a
  // change the run may make failed. Windows keeps neither: true.
  virtual bool TakeOwnership(File file, File model, bool permission_bits) = 0;
  // True when `name` is now a name of the regular file `file` is open on
  // (the same device and inode), not a file someone put in its place; a
  // symbolic link in its place is not.
  virtual bool SameFile(File file, std::string_view name) = 0;

  // --- Names in a directory --------------------------------------------
  // Sets the date and time of the file that has this name, without opening
  // it; a symbolic link in its place gets the date itself. Meant for a file
  // the run has just written and closed.
  virtual bool SetFileTimeByName(std::string_view name, PackedDateTime stamp) = 0;
  // Deletes a regular file that is not read-only.
  virtual bool Delete(std::string_view name) = 0;
  // Gives a file a new name; fails, changing nothing, when the new name
  // exists.
  virtual bool Rename(std::string_view from, std::string_view to) = 0;
  // Renames onto an existing name in one atomic step.
  virtual bool Replace(std::string_view from, std::string_view to) = 0;
  // Gives an existing file a second name; fails when the new name exists.
  virtual LinkOutcome Link(std::string_view existing, std::string_view new_name) = 0;
  // True when `name` is a regular file, or a link to one, as the file
  // system compares names; looked up by that name, the directory unread.
  virtual bool Exists(std::string_view name) = 0;
  // The names of the directory's regular files that match the wildcard in
  // the last component of `pattern` (8.3 rules, see name_match.h); empty
  // when none does or the directory cannot be read. A last component
  // without '?' or '*' names one file: it is looked up as for Exists, and
  // the name comes back as the directory spells it.
  virtual std::vector<std::string> FindMatches(std::string_view pattern) = 0;
  // Makes the directory's entries durable.
  virtual SyncOutcome SyncDirectory(std::string_view directory) = 0;
  // Makes durable the bytes of every file written in the directory and
  // closed so far, in one step where the host can (POSIX: one sync of the
  // directory's file system; Windows: each written file was flushed to the
  // disk as it closed). False when any of them may not have reached it.
  // A call of its own, not a Sync of each file, because a run writes
  // thousands of sheets: one sync of them all costs what one of them does.
  virtual bool SyncWrittenFiles(std::string_view directory) = 0;
  // Takes the exclusive lock of one run on the directory, held until the
  // process ends; it never waits for another run. It also fixes the
  // directory for the run: from then on every name in it, its listing and
  // its sync reach the directory the lock found, even when that directory
  // is moved or its path comes to name another one (the run goes with it,
  // or on Windows holds it so that it cannot move). Where the file system
  // keeps no locks (kUnsupported) the directory is fixed all the same.
  virtual LockOutcome LockDirectory(std::string_view directory) = 0;

  // --- Console ------------------------------------------------------------
  // What standard output is.
  virtual StandardOutput OutputKind() = 0;
  // Writes to standard output; flushed at once on a terminal or console,
  // buffered otherwise (also on a device that nobody watches, such as
  // /dev/null, where a million progress marks would cost a million calls).
  virtual void WriteOutput(std::string_view text) = 0;
  virtual void FlushOutput() = 0;
  // Waits for one key from standard input, without echo.
  virtual KeyPress ReadKey() = 0;
  // Reads up to `count` bytes of standard input as they come, as a file is
  // read; returns the bytes moved (0 at its end) or -1.
  virtual int64_t ReadInput(void* buffer, size_t count) = 0;
  // Writes to standard error at once, unbuffered; errors are dropped.
  virtual void WriteError(std::string_view text) = 0;

  // --- Clock --------------------------------------------------------------
  virtual LocalDate Today() = 0;

  // --- Failures and interrupts ------------------------------------------
  // Why the last call that failed did; asked at once after that call,
  // before any other.
  virtual Failure LastFailure() = 0;
  // Names the file that an interrupt removes before it ends the process
  // (one the run has made and not yet swapped in); an empty name drops it.
  // Only a process that asked for it (EndOnInterrupt) is ended so. A call
  // of its own, not an option of Create: the name is given up at the swap
  // or on the way out, which no other call marks.
  virtual void RemoveOnInterrupt(std::string_view name) = 0;
};

}  // namespace orbcull::platform
