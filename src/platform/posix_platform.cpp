// Files and names of the POSIX platform; its console, keyboard and clock
// are in posix_console.cpp.
#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <utility>

#include "platform/buffered_file.h"
#include "platform/name_match.h"
#include "platform/packed_date_time.h"

// Where the system has no path-only descriptors, a directory opened for
// reading serves as the handle.
#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

static_assert(sizeof(off_t) >= 8, "file offsets must be 64 bits wide");

namespace orbcull::platform {

namespace {

bool IsWritableRegular(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// The host directory of a directory name in the tool's terms; an empty one
// is the current directory.
std::string HostDirectory(std::string_view directory) {
  std::string host = HostName(directory);
  return host.empty() ? std::string(".") : host;
}

bool CloseDescriptor(int fd) {
  return close(fd) == 0 || errno == EINTR;
}

}  // namespace

bool WriteAt(NativeFile file, const uint8_t* data, size_t count, int64_t offset) {
  const int fd = static_cast<int>(file);
  while (count > 0) {
    const ssize_t written = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    count -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

int64_t ReadAt(NativeFile file, uint8_t* data, size_t count, int64_t offset) {
  const int fd = static_cast<int>(file);
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, data + done, count - done, static_cast<off_t>(offset));
    // A pipe or a terminal has no offsets: an input stream is read in
    // order, from where the last read ended.
    if (got < 0 && errno == ESPIPE) got = read(fd, data + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
    offset += got;
  }
  return static_cast<int64_t>(done);
}

int64_t CopyNative(NativeFile from, int64_t from_offset, NativeFile to, int64_t to_offset,
                   size_t count) {
#ifdef __linux__
  loff_t in = from_offset;
  loff_t out = to_offset;
  for (;;) {
    const ssize_t copied = copy_file_range(static_cast<int>(from), &in,
                                           static_cast<int>(to), &out, count, 0);
    if (copied >= 0) return copied;
    if (errno == EINTR) continue;
    // A kernel or file system without the call, or files it will not copy
    // between: the plain way.
    if (errno == ENOSYS || errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL)
      return 0;
    return -1;
  }
#else
  (void)from;
  (void)from_offset;
  (void)to;
  (void)to_offset;
  (void)count;
  return 0;
#endif
}

// --- Open files -----------------------------------------------------------

struct tm BrokenDownTime(const FileDate& fields) {
  struct tm broken_down;
  std::memset(&broken_down, 0, sizeof broken_down);
  broken_down.tm_year = fields.year - 1900;
  broken_down.tm_mon = fields.month - 1;
  broken_down.tm_mday = fields.day;
  broken_down.tm_hour = fields.hour;
  broken_down.tm_min = fields.minute;
  broken_down.tm_sec = fields.second;
  broken_down.tm_isdst = -1;
  return broken_down;
}

std::string HostName(std::string_view name) {
  std::string host(name);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

PosixPlatform::PosixPlatform() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode)) {
    // A device nobody watches (/dev/null) cannot show when its bytes
    // arrive: it is written in pieces, as a file is.
    output_kind_ =
        isatty(STDOUT_FILENO) == 1 ? StandardOutput::kTerminal : StandardOutput::kDevice;
  }
  // Without TZ the C library looks at /etc/localtime again at every time
  // conversion, one stat per stamped sheet; naming the same zone file once
  // spares that.
  setenv("TZ", ":/etc/localtime", 0);
  tzset();
  const mode_t mask = umask(0);
  umask(mask);
  mask_keeps_owner_write_ = (mask & S_IWUSR) == 0;
  may_give_away_ = geteuid() == 0;
}

PosixPlatform::~PosixPlatform() {
  files_.CloseAll();
  if (directory_fd_ >= 0) close(directory_fd_);
  if (locked_fd_ >= 0) close(locked_fd_);
  for (const int fd : earlier_locks_) close(fd);
  FlushOutput();
}

bool PosixPlatform::IsOpen(const struct ::stat& st) const {
  const FileNumber number{static_cast<uint64_t>(st.st_dev),
                          static_cast<uint64_t>(st.st_ino)};
  for (const auto& file : files_.slots) {
    if (file->IsOpen() && file->number == number) return true;
  }
  return false;
}

PosixPlatform::Located::~Located() {
  if (owned >= 0) close(owned);
}

PosixPlatform::Located PosixPlatform::Locate(std::string_view name) {
  const size_t backslash = name.rfind('\\');
  if (backslash != std::string_view::npos) {
    const std::string_view directory = name.substr(0, backslash + 1);
    const std::string_view base = name.substr(backslash + 1);
    // A plain last component only; anything else takes the whole path.
    if (!base.empty() && base != "." && base != ".." &&
        base.find('/') == std::string_view::npos) {
      // The locked directory is never looked up by its path again.
      if (locked_fd_ >= 0 && directory == locked_name_) {
        return Located(locked_fd_, std::string(base));
      }
      if (directory_fd_ >= 0 && directory == directory_name_) {
        return Located(directory_fd_, std::string(base));
      }
      const int fd =
          open(HostDirectory(directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        if (directory_fd_ >= 0) return Located(fd, std::string(base), fd);
        directory_fd_ = fd;
        directory_name_.assign(directory);
        return Located(fd, std::string(base));
      }
    }
  }
  return Located(AT_FDCWD, HostName(name));
}

std::optional<File> PosixPlatform::AdoptFile(int fd, bool writable,
                                             const struct ::stat* st) {
  if (st == nullptr) return files_.Adopt(fd, writable, std::nullopt, std::nullopt);
  return files_.Adopt(
      fd, writable,
      FileNumber{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)},
      int64_t{st->st_mtime});
}

std::optional<File> PosixPlatform::Open(std::string_view name, Access access) {
  const Located at = Locate(name);
  const bool writable = access == Access::kReadWrite;
  // Non-blocking, so that a FIFO in the file's place cannot stop the run.
  const int fd =
      openat(at.directory, at.name.c_str(),
             (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode) || (writable && !IsWritableRegular(st))) {
    const int error = !stated               ? errno
                      : S_ISDIR(st.st_mode) ? EISDIR
                      : S_ISREG(st.st_mode) ? EACCES
                                            : ENXIO;
    close(fd);
    errno = error;
    return std::nullopt;
  }
  return AdoptFile(fd, writable, &st);
}

std::optional<File> PosixPlatform::OpenToWriteOver(std::string_view name) {
  const Located at = Locate(name);
  // Never through a symbolic link; non-blocking, so that a FIFO in the
  // file's place cannot stop the run.
  const int fd = openat(at.directory, at.name.c_str(),
                        O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The owner-write bit is tested too, as root may open a read-only file.
  struct stat st;
  if (fstat(fd, &st) != 0 || !IsWritableRegular(st) || st.st_nlink != 1 || IsOpen(st)) {
    close(fd);
    return std::nullopt;
  }
  return AdoptFile(fd, true, &st);
}

std::optional<File> PosixPlatform::OpenStream(std::string_view path) {
  // Blocking: a named pipe's open waits for its writer, and its reads for
  // the bytes as they come.
  const std::string host(path);
  int fd = -1;
  do {
    fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || S_ISDIR(st.st_mode)) {
    const int error = !stated ? errno : EISDIR;
    close(fd);
    errno = error;
    return std::nullopt;
  }
  return AdoptFile(fd, false, &st);
}

Failure PosixPlatform::LastFailure() {
  const int error = errno;
  return Failure{std::strerror(error), error == ENOENT};
}

namespace {

// Non-blocking, so that a FIFO in the file's place cannot stop the run;
// never through a symbolic link.
constexpr int kCreateFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

}  // namespace

int PosixPlatform::OpenTakenName(const Located& at, Existing rule, mode_t initial,
                                 bool& created) {
  const char* const host = at.name.c_str();
  struct stat existing;
  if (fstatat(at.directory, host, &existing, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  const bool link = S_ISLNK(existing.st_mode);
  if (!link && !IsWritableRegular(existing)) return -1;
  if (link || existing.st_nlink > 1 || rule == Existing::kReplace) {
    // The name goes, never what it points to or shares its bytes with.
    if (unlinkat(at.directory, host, 0) != 0) return -1;
    const int fd = openat(at.directory, host, kCreateFlags | O_CREAT | O_EXCL, initial);
    created = fd >= 0;
    return fd;
  }
  return openat(at.directory, host, kCreateFlags);
}

std::optional<File> PosixPlatform::Create(std::string_view name,
                                          const CreateOptions& options) {
  const Located at = Locate(name);
  const char* const host = at.name.c_str();
  std::optional<struct stat> permissions;
  if (options.permissions_of) {
    const OpenFile* model = files_.Find(*options.permissions_of);
    struct stat model_st;
    if (model == nullptr || fstat(static_cast<int>(model->io.native), &model_st) != 0) {
      return std::nullopt;
    }
    permissions = model_st;
  }
  // Owner-only until the permissions are set, so that a private file is
  // never readable by others, not even for a moment.
  const mode_t initial = permissions ? S_IRUSR | S_IWUSR : 0666;
  int fd = openat(at.directory, host, kCreateFlags | O_CREAT | O_EXCL, initial);
  bool created = fd >= 0;
  if (created && options.existing == Existing::kFail) {
    // A new regular file that only this name reaches: nothing to check, so
    // long as the creation mask left it writable.
    if (!mask_keeps_owner_write_) {
      close(fd);
      unlinkat(at.directory, host, 0);
      return std::nullopt;
    }
    if (permissions) fchmod(fd, permissions->st_mode & 0777);
    return AdoptFile(fd, true, nullptr);
  }
  if (!created) {
    if (errno != EEXIST || options.existing == Existing::kFail) return std::nullopt;
    fd = OpenTakenName(at, options.existing, initial, created);
    if (fd < 0) return std::nullopt;
  }
  // An existing file is emptied only once it is known to be a writable
  // regular file with no other name and not open already, so that such a
  // file keeps its bytes even for root.
  struct stat st;
  const bool usable = fstat(fd, &st) == 0 && IsWritableRegular(st) &&
                      (created || (st.st_nlink == 1 && !IsOpen(st) &&
                                   (st.st_size == 0 || ftruncate(fd, 0) == 0)));
  if (!usable) {
    close(fd);
    // A file made read-only by the creation mask is not left behind.
    if (created) unlinkat(at.directory, host, 0);
    return std::nullopt;
  }
  // A file system that keeps no permission bits (FAT) refuses the change;
  // the file then stays owner-only, never more open than asked.
  if (permissions) fchmod(fd, permissions->st_mode & 0777);
  return AdoptFile(fd, true, &st);
}

// --- The native calls of open files ---------------------------------------

std::optional<int64_t> NativeSize(NativeFile file) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return std::nullopt;
  return int64_t{st.st_size};
}

namespace {

bool SyncDescriptor(int fd, int (*sync)(int)) {
  while (sync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The data alone where the system can tell it apart: the caller's own sync
// follows for the rest.
int SyncData(int fd) {
#ifdef __linux__
  return fdatasync(fd);
#else
  return fsync(fd);
#endif
}

// The data syncs started by StartWriteBackNative and not yet waited for,
// by descriptor. Only the run's own thread touches the map; each sync runs
// on a thread of its own and hands back only whether it succeeded.
std::map<int, std::future<bool>>& BackgroundSyncs() {
  static std::map<int, std::future<bool>> syncs;
  return syncs;
}

// Waits for the descriptor's background sync, if one was started: false
// when it failed. A failed sync may take the error from the file, so that
// a later fsync would not report it again: it is reported here.
bool AwaitBackgroundSync(int fd) {
  auto& syncs = BackgroundSyncs();
  const auto found = syncs.find(fd);
  if (found == syncs.end()) return true;
  const bool synced = found->second.get();
  syncs.erase(found);
  return synced;
}

}  // namespace

void StartWriteBackNative(NativeFile file) {
  const int fd = static_cast<int>(file);
  // The data written so far goes to the disk while the run goes on, so
  // that the sync before the swap waits only for what came after: a disk
  // that keeps a cache of its own takes the copy into it at the write-out
  // but empties it only at a sync. One sync at a time; the last one, the
  // caller's, covers everything.
  if (BackgroundSyncs().count(fd) != 0) return;
  try {
    BackgroundSyncs().emplace(fd, std::async(std::launch::async, [fd] {
                                return SyncDescriptor(fd, SyncData);
                              }));
  } catch (const std::exception&) {
    // No thread or no memory to be had: the write-out begins, without a
    // wait.
#ifdef __linux__
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
}

bool SyncNative(NativeFile file) {
  const int fd = static_cast<int>(file);
  const bool earlier = AwaitBackgroundSync(fd);
  return SyncDescriptor(fd, fsync) && earlier;
}

bool CutNative(NativeFile file, int64_t length) {
  while (ftruncate(static_cast<int>(file), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool CloseNative(NativeFile file) {
  const int fd = static_cast<int>(file);
  // The descriptor stays open until its sync is done with it.
  const bool earlier = AwaitBackgroundSync(fd);
  return CloseDescriptor(fd) && earlier;
}

std::optional<int64_t> NativeModified(NativeFile file) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return std::nullopt;
  return int64_t{st.st_mtime};
}

std::optional<PackedDateTime> PackedModified(int64_t modified) {
  const auto seconds = static_cast<time_t>(modified);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  return PackLocalTime(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

// The modification time to set for a packed date and time read as local
// time. The fields go to the calendar as they are: a month 13 or a day 0
// carries over into the neighbouring month or year.
std::optional<struct timespec> LocalSeconds(PackedDateTime stamp) {
  struct tm local = BrokenDownTime(UnpackDateTime(stamp));
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  struct timespec modified;
  modified.tv_sec = seconds;
  modified.tv_nsec = 0;
  return modified;
}

}  // namespace

bool SetNativeModified(NativeFile file, PackedDateTime stamp) {
  const std::optional<struct timespec> modified = LocalSeconds(stamp);
  if (!modified) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
  return futimens(static_cast<int>(file), times) == 0;
}

bool PosixPlatform::TakeOwnership(File file, File model, bool permission_bits) {
  const OpenFile* target = files_.Find(file);
  const OpenFile* source = files_.Find(model);
  if (target == nullptr || source == nullptr) return false;
  // Nothing to ask where the run may change nothing: one call less a sheet.
  if (!may_give_away_ && !permission_bits) return true;
  const int fd = static_cast<int>(target->io.native);
  struct stat want;
  struct stat have;
  if (fstat(static_cast<int>(source->io.native), &want) != 0 || fstat(fd, &have) != 0) {
    return false;
  }
  // Only root may give a file away; anyone else keeps what the create gave.
  // The owner goes first, since a change of owner may clear mode bits.
  if (may_give_away_ && (have.st_uid != want.st_uid || have.st_gid != want.st_gid)) {
    if (fchown(fd, want.st_uid, want.st_gid) != 0) return false;
  }
  // Where the bits already match nothing is asked, so that a file system
  // that keeps no bits of its own (FAT) answers by its mount options alone.
  const mode_t bits = want.st_mode & 0777;
  if (permission_bits && (have.st_mode & 07777) != bits) {
    if (fchmod(fd, bits) != 0) return false;
  }
  return true;
}

bool PosixPlatform::SameFile(File file, std::string_view name) {
  const OpenFile* open = files_.Find(file);
  if (open == nullptr) return false;
  const Located at = Locate(name);
  struct stat named;
  struct stat opened;
  return fstatat(at.directory, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(static_cast<int>(open->io.native), &opened) == 0 &&
         S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

bool PosixPlatform::SetFileTimeByName(std::string_view name, PackedDateTime stamp) {
  const std::optional<struct timespec> modified = LocalSeconds(stamp);
  if (!modified) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
  const Located at = Locate(name);
  return utimensat(at.directory, at.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// --- Names in a directory -------------------------------------------------

bool PosixPlatform::Delete(std::string_view name) {
  const Located at = Locate(name);
  struct stat st;
  if (fstatat(at.directory, at.name.c_str(), &st, 0) != 0 || !IsWritableRegular(st)) {
    return false;
  }
  return unlinkat(at.directory, at.name.c_str(), 0) == 0;
}

RenameOutcome RenameByLinking(int from_directory, const char* from, int to_directory,
                              const char* to) {
  if (linkat(from_directory, from, to_directory, to, 0) != 0) {
    const int error = errno;
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS
               ? RenameOutcome::kUnsupported
               : RenameOutcome::kFailed;
  }
  if (unlinkat(from_directory, from, 0) == 0) return RenameOutcome::kRenamed;
  unlinkat(to_directory, to, 0);
  return RenameOutcome::kFailed;
}

bool RenameAfterCheck(int from_directory, const char* from, int to_directory,
                      const char* to) {
  struct stat st;
  if (fstatat(to_directory, to, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return renameat(from_directory, from, to_directory, to) == 0;
}

bool PosixPlatform::Rename(std::string_view from, std::string_view to) {
  const Located source = Locate(from);
  const Located target = Locate(to);
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, source.directory, source.name.c_str(), target.directory,
              target.name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Anything but "this file system or kernel cannot" is the answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  switch (RenameByLinking(source.directory, source.name.c_str(), target.directory,
                          target.name.c_str())) {
    case RenameOutcome::kRenamed:
      return true;
    case RenameOutcome::kFailed:
      return false;
    case RenameOutcome::kUnsupported:
      break;
  }
  return RenameAfterCheck(source.directory, source.name.c_str(), target.directory,
                          target.name.c_str());
}

bool PosixPlatform::Replace(std::string_view from, std::string_view to) {
  const Located source = Locate(from);
  const Located target = Locate(to);
  return renameat(source.directory, source.name.c_str(), target.directory,
                  target.name.c_str()) == 0;
}

LinkOutcome PosixPlatform::Link(std::string_view existing, std::string_view new_name) {
  const Located source = Locate(existing);
  const Located target = Locate(new_name);
  if (linkat(source.directory, source.name.c_str(), target.directory, target.name.c_str(),
             0) == 0) {
    return LinkOutcome::kLinked;
  }
  const int error = errno;
  // vfat answers EPERM; others say outright that they keep no links.
  if (error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
      error == EXDEV) {
    return LinkOutcome::kUnsupported;
  }
  return LinkOutcome::kFailed;
}

int PosixPlatform::OpenListing(std::string_view directory) {
  if (locked_fd_ >= 0 && directory == locked_name_) {
    // A second descriptor of the locked directory, never its path.
    return fcntl(locked_fd_, F_DUPFD_CLOEXEC, 0);
  }
  return open(HostDirectory(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool PosixPlatform::Exists(std::string_view name) {
  // Looked up as it stands, the directory unread.
  if (name.empty() || name.back() == '\\') return false;
  const Located file = Locate(name);
  struct stat st;
  return fstatat(file.directory, file.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> PosixPlatform::FindMatches(std::string_view pattern) {
  std::vector<std::string> matches;
  const SplitName split = SplitFullName(pattern);
  const std::string_view directory = split.directory;
  const std::string_view wildcard = split.last;
  if (!HasWildcard(wildcard)) {
    if (Exists(pattern)) matches.emplace_back(wildcard);
    return matches;
  }
  const int fd = OpenListing(directory);
  if (fd < 0) return matches;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return matches;
  }
  // A duplicate shares its position with the lock's descriptor, which an
  // earlier listing left at the end.
  rewinddir(listing);
  while (const struct dirent* entry = readdir(listing)) {
    if (!MatchesWildcard(wildcard, entry->d_name)) continue;
    // Only a regular file counts, also when reached through a link.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      regular =
          fstatat(dirfd(listing), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  return matches;
}

int PosixPlatform::SyncThrough(std::string_view directory, int (*sync)(int)) {
  const bool locked = locked_fd_ >= 0 && directory == locked_name_;
  const int fd =
      locked ? locked_fd_
             : open(HostDirectory(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int error = 0;
  while (sync(fd) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  if (!locked && !CloseDescriptor(fd) && error == 0) error = -1;
  return error;
}

SyncOutcome PosixPlatform::SyncDirectory(std::string_view directory) {
  const int error = SyncThrough(directory, fsync);
  if (error == 0) return SyncOutcome::kSynced;
  // A file system that does not sync directories at all says so; any other
  // answer means the entries may not be on the disk.
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP
             ? SyncOutcome::kUnsupported
             : SyncOutcome::kFailed;
}

bool PosixPlatform::SyncWrittenFiles(std::string_view directory) {
  // One call for every sheet of the run: a sync of each would cost a
  // journal commit per sheet.
  return SyncThrough(directory, syncfs) == 0;
}

LockOutcome PosixPlatform::LockDirectory(std::string_view directory) {
  const int fd =
      open(HostDirectory(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockOutcome::kFailed;
  LockOutcome outcome = LockOutcome::kFailed;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      outcome = LockOutcome::kLocked;
      break;
    }
    if (errno == EINTR) continue;
    const int error = errno;
    if (error == EWOULDBLOCK) {
      outcome = LockOutcome::kHeldElsewhere;
    } else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP ||
               error == ENOSYS) {
      // A file system that keeps no locks (some network ones) does not make
      // the tool unusable.
      outcome = LockOutcome::kUnsupported;
    }
    break;
  }
  if (outcome != LockOutcome::kLocked && outcome != LockOutcome::kUnsupported) {
    close(fd);
    return outcome;
  }
  // The descriptor stays open, and the lock held, until the platform goes;
  // from now on it is the run's one way into the directory.
  if (locked_fd_ >= 0) earlier_locks_.push_back(locked_fd_);
  locked_fd_ = fd;
  locked_name_.assign(directory);
  return outcome;
}

}  // namespace orbcull::platform
