// The plain file operations of runner.h, the mount guard and the small
// disks the tests mount.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/platform_files.h"
#include "support/runner.h"

namespace orbcull::test {

// A file that cannot be opened gives the same empty string as an empty one, and a read error gives
// the bytes read before it, so a caller that must tell these apart needs FileExists or a check of
// its own.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st;
  // The size only saves reallocations; the loop below reads to the real end, even if the file has
  // grown since.
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so that an error such as a full disk shows in the
  // stream's state instead of being lost in the destructor.
  out.close();
  if (!out) ADD_FAILURE() << "could not write " << path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

Entry RealEntry(const std::string& path, bool dated) {
  Entry entry;
  struct stat st;
  // A missing name gives a default Entry, not a test failure.
  if (lstat(path.c_str(), &st) != 0) return entry;
  entry.links = static_cast<int>(st.st_nlink);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the length it returns must bound the text.
    entry.symbolic_link.assign(target, length > 0 ? static_cast<size_t>(length) : 0);
    return entry;
  }
  entry.bytes = ReadFile(path);
  if (dated) {
    // The packed time is local, so it depends on the TZ in force when the entry is taken.
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    const platform::PackedDateTime packed =
        Packed(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    entry.date = packed.date;
    entry.time = packed.time;
  }
  return entry;
}

Snapshot RealSnapshot(const std::string& directory) {
  Snapshot snapshot;
  for (const std::string& name : ListDirectory(directory)) {
    // Only sheets get their date and time recorded; for other files a changed time makes no
    // difference between snapshots.
    snapshot[name] = RealEntry(directory + "/" + name, IsSheetName(name));
  }
  return snapshot;
}

Mounted::~Mounted() {
  // A lazy unmount succeeds even while files on the disk are still open, so a failed test does not
  // leave the mount in place.
  umount2(path_.c_str(), MNT_DETACH);
}

namespace {

std::string SizeOptions(int64_t pages, int64_t inodes) {
  // With 4096-byte pages, 4 pages and 10 inodes give "size=16384,nr_inodes=10".
  return "size=" + std::to_string(pages * SmallDisk::PageSize()) +
         ",nr_inodes=" + std::to_string(inodes);
}

}  // namespace

SmallDisk::SmallDisk(int64_t pages, int64_t inodes, const char* mode) {
  path_ = base_.File("disk");
  // Another user reaches the disk through the temporary directory.
  chmod(base_.path().c_str(), 0755);
  if (geteuid() != 0) {
    refused_ = "mounting a small tmpfs needs root";
  } else if (mkdir(path_.c_str(), 0755) != 0 ||
             mount("tmpfs", path_.c_str(), "tmpfs", 0,
                   (SizeOptions(pages, inodes) + ",mode=" + mode).c_str()) != 0) {
    refused_ =
        std::string("the system refused to mount a tmpfs: ") + std::strerror(errno);
  } else {
    // The guard is made only after the mount succeeded, so a refused disk never unmounts anything.
    mounted_ = std::make_unique<Mounted>(path_);
  }
}

int64_t SmallDisk::PageSize() {
  return sysconf(_SC_PAGESIZE);
}

bool SmallDisk::Grow(int64_t pages, int64_t inodes) {
  // A remount changes the limits in place and keeps the files, so a test can fill the disk and
  // then give it room.
  return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT,
               SizeOptions(pages, inodes).c_str()) == 0;
}

namespace {

// Runs a system command, its output discarded; its exit status, or -1 when
// it could not be run.
int RunCommand(const std::vector<std::string>& command) {
  // execvp wants writable char pointers, so they point into this copy, which must not change once
  // they are taken.
  std::vector<std::string> storage = command;
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, whose
    // pending output would otherwise be printed twice. The 127 is the shell's code for a command
    // not found, which Ext4Disk relies on.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A command ended by a signal has no exit status and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// With `bytes` above 0 the image is emptied and formatted anew; with 0 an existing image, such as
// one from CopyImage, is mounted with its contents. A step that fails leaves its reason in
// refused_ and ends the setup.
Ext4Disk::Ext4Disk(std::string image, int64_t bytes) : image_(std::move(image)) {
  path_ = base_.File("mounted");
  if (geteuid() != 0) {
    refused_ = "mounting an ext4 image needs root";
    return;
  }
  if (mkdir(path_.c_str(), 0755) != 0) {
    refused_ = "no mount point";
    return;
  }
  if (bytes > 0) {
    // The inode tables and the journal are written whole now, so that no
    // background initialisation writes to the disk while a test copies it.
    if (truncate(image_.c_str(), 0) != 0 && errno != ENOENT) {
      refused_ = "cannot empty the image";
      return;
    }
    const int fd = open(image_.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
      if (fd >= 0) close(fd);
      refused_ = "cannot make the image";
      return;
    }
    close(fd);
    const int made = RunCommand({"mkfs.ext4", "-q", "-F", "-E",
                                 "lazy_itable_init=0,lazy_journal_init=0", image_});
    if (made != 0) {
      refused_ = made == 127 ? "no mkfs.ext4 (e2fsprogs)" : "mkfs.ext4 failed";
      return;
    }
  }
  // The mount command is used here because it sets up the loop device itself, which the mount
  // system call does not.
  if (RunCommand({"mount", "-t", "ext4", "-o", "loop", image_, path_}) != 0) {
    refused_ = "the system refused to mount an ext4 image on a loop device";
    return;
  }
  mounted_ = true;
}

Ext4Disk::~Ext4Disk() {
  Unmount();
}

bool Ext4Disk::Sync() const {
  const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // syncfs writes out the whole file system that holds the descriptor, so the mount point's
  // directory is enough to name it.
  const bool synced = syncfs(fd) == 0;
  close(fd);
  return synced;
}

bool Ext4Disk::CopyImage(const std::string& copy) const {
  // The copy is taken from the image under the live mount, so it lacks whatever the mounted file
  // system still holds in memory; call Sync first for data that must be in it. Sparse copying
  // keeps the unused space from taking up room.
  return mounted_ && RunCommand({"cp", "--sparse=always", image_, copy}) == 0;
}

bool Ext4Disk::Unmount() {
  if (!mounted_) return true;
  // Cleared before the attempt, so that the destructor after an explicit Unmount does nothing,
  // whatever the result was.
  mounted_ = false;
  // The loop device goes with the last unmount (mount -o loop sets it to
  // clear itself).
  if (umount2(path_.c_str(), 0) == 0) return true;
  // The plain unmount fails while something still uses the disk. Detaching takes it out of the
  // tree anyway, but false tells the caller that the file system may live on and the image may not
  // be final.
  umount2(path_.c_str(), MNT_DETACH);
  return false;
}

}  // namespace orbcull::test
