/*
 * Tests the POSIX platform against the real file system, pipes and pseudo-terminals, checking
 * results with direct system calls rather than with the platform's own answers. Tests that need a
 * file-size limit, a redirected standard descriptor or a signal run in a forked child, which sends
 * its failures back as text or an exit code, since a check that fails in the child would not reach
 * the parent's test report. Process-wide state changed in the parent, such as the creation mask,
 * the time zone and standard input, is put back before the test goes on. The last part hands the
 * same platform, in a fresh directory, to a contract test through a set of functions that lay out
 * and inspect files.
 */
#include "platform/posix_platform.h"

#include "platform/host_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/platform_contract.h"
#include "support/platform_files.h"
#include "support/runner.h"

namespace orbcull::platform {
namespace {

using test::Bytes;
using test::FileExists;
using test::Packed;
using test::ReadAll;
using test::ReadFile;
using test::TempDir;
using test::TimeZone;
using test::WriteFile;
using test::ZoneInstalled;

// The write-out tests depend on this size: 724 records (99912 bytes) fit under their 100000-byte
// limit and the 725th crosses it, while ten records (1380 bytes) exceed their 1000-byte limit.
constexpr size_t kRecordSize = 138;

// --- Helpers ------------------------------------------------------------

mode_t ModeOf(const std::string& host) {
  // lstat reports on the entry itself, so a symbolic link shows its own mode and not its target's.
  // The result 0 means that there is no entry, which no existing file can give because its type
  // bits are never all zero.
  struct stat st;
  return lstat(host.c_str(), &st) == 0 ? st.st_mode : 0;
}

PosixPlatform MakePlatform() {
  // The platform cannot be copied, so this works only because a returned temporary is built
  // directly in the caller's object. Naming a local variable here and returning it would not
  // compile.
  return PosixPlatform();
}

// What a child process reports: its wait status and the failures it
// wrote (empty when every check held).
struct ChildOutcome {
  // Stays -1 when the child never started. WIFEXITED does not take that value for a normal exit,
  // so Exited is false for each code and a failed pipe or fork cannot pass for a success.
  int status = -1;
  std::string failures;
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `body` in a forked child that ends with exit code 0 after it
// returns; `body` returns the failures it found.
ChildOutcome RunInChild(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int channel[2];
  if (pipe(channel) != 0) return outcome;
  const pid_t pid = fork();
  // The child works on a copy of the parent's memory: it may use the fixture captured by the body,
  // but nothing it changes there comes back. The pipe is its one way to report details.
  if (pid == 0) {
    close(channel[0]);
    const std::string failures = body();
    size_t done = 0;
    // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the last
    // one stopped. On an error it gives up, and the parent sees a shortened report.
    while (done < failures.size()) {
      const ssize_t n = write(channel[1], failures.data() + done, failures.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Ends the child without running destructors of the copied fixture or exit handlers, which
    // belong to the parent, and without writing out stdio buffers inherited from it a second time.
    // A platform local to the body has already been destroyed when the body returned, so its
    // buffered output is out by now.
    _exit(0);
  }
  // The parent must drop its own write end, or the pipe would keep a writer after the child ends
  // and the loop below would never see the end of the data.
  close(channel[1]);
  char chunk[512];
  // The pipe is read to its end before the child is waited for. The other way round, a child with
  // a report larger than the pipe holds would block in write while the parent blocked in waitpid.
  for (;;) {
    const ssize_t n = read(channel[0], chunk, sizeof chunk);
    if (n > 0) {
      outcome.failures.append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(channel[0]);
  // After a failed fork pid is -1, which waitpid would take as any child of the process, so the
  // wait is left out and the status keeps its -1.
  if (pid > 0) waitpid(pid, &outcome.status, 0);
  return outcome;
}

// Collects failure lines inside a child process.
class Failures {
 public:
  // A check that holds leaves no trace, so an empty text means success. Each failure adds one line
  // and the body goes on, so one run of the child can report several.
  void Check(bool holds, const std::string& what) {
    if (!holds) text_ += what + "\n";
  }
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// Points standard input at another descriptor for the life of the object.
class StandardInputFrom {
 public:
  // The original standard input is kept under a spare descriptor before dup2 closes descriptor 0.
  // The caller still owns fd and closes it itself, since dup2 only makes a second reference to the
  // same open file.
  explicit StandardInputFrom(int fd) : saved_(dup(STDIN_FILENO)) {
    dup2(fd, STDIN_FILENO);
  }
  ~StandardInputFrom() {
    // Restoring first and closing second matters: the spare descriptor is the last reference this
    // object has to the original input.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  // A copy would hold the same spare descriptor, and the second destructor would then restore from
  // a closed number, or from one since reused, and close it again.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

class PosixPlatformTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the platform flushes and closes its files before
  // the directory object ends. Each test gets a new fixture, and with it an empty directory and a
  // platform that holds no lock.
  TempDir dir_;
  PosixPlatform platform_ = MakePlatform();
};

// --- Names ----------------------------------------------------------------

TEST(HostNameTest, TurnsEveryBackslashIntoASlash) {
  // The translation works character by character: a doubled backslash gives two slashes rather
  // than one, a drive letter and spaces pass through, and slashes already present stay. An empty
  // name stays empty instead of becoming the root.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\\", "/"},
      {"\\SATEL.DAT", "/SATEL.DAT"},
      {"/data/sats\\SATEL.DAT", "/data/sats/SATEL.DAT"},
      {"C:\\SAT\\", "C:/SAT/"},
      {"a\\\\b", "a//b"},
      {"/data/my sats\\07530.SAT", "/data/my sats/07530.SAT"},
      {"", ""},
  };
  for (const auto& [name, host] : cases) EXPECT_EQ(HostName(name), host) << name;
}

// The count decides how many words are taken, not the closing null pointer: the same array gives
// two words for 3 and none for 1. A count of 0, possible when a program is started without even
// its own name, must not wrap below zero. The space leading \" 12\" is kept.
TEST(ArgumentsTest, AreTheWordsAfterTheProgramName) {
  char program[] = "orbcull";
  char directory[] = "/data/my sats";
  char months[] = " 12";
  char* argv[] = {program, directory, months, nullptr};
  EXPECT_EQ(HostArguments(3, argv), (std::vector<std::string>{"/data/my sats", " 12"}));
  EXPECT_TRUE(HostArguments(1, argv).empty());
  EXPECT_TRUE(HostArguments(0, argv).empty());
}

// --- Kinds of file ------------------------------------------------------------

TEST_F(PosixPlatformTest, OpensCreatesAndDeletesRegularFilesOnly) {
  ASSERT_EQ(mkdir(dir_.File("FOLDER").c_str(), 0755), 0);
  // A FIFO with no reader would block an ordinary open for writing or reading.
  ASSERT_EQ(mkfifo(dir_.File("PIPE").c_str(), 0666), 0);
  // A link to a character device, so that the tests of open and delete have to look at what the
  // link leads to: the link itself would pass as harmless.
  ASSERT_EQ(symlink("/dev/null", dir_.File("DEVICE").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("NOWHERE").c_str(), dir_.File("DANGLING").c_str()), 0);
  // The mode, type bits included, is taken before and after, so a refused call that removed or
  // replaced the entry or changed its permissions would show, not just one that wrongly reported
  // success.
  for (const char* name : {"FOLDER", "PIPE", "DEVICE"}) {
    SCOPED_TRACE(name);
    const mode_t before = ModeOf(dir_.File(name));
    EXPECT_FALSE(platform_.Open(dir_.Name(name), Access::kReadOnly));
    EXPECT_FALSE(platform_.Open(dir_.Name(name), Access::kReadWrite));
    EXPECT_FALSE(platform_.Delete(dir_.Name(name)));
    EXPECT_EQ(ModeOf(dir_.File(name)), before);
  }
  // DEVICE is left out here because a create does not follow a link in its way: it gives the name
  // to a new regular file, as CreateNeverWritesThroughALink shows. A directory or a FIFO is
  // refused instead.
  for (const char* name : {"FOLDER", "PIPE"}) {
    SCOPED_TRACE(name);
    const mode_t before = ModeOf(dir_.File(name));
    EXPECT_FALSE(platform_.Create(dir_.Name(name)));
    EXPECT_EQ(ModeOf(dir_.File(name)), before);
  }
  EXPECT_FALSE(platform_.Open(dir_.Name("MISSING"), Access::kReadOnly));
  EXPECT_FALSE(platform_.Delete(dir_.Name("MISSING")));
  // A delete looks at what the link leads to before it removes the link. Nothing is there to be
  // found to be a regular file, so the call fails and the link stays.
  EXPECT_FALSE(platform_.Delete(dir_.Name("DANGLING")));
  EXPECT_TRUE(FileExists(dir_.File("DANGLING")));
  EXPECT_FALSE(platform_.Open(dir_.Name("NO\\SUCH.DAT"), Access::kReadOnly));
}

TEST_F(PosixPlatformTest, FollowsSymbolicLinksToRegularFiles) {
  // The link holds the bare name TARGET, which the system resolves from the directory the link
  // lies in, whatever the working directory is. Opening goes through such a link, in contrast to
  // Create and SetFileTimeByName.
  WriteFile(dir_.File("TARGET"), "contents");
  ASSERT_EQ(symlink("TARGET", dir_.File("ALIAS").c_str()), 0);
  const std::optional<File> file = platform_.Open(dir_.Name("ALIAS"), Access::kReadWrite);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(platform_, *file, 100), "contents");
  EXPECT_TRUE(platform_.Close(*file));
  // Deleting the link removes the link, never what it points at.
  EXPECT_TRUE(platform_.Delete(dir_.Name("ALIAS")));
  EXPECT_FALSE(FileExists(dir_.File("ALIAS")));
  EXPECT_EQ(ReadFile(dir_.File("TARGET")), "contents");
}

// A file the run writes from the start is its own: a link in its place,
// symbolic or hard, to a file in the directory or outside it, or dangling,
// loses its name to a new file, and what it pointed at keeps its bytes.
TEST_F(PosixPlatformTest, CreateNeverWritesThroughALink) {
  TempDir outside;
  WriteFile(outside.File("PRECIOUS"), "outside");
  WriteFile(dir_.File("SATEL.B01"), "a backup");
  struct Case {
    const char* name;
    const char* how;  // "symbolic" or "hard"
    // A symbolic target may be a bare name, resolved from the link's own directory. A hard one has
    // to be a full host path, because link looks up a relative name from the working directory of
    // the process.
    std::string target;
  };
  const Case cases[] = {
      {"SATEL.$$$", "symbolic", "SATEL.B01"},
      {"07530.SAT", "hard", dir_.File("SATEL.B01")},
      {"00001.SAT", "symbolic", outside.File("PRECIOUS")},
      {"00002.SAT", "hard", outside.File("PRECIOUS")},
      {"00003.SAT", "symbolic", outside.File("LATER")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = dir_.File(c.name);
    ASSERT_EQ(std::string(c.how) == "hard" ? link(c.target.c_str(), host.c_str())
                                           : symlink(c.target.c_str(), host.c_str()),
              0);
    // Nor is it ever written over in place.
    EXPECT_FALSE(platform_.OpenToWriteOver(dir_.Name(c.name)));
    // The create must succeed here although the name is taken. It is the link that gives way, so a
    // caller with a leftover link in its directory is not stopped by it.
    const std::optional<File> file = platform_.Create(dir_.Name(c.name));
    ASSERT_TRUE(file);
    EXPECT_EQ(platform_.Write(*file, "new", 3), 3);
    EXPECT_TRUE(platform_.Close(*file));
    // lstat, so that a surviving symbolic link would be seen as a link and fail S_ISREG. The count
    // of 1 rules out a hard link: had the old file been emptied and written in place, it would
    // still have at least two names.
    struct stat st;
    ASSERT_EQ(lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadFile(host), "new");
  }
  EXPECT_EQ(ReadFile(dir_.File("SATEL.B01")), "a backup");
  EXPECT_EQ(ReadFile(outside.File("PRECIOUS")), "outside");
  // LATER never existed, and a plain creating open through the dangling link would have made it
  // outside the directory.
  EXPECT_FALSE(FileExists(outside.File("LATER")));
}

// Neither is a file open in the run ever emptied, and a read-only file in
// the name's place still makes the create fail, link or not.
TEST_F(PosixPlatformTest, CreateLeavesOpenAndReadOnlyFilesAlone) {
  WriteFile(dir_.File("SATEL.DAT"), "the only copy");
  const std::optional<File> database =
      platform_.Open(dir_.Name("SATEL.DAT"), Access::kReadWrite);
  ASSERT_TRUE(database);
  // The file is writable and has a single name at this point, so what makes the call fail is that
  // the run already has it open.
  EXPECT_FALSE(platform_.OpenToWriteOver(dir_.Name("SATEL.DAT")));
  // The second name leads to the very file that is open. Emptying it would destroy the contents of
  // SATEL.DAT, so the create has to give SATEL.$$$ a new file and leave the open one with its
  // other name.
  ASSERT_EQ(link(dir_.File("SATEL.DAT").c_str(), dir_.File("SATEL.$$$").c_str()), 0);
  const std::optional<File> fresh = platform_.Create(dir_.Name("SATEL.$$$"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(platform_.Close(*fresh));
  EXPECT_EQ(ReadFile(dir_.File("SATEL.DAT")), "the only copy");
  EXPECT_TRUE(platform_.Close(*database));

  WriteFile(dir_.File("SATEL.BAK"), "kept");
  ASSERT_EQ(chmod(dir_.File("SATEL.BAK").c_str(), 0444), 0);
  // Both names share one inode and so one mode: 00004.SAT is read-only as well, although chmod was
  // given the other name.
  ASSERT_EQ(link(dir_.File("SATEL.BAK").c_str(), dir_.File("00004.SAT").c_str()), 0);
  for (const char* name : {"SATEL.BAK", "00004.SAT"}) {
    // The read-only test comes before either rule applies. Under kReplace the old file would not
    // be written at all, only lose its name, and even that is refused. The empty second field
    // means that no model file is given.
    for (const Existing existing : {Existing::kTruncate, Existing::kReplace}) {
      EXPECT_FALSE(platform_.Create(dir_.Name(name), CreateOptions{existing, {}}))
          << name;
    }
    EXPECT_FALSE(platform_.OpenToWriteOver(dir_.Name(name))) << name;
  }
  EXPECT_EQ(ReadFile(dir_.File("SATEL.BAK")), "kept");
  EXPECT_TRUE(FileExists(dir_.File("00004.SAT")));
}

TEST_F(PosixPlatformTest, CreateReplacingOrExclusive) {
  WriteFile(dir_.File("SATEL.DAT"), "database");
  // The two files get different permissions, 0640 and 0666, so that the result tells whether the
  // new file took them from the model or from the leftover it replaced.
  ASSERT_EQ(chmod(dir_.File("SATEL.DAT").c_str(), 0640), 0);
  WriteFile(dir_.File("SATEL.$$$"), "leftover");
  ASSERT_EQ(chmod(dir_.File("SATEL.$$$").c_str(), 0666), 0);
  // Held open, so that its inode number is not given to the new file.
  const int leftover_fd = open(dir_.File("SATEL.$$$").c_str(), O_RDONLY);
  ASSERT_GE(leftover_fd, 0);
  struct stat leftover;
  ASSERT_EQ(fstat(leftover_fd, &leftover), 0);
  const std::optional<File> database =
      platform_.Open(dir_.Name("SATEL.DAT"), Access::kReadWrite);
  ASSERT_TRUE(database);
  // A new file in the leftover's place, with the permissions of the model
  // whatever the creation mask.
  const mode_t mask = umask(0077);
  const std::optional<File> fresh = platform_.Create(
      dir_.Name("SATEL.$$$"), CreateOptions{Existing::kReplace, *database});
  // The mask belongs to the whole process, so it is put back before the first assertion: a failed
  // one leaves the function at once and later tests would run under 0077. With that mask, a file
  // merely created with 0640 would end up as 0600.
  umask(mask);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(platform_.Close(*fresh));
  struct stat st;
  ASSERT_EQ(stat(dir_.File("SATEL.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A different inode number proves that a new file took the name. Emptying the old one and
  // changing its mode would satisfy the two other checks.
  EXPECT_NE(st.st_ino, leftover.st_ino);
  EXPECT_EQ(st.st_size, 0);
  close(leftover_fd);
  // Exclusive: an existing name fails and keeps its bytes; a free one works.
  EXPECT_FALSE(
      platform_.Create(dir_.Name("SATEL.DAT"), CreateOptions{Existing::kFail, {}}));
  EXPECT_EQ(ReadFile(dir_.File("SATEL.DAT")), "database");
  // The exclusive create takes its permissions from the model too, here under the ordinary mask.
  const std::optional<File> copy =
      platform_.Create(dir_.Name("SATEL.B00"), CreateOptions{Existing::kFail, *database});
  ASSERT_TRUE(copy);
  EXPECT_TRUE(platform_.Close(*copy));
  EXPECT_EQ(ModeOf(dir_.File("SATEL.B00")) & 07777, 0640u);
  EXPECT_TRUE(platform_.Close(*database));
}

// A file that the creation mask leaves without its owner-write bit is
// read-only and so refused; it is not left behind either.
TEST_F(PosixPlatformTest, CreateLeavesNothingWhenTheMaskMakesTheFileReadOnly) {
  // The mask 0222 takes the write bits from owner, group and others, whatever mode the create asks
  // for. It is lifted again before the checks, which may leave the function early.
  const mode_t previous = umask(0222);
  const std::optional<File> file = platform_.Create(dir_.Name("SATEL.$$$"));
  umask(previous);
  EXPECT_FALSE(file);
  EXPECT_FALSE(FileExists(dir_.File("SATEL.$$$")));
}

// --- Read-only files ---------------------------------------------------------

TEST_F(PosixPlatformTest, ReadOnlyIsTheClearOwnerWriteBitEvenForRoot) {
  // 0464: others may write, the owner may not; the owner's bit decides.
  for (const mode_t mode : {mode_t{0444}, mode_t{0464}}) {
    SCOPED_TRACE(mode);
    WriteFile(dir_.File("SATEL.BAK"), "old backup");
    ASSERT_EQ(chmod(dir_.File("SATEL.BAK").c_str(), mode), 0);

    EXPECT_FALSE(platform_.Open(dir_.Name("SATEL.BAK"), Access::kReadWrite));
    EXPECT_FALSE(platform_.Create(dir_.Name("SATEL.BAK")));
    EXPECT_FALSE(platform_.Delete(dir_.Name("SATEL.BAK")));
    EXPECT_EQ(ReadFile(dir_.File("SATEL.BAK")), "old backup");
    // An empty file has no bytes to lose, yet the refusal must be the same: the owner-write bit
    // decides, not the size.
    WriteFile(dir_.File("EMPTY"), "");
    ASSERT_EQ(chmod(dir_.File("EMPTY").c_str(), mode), 0);
    EXPECT_FALSE(platform_.Create(dir_.Name("EMPTY")));
    EXPECT_FALSE(platform_.Open(dir_.Name("EMPTY"), Access::kReadWrite));
    // The platform refuses to delete a read-only file, so the test removes it by the system call,
    // which asks for write permission on the directory alone. The next round then starts with free
    // names.
    ASSERT_EQ(unlink(dir_.File("EMPTY").c_str()), 0);

    // A read-only file can still be renamed, and stays read-only.
    EXPECT_TRUE(platform_.Rename(dir_.Name("SATEL.BAK"), dir_.Name("SATEL.B99")));
    EXPECT_EQ(ReadFile(dir_.File("SATEL.B99")), "old backup");
    // A rename changes the directory entry and not the file, so the full permission bits, 0444 or
    // 0464, have to arrive unchanged under the new name.
    EXPECT_EQ(ModeOf(dir_.File("SATEL.B99")) & 07777, mode);
    ASSERT_EQ(unlink(dir_.File("SATEL.B99").c_str()), 0);
  }
}

// --- A write-out that fails ---------------------------------------------------

// A file system that is full: past RLIMIT_FSIZE, with SIGXFSZ ignored,
// write(2) fails with EFBIG. The limit is set in a child process only.
TEST_F(PosixPlatformTest, AFailedWriteOutIsNeverLost) {
  const ChildOutcome outcome = RunInChild([this] {
    Failures failures;
    // By default SIGXFSZ would end the child at the first write past the limit. Ignored, it leaves
    // the write to fail with an error that the platform has to pass on.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100000, 100000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed\n");
    PosixPlatform platform = MakePlatform();
    const std::string record = Bytes(0, kRecordSize);

    // Appending records: a Write whose write-out fails reports it, and so
    // does everything after it.
    std::optional<File> file = platform.Create(dir_.Name("SATEL.$$$"));
    failures.Check(file.has_value(), "create");
    if (!file) return failures.text();
    size_t written = 0;
    // The bound of 2000 records (276000 bytes) keeps the loop finite if failures are never
    // reported. Some records beyond the limit may still be accepted, as they are only in memory
    // until the buffer is written out.
    while (written < 2000 &&
           platform.Write(*file, record.data(), kRecordSize) == int64_t{kRecordSize}) {
      ++written;
    }
    failures.Check(written < 2000, "every write succeeded past the limit");
    // The allowance of 65536 bytes is for data accepted into memory but not yet written. The sum
    // is 165536 bytes, so at most 1199 records may have been reported as written before the first
    // failure.
    failures.Check(written * kRecordSize <= 100000 + 65536, "the failure came late");
    // Once a write-out has failed, accepted data is missing from the file. A later success would
    // hide that gap, so write, flush and close must each go on failing, and a caller that checks
    // only the close still learns of it.
    failures.Check(platform.Write(*file, record.data(), kRecordSize) == -1,
                   "write after the failure");
    failures.Check(!platform.Flush(*file), "flush after the failure");
    failures.Check(!platform.Close(*file), "close after the failure");

    // Data still in the buffer: its write-out fails in Flush, Sync or Close.
    for (const char* ending : {"flush", "sync", "close"}) {
      const std::string name = std::string("SHEET.") + ending;
      file = platform.Create(dir_.Name(name));
      if (!file) {
        failures.Check(false, "create " + name);
        continue;
      }
      // The hard limit comes down too, so the later rounds stay under 1000 bytes. They can still
      // create their file, since creating writes no data.
      struct rlimit small = {1000, 1000};
      setrlimit(RLIMIT_FSIZE, &small);
      // All ten writes succeed because the 1380 bytes stay in memory. The failure therefore has
      // nowhere to show but in the call that ends the round.
      for (int k = 0; k < 10; ++k) {
        failures.Check(
            platform.Write(*file, record.data(), kRecordSize) == int64_t{kRecordSize},
            std::string("buffered write before ") + ending);
      }
      // A string rather than the pointer, so that the comparisons below look at the characters.
      const std::string what = ending;
      if (what == "flush")
        failures.Check(!platform.Flush(*file), "flush reported success");
      if (what == "sync") failures.Check(!platform.Sync(*file), "sync reported success");
      // In the flush and sync rounds the error was already reported once, and the close must
      // report it again. In the close round this is the first call that tries to write the data
      // out.
      failures.Check(!platform.Close(*file), std::string("close after ") + ending);
      // A handle that was closed, even with a failure, is no longer good for another close.
      failures.Check(!platform.Close(*file), "second close of " + name);
    }
    return failures.text();
  });
  EXPECT_TRUE(outcome.Exited(0)) << outcome.status;
  EXPECT_EQ(outcome.failures, "");
}

// --- Names in a directory ---------------------------------------------------

TEST_F(PosixPlatformTest, RenameNeverReplaces) {
  using Renamer = std::function<bool(PosixPlatform&, std::string_view, std::string_view)>;
  // The three ways share one set of checks. The two fallbacks are called directly, with whole host
  // names and AT_FDCWD, because Rename would not reach them where the file system has an exclusive
  // rename. For RenameByLinking both kFailed and kUnsupported count as not renamed.
  const std::pair<const char*, Renamer> renamers[] = {
      {"Rename", [](PosixPlatform& p, std::string_view from,
                    std::string_view to) { return p.Rename(from, to); }},
      {"RenameByLinking",
       [](PosixPlatform&, std::string_view from, std::string_view to) {
         return RenameByLinking(AT_FDCWD, HostName(from).c_str(), AT_FDCWD,
                                HostName(to).c_str()) == RenameOutcome::kRenamed;
       }},
      {"RenameAfterCheck",
       [](PosixPlatform&, std::string_view from, std::string_view to) {
         return RenameAfterCheck(AT_FDCWD, HostName(from).c_str(), AT_FDCWD,
                                 HostName(to).c_str());
       }},
  };
  for (const auto& [label, renamer] : renamers) {
    SCOPED_TRACE(label);
    // Each way moves files for good, so it starts with a directory of its own instead of the
    // fixture's.
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), "current");
    WriteFile(dir.File("SATEL.B00"), "previous");
    ASSERT_EQ(symlink("ELSEWHERE", dir.File("SATEL.B01").c_str()), 0);

    EXPECT_FALSE(renamer(platform_, dir.Name("SATEL.DAT"), dir.Name("SATEL.B00")));
    // A dangling link holds the name, too.
    EXPECT_FALSE(renamer(platform_, dir.Name("SATEL.DAT"), dir.Name("SATEL.B01")));
    EXPECT_FALSE(renamer(platform_, dir.Name("MISSING"), dir.Name("SATEL.B02")));
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), "current");
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), "previous");
    EXPECT_FALSE(FileExists(dir.File("SATEL.B02")));

    // UTIME_OMIT leaves the access time alone and sets only the modification time, to a fixed
    // second in the past. A way that copied the bytes into a new file would leave the present time
    // there instead.
    struct timespec times[2] = {{0, UTIME_OMIT}, {600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("SATEL.B00").c_str(), times, 0), 0);
    EXPECT_TRUE(renamer(platform_, dir.Name("SATEL.B00"), dir.Name("SATEL.B02")));
    EXPECT_FALSE(FileExists(dir.File("SATEL.B00")));
    EXPECT_EQ(ReadFile(dir.File("SATEL.B02")), "previous");
    struct stat st;
    ASSERT_EQ(stat(dir.File("SATEL.B02").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 600000000);
    // Linking gives the file two names for a moment. A count of 1 shows that the old name was
    // really taken away afterwards.
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

TEST_F(PosixPlatformTest, FindMatchesSeesMatchingRegularFilesOnly) {
  WriteFile(dir_.File("SATEL.B30"), "");
  ASSERT_EQ(mkdir(dir_.File("SATEL.B40").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir_.File("SATEL.B50").c_str(), 0666), 0);
  WriteFile(dir_.File("TARGET"), "");
  ASSERT_EQ(symlink("TARGET", dir_.File("SATEL.B6X").c_str()), 0);
  ASSERT_EQ(symlink("SATEL.B40", dir_.File("SATEL.B70").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", dir_.File("SATEL.B71").c_str()), 0);
  WriteFile(dir_.File("satel.b8"), "");
  WriteFile(dir_.File("SATEL.B9XY"), "");
  WriteFile(dir_.File("SATEL.B1"), "");
  ASSERT_EQ(chmod(dir_.File("SATEL.B1").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(dir_.File("SUB").c_str(), 0755), 0);
  WriteFile(dir_.File("SUB/SATEL.B20"), "");

  using Names = std::vector<std::string>;
  // A final question mark also matches no character at all, so SATEL.B1? finds SATEL.B1, but it
  // takes no more than one, so SATEL.B9? misses SATEL.B9XY. Wildcards ignore case: SATEL.B8? finds
  // satel.b8, which the plain name SATEL.B8 does not. SATEL.B2? finds nothing because the one
  // candidate lies in SUB, and subdirectories are not searched.
  const std::pair<std::string_view, Names> cases[] = {
      {"SATEL.B3?", {"SATEL.B30"}},
      {"SATEL.B4?", {}},
      {"SATEL.B5?", {}},
      {"SATEL.B6?", {"SATEL.B6X"}},
      {"SATEL.B7?", {}},
      {"SATEL.B8?", {"satel.b8"}},
      {"SATEL.B9?", {}},
      {"SATEL.B1?", {"SATEL.B1"}},
      {"SATEL.B2?", {}},
      {"SATEL.B0?", {}},
      {"SATEL.B??", {"SATEL.B1", "SATEL.B30", "SATEL.B6X", "satel.b8"}},
      // One name without wildcards is looked up as it stands: exactly, a
      // link followed, regular files only.
      {"SATEL.B30", {"SATEL.B30"}},
      {"SATEL.B31", {}},
      {"SATEL.B8", {}},
      {"satel.b8", {"satel.b8"}},
      {"SATEL.B6X", {"SATEL.B6X"}},
      {"SATEL.B40", {}},
      {"SATEL.B50", {}},
      {"SATEL.B70", {}},
      {"SATEL.B71", {}},
      {"SATEL.B1", {"SATEL.B1"}},
  };
  for (const auto& [wildcard, found] : cases) {
    Names names = platform_.FindMatches(dir_.Name(wildcard));
    // The system lists a directory in no promised order, so the result is sorted before the
    // comparison. Byte order puts capitals first, which is why satel.b8 ends the longest list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, found) << wildcard;
  }
  // The five are SATEL.B1, SATEL.B30, SATEL.B6X, SATEL.B9XY and satel.b8. TARGET is a regular file
  // too but has no dot, which this pattern requires.
  EXPECT_EQ(platform_.FindMatches(dir_.Name("*.*")).size(), 5u);
  // The names come back without their directory, so a caller has to put it in front again before
  // opening one.
  EXPECT_EQ(platform_.FindMatches(dir_.Name("SUB\\SATEL.B2?")), Names{"SATEL.B20"});
  EXPECT_TRUE(platform_.FindMatches(dir_.Name("MISSING\\SATEL.B3?")).empty());
  // A regular file in the place of a directory gives an empty result, the same as a missing
  // directory.
  EXPECT_TRUE(platform_.FindMatches(dir_.Name("SATEL.B30\\*.*")).empty());
}

TEST_F(PosixPlatformTest, SyncsADirectoryAndTheFilesWrittenInIt) {
  EXPECT_EQ(platform_.SyncDirectory(dir_.path() + "\\"), SyncOutcome::kSynced);
  EXPECT_EQ(platform_.SyncDirectory(dir_.Name("MISSING\\")), SyncOutcome::kFailed);
  // A file system that keeps no directory on a disk says so (EINVAL).
  EXPECT_EQ(platform_.SyncDirectory("/proc/self\\"), SyncOutcome::kUnsupported);
  EXPECT_TRUE(platform_.SyncWrittenFiles(dir_.path() + "\\"));
  EXPECT_FALSE(platform_.SyncWrittenFiles(dir_.Name("MISSING\\")));
  // The same sync is asked for before and after the lock, because afterwards it has to go through
  // the lock's descriptor instead of one opened for the call.
  ASSERT_EQ(platform_.LockDirectory(dir_.path() + "\\"), LockOutcome::kLocked);
  EXPECT_TRUE(platform_.SyncWrittenFiles(dir_.path() + "\\"));
}

// A date set by name lands on the name's own entry: a symbolic link planted
// in a sheet's place between its close and its stamp dates nothing else.
TEST_F(PosixPlatformTest, ADateSetByNameNeverFollowsASymbolicLink) {
  WriteFile(dir_.File("outside"), "not the run's");
  struct timespec times[2] = {{0, UTIME_OMIT}, {600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.File("outside").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("outside", dir_.File("07530.SAT").c_str()), 0);
  // The return value is left aside on purpose of the check: whether the link itself can be dated
  // does not matter here, only that the file behind it keeps its time and bytes.
  platform_.SetFileTimeByName(dir_.Name("07530.SAT"), PackedDateTime{0x1AA3, 0x1528});
  struct stat st;
  ASSERT_EQ(stat(dir_.File("outside").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 600000000);
  EXPECT_EQ(ReadFile(dir_.File("outside")), "not the run's");
}

TEST_F(PosixPlatformTest, LockIsHeldAgainstEveryOtherHolder) {
  const std::string directory = dir_.path() + "\\";
  ASSERT_EQ(platform_.LockDirectory(directory), LockOutcome::kLocked);
  // Another open file description, as another run has it.
  const int other = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  // An flock belongs to the open file description and not to the process, so a second open in this
  // same process competes for it just as another run would. LOCK_NB makes the conflict an error at
  // once instead of a wait without end.
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);

  // The other way round: a directory locked by someone else.
  ASSERT_EQ(mkdir(dir_.File("OTHER").c_str(), 0755), 0);
  const int holder = open(dir_.File("OTHER").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(platform_.LockDirectory(dir_.Name("OTHER\\")), LockOutcome::kHeldElsewhere);
  // The child inherits a copy of the holder's descriptor, but its platform opens the directory
  // anew and is refused. When the child ends, its copy closes without releasing the lock, since
  // the parent still has the same description open.
  const ChildOutcome child = RunInChild([&] {
    PosixPlatform platform = MakePlatform();
    return platform.LockDirectory(dir_.Name("OTHER\\")) == LockOutcome::kHeldElsewhere
               ? std::string()
               : std::string("child took a held lock\n");
  });
  EXPECT_TRUE(child.Exited(0));
  EXPECT_EQ(child.failures, "");
  close(holder);
  // Closing the holder's last descriptor released its lock, so the same call now succeeds. The
  // platform still holds the lock on the first directory as well.
  EXPECT_EQ(platform_.LockDirectory(dir_.Name("OTHER\\")), LockOutcome::kLocked);

  // A directory that cannot be opened is reported apart from one that is locked, so that a caller
  // can tell a wrong path from another run at work.
  EXPECT_EQ(platform_.LockDirectory(dir_.Name("MISSING\\")), LockOutcome::kFailed);
}

// Everything a run does in its directory after the lock, through the lock's
// handle: a directory moved away, or a path re-pointed at another directory,
// takes none of it elsewhere.
TEST_F(PosixPlatformTest, TheLockedDirectoryIsReachedOnlyThroughTheLock) {
  enum class Change { kRepointed, kMoved };
  for (const Change change : {Change::kRepointed, Change::kMoved}) {
    SCOPED_TRACE(change == Change::kMoved ? "moved" : "re-pointed");
    TempDir root;
    ASSERT_EQ(mkdir(root.File("v1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root.File("v2").c_str(), 0755), 0);
    ASSERT_EQ(symlink("v1", root.File("cur").c_str()), 0);
    // The run names its directory through the link cur, which can be pointed elsewhere while the
    // lock is held.
    const std::string run = root.Name("cur\\");
    WriteFile(root.File("v1/SATEL.DAT"), "old");
    WriteFile(root.File("v1/SATEL.B00"), "backup");
    WriteFile(root.File("v1/SATEL.BAK"), "oldest");
    // The second directory has the same names with different bytes. An operation that resolved the
    // path again would therefore find a file and succeed, and only the contents checked at the end
    // would give it away.
    WriteFile(root.File("v2/SATEL.DAT"), "other");
    WriteFile(root.File("v2/SATEL.B00"), "other backup");
    WriteFile(root.File("v2/SATEL.BAK"), "other oldest");
    WriteFile(root.File("v2/SATEL.$$$"), "other half");

    // A platform of its own for each round, so that no lock or directory descriptor from the first
    // round is left to help the second.
    PosixPlatform platform = MakePlatform();
    ASSERT_EQ(platform.LockDirectory(run), LockOutcome::kLocked);
    const std::optional<File> fresh = platform.Create(run + "SATEL.$$$");
    ASSERT_TRUE(fresh);
    ASSERT_EQ(platform.Write(*fresh, "new", 3), 3);
    ASSERT_TRUE(platform.Close(*fresh));
    // When moved, the directory is no longer found under v1 either, so not even the link's old
    // target leads to it. When merely re-pointed, it keeps its name and only cur changes.
    if (change == Change::kMoved) {
      ASSERT_EQ(rename(root.File("v1").c_str(), root.File("moved").c_str()), 0);
    }
    ASSERT_EQ(unlink(root.File("cur").c_str()), 0);
    ASSERT_EQ(symlink("v2", root.File("cur").c_str()), 0);
    const std::string home = root.File(change == Change::kMoved ? "moved" : "v1");

    // From here on each name goes through cur, which now leads to v2. The steps are those of a
    // backup rotation: SATEL.B00 moves to SATEL.B01, the current file gets the second name
    // SATEL.B00, and SATEL.$$$ takes its place.
    EXPECT_TRUE(platform.Delete(run + "SATEL.BAK"));
    EXPECT_TRUE(platform.Rename(run + "SATEL.B00", run + "SATEL.B01"));
    EXPECT_EQ(platform.FindMatches(run + "SATEL.B0?"),
              std::vector<std::string>{"SATEL.B01"});
    // A second listing finds the same: the handle is read from the start.
    EXPECT_EQ(platform.FindMatches(run + "SATEL.B0?"),
              std::vector<std::string>{"SATEL.B01"});
    EXPECT_EQ(platform.Link(run + "SATEL.DAT", run + "SATEL.B00"), LinkOutcome::kLinked);
    EXPECT_EQ(platform.SyncDirectory(run), SyncOutcome::kSynced);
    // The link above has to come first. The replacement takes the name SATEL.DAT from the old
    // file, which lives on because SATEL.B00 still names it, and at no moment is there no
    // SATEL.DAT.
    EXPECT_TRUE(platform.Replace(run + "SATEL.$$$", run + "SATEL.DAT"));
    EXPECT_TRUE(platform.SetFileTimeByName(run + "SATEL.DAT", PackedDateTime{0x5A21, 0}));
    EXPECT_EQ(platform.SyncDirectory(run), SyncOutcome::kSynced);

    // The contents have each moved one step: \"new\" from SATEL.$$$ to SATEL.DAT, \"old\" from
    // there to SATEL.B00, and \"backup\" from there to SATEL.B01.
    EXPECT_EQ(ReadFile(home + "/SATEL.DAT"), "new");
    EXPECT_EQ(ReadFile(home + "/SATEL.B00"), "old");
    EXPECT_EQ(ReadFile(home + "/SATEL.B01"), "backup");
    EXPECT_FALSE(FileExists(home + "/SATEL.BAK"));
    EXPECT_FALSE(FileExists(home + "/SATEL.$$$"));
    // The directory the path names now is untouched.
    EXPECT_EQ(ReadFile(root.File("v2/SATEL.DAT")), "other");
    EXPECT_EQ(ReadFile(root.File("v2/SATEL.B00")), "other backup");
    EXPECT_EQ(ReadFile(root.File("v2/SATEL.BAK")), "other oldest");
    EXPECT_EQ(ReadFile(root.File("v2/SATEL.$$$")), "other half");
    EXPECT_FALSE(FileExists(root.File("v2/SATEL.B01")));
  }
}

// A directory whose full name leaves no room for a file name within the
// system's limit of a path still works whole, the rotation included.
TEST_F(PosixPlatformTest, ADirectoryNearTheLongestPathWorks) {
  // Linux allows 4095 characters in a path. With 4086, a slash and the nine characters of
  // SATEL.DAT make 4096, one too many. With 4094, the directory and its final slash just fit and
  // no file name does.
  for (const size_t length : {size_t{4086}, size_t{4094}}) {
    SCOPED_TRACE(length);
    TempDir root;
    std::string path = root.path();
    int parent = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    // Components have at most 200 characters, and the last takes what is left after its slash.
    // From a root of 20 characters, 4086 is reached with twenty components of 200 and one of 45.
    // Each is made and opened relative to its parent's descriptor, so the parent can be closed as
    // soon as the child is open.
    while (path.size() < length) {
      const size_t room = length - path.size() - 1;
      const std::string component(std::min<size_t>(room, 200), 'd');
      ASSERT_EQ(mkdirat(parent, component.c_str(), 0755), 0);
      const int child = openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY);
      close(parent);
      ASSERT_GE(child, 0);
      parent = child;
      path += "/" + component;
    }
    ASSERT_EQ(path.size(), length);
    const std::string run = path + "\\";
    PosixPlatform platform = MakePlatform();
    ASSERT_EQ(platform.LockDirectory(run), LockOutcome::kLocked);
    for (const char* name : {"SATEL.DAT", "SATEL.$$$"}) {
      const std::optional<File> file = platform.Create(run + name);
      ASSERT_TRUE(file) << name;
      // Each file gets its own name as contents, nine bytes for both, so the check at the end can
      // tell which of the two now goes by SATEL.DAT.
      ASSERT_EQ(platform.Write(*file, name, 9), 9);
      ASSERT_TRUE(platform.Close(*file));
    }
    EXPECT_TRUE(platform.Rename(run + "SATEL.DAT", run + "SATEL.B05"));
    EXPECT_EQ(platform.FindMatches(run + "SATEL.B0?"),
              std::vector<std::string>{"SATEL.B05"});
    EXPECT_EQ(platform.Link(run + "SATEL.B05", run + "SATEL.DAT"), LinkOutcome::kLinked);
    EXPECT_EQ(platform.SyncDirectory(run), SyncOutcome::kSynced);
    EXPECT_TRUE(platform.Replace(run + "SATEL.$$$", run + "SATEL.DAT"));
    EXPECT_TRUE(platform.SetFileTimeByName(run + "SATEL.DAT", PackedDateTime{0x5A21, 0}));
    EXPECT_TRUE(platform.Delete(run + "SATEL.B05"));
    // Zeroed and longer than the nine bytes read, so that the text is terminated when it is made
    // into a string.
    char bytes[16] = {};
    // The test itself has to go through the descriptor as well, since the full path of the file is
    // too long for the system.
    const int dat = openat(parent, "SATEL.DAT", O_RDONLY);
    ASSERT_GE(dat, 0);
    EXPECT_EQ(read(dat, bytes, sizeof bytes), 9);
    close(dat);
    EXPECT_EQ(std::string(bytes), "SATEL.$$$");
    EXPECT_NE(faccessat(parent, "SATEL.B05", F_OK, 0), 0);
    close(parent);
  }
}

// --- File times ---------------------------------------------------------------

struct Fields {
  // The values need not form a real date: ImpossibleFieldsCarryIntoTheNextUnit passes a month 13
  // and a day 0 through here.
  int year, month, day, hour, minute, second;
};

PackedDateTime Pack(const Fields& f) {
  return Packed(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// A local hour (or part of one) that a zone skips when its clocks go
// forward: times from `from` up to `until` (hour * 60 + minute) on `date`.
struct SkippedTime {
  std::string_view zone;
  int year, month, day;
  // Minutes since midnight, with `from` inside the gap and `until` the first minute after it.
  int from, until;
};

// Lord Howe moves its clocks by half an hour, so its gap runs from 120 to 150: 2:14 is skipped
// there and 2:30 is not, while in Berlin and New York both fall in the gap on their own dates.
constexpr SkippedTime kSkipped[] = {
    {"Europe/Berlin", 2024, 3, 31, 2 * 60, 3 * 60},
    {"America/New_York", 2024, 3, 10, 2 * 60, 3 * 60},
    {"Australia/Lord_Howe", 2024, 10, 6, 2 * 60, 2 * 60 + 30},
};

bool InSkippedTime(std::string_view zone, const Fields& f) {
  for (const SkippedTime& s : kSkipped) {
    // Seconds do not matter, as the gaps begin and end on whole minutes: 2:58:58 is minute 178,
    // inside 120 to 180.
    const int minute = f.hour * 60 + f.minute;
    if (s.zone == zone && s.year == f.year && s.month == f.month && s.day == f.day &&
        minute >= s.from && minute < s.until) {
      return true;
    }
  }
  return false;
}

int DaysIn(int year, int month) {
  // The month counts from 1 and must lie in 1 to 12, or the table is read out of its bounds. A
  // century year is a leap year only when 400 divides it: 2000 is, 2100 is not.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

TEST_F(PosixPlatformTest, PackedTimesSurviveASetAndARead) {
  WriteFile(dir_.File("07530.SAT"), "sheet");
  const std::optional<File> file =
      platform_.Open(dir_.Name("07530.SAT"), Access::kReadWrite);
  ASSERT_TRUE(file);

  // The ends of the packed range come first. 2038-01-19 03:14:08 in UTC is one second past what a
  // signed 32-bit time can hold. The last three are hours that occur twice, in Berlin, New York
  // and Lord Howe, when the clocks go back. All seconds are even, because the packed form counts
  // in steps of two.
  std::vector<Fields> values = {
      {1980, 1, 1, 0, 0, 0},    {2107, 12, 31, 23, 59, 58}, {1999, 12, 31, 23, 59, 58},
      {2000, 2, 29, 12, 0, 0},  {2038, 1, 19, 3, 14, 8},    {2100, 2, 28, 6, 6, 6},
      {2024, 10, 27, 2, 30, 0}, {2024, 11, 3, 1, 30, 0},    {2024, 4, 7, 1, 45, 0},
  };
  // Every day of a year with clock changes in all the zones, at times
  // around the changes and away from them.
  struct TimeOfDay {
    int hour, minute, second;
  };
  const TimeOfDay times_of_day[] = {{0, 0, 0},    {1, 30, 0},  {1, 59, 58}, {2, 0, 0},
                                    {2, 14, 30},  {2, 30, 0},  {2, 58, 58}, {3, 0, 0},
                                    {12, 34, 56}, {23, 59, 58}};
  // 2024 is a leap year, so this adds 366 days of ten times each: 3660 values, or 3669 with those
  // above, set and read in each installed zone.
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= DaysIn(2024, month); ++day) {
      for (const TimeOfDay& t : times_of_day) {
        values.push_back({2024, month, day, t.hour, t.minute, t.second});
      }
    }
  }

  for (const std::string zone :
       {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    if (!ZoneInstalled(zone)) {
      // A zone the system lacks is named in the output, so that a run that tested fewer zones does
      // not look complete.
      std::cout << "Zone " << zone << " is not installed; skipped.\n";
      continue;
    }
    SCOPED_TRACE(zone);
    const TimeZone in_zone(zone);
    for (const Fields& f : values) {
      const PackedDateTime stamp = Pack(f);
      ASSERT_TRUE(platform_.SetFileTime(*file, stamp));
      const std::optional<PackedDateTime> read = platform_.GetFileTime(*file);
      ASSERT_TRUE(read);
      const std::string label = std::to_string(f.year) + "-" + std::to_string(f.month) +
                                "-" + std::to_string(f.day) + " " +
                                std::to_string(f.hour) + ":" + std::to_string(f.minute) +
                                ":" + std::to_string(f.second);
      // A skipped local time does not exist, so it cannot come back as it was set. The conversion
      // shifts it out of the gap, which leaves the day as it was, and only the date is compared. A
      // time that occurs twice must return exactly, whichever of its two moments was chosen.
      if (InSkippedTime(zone, f)) {
        EXPECT_EQ(read->date, stamp.date) << label;
      } else {
        EXPECT_EQ(*read, stamp) << label;
      }
    }
  }
  EXPECT_TRUE(platform_.Close(*file));
}

TEST_F(PosixPlatformTest, ImpossibleFieldsCarryIntoTheNextUnit) {
  struct Carry {
    Fields set;
    Fields read;
  };
  // Each case goes one step past a unit and still fits its packed field: month 13 becomes January
  // of the next year, month 0 December of the one before, and day 0 of March the last of February.
  // A second of 62 is stored as 31 pairs and reads back as a minute and two seconds.
  const Carry cases[] = {
      {{1993, 13, 15, 10, 20, 30}, {1994, 1, 15, 10, 20, 30}},
      {{1994, 0, 10, 8, 0, 0}, {1993, 12, 10, 8, 0, 0}},
      {{1993, 3, 0, 8, 0, 0}, {1993, 2, 28, 8, 0, 0}},
      {{2000, 2, 30, 8, 0, 0}, {2000, 3, 1, 8, 0, 0}},
      {{1999, 12, 31, 24, 0, 0}, {2000, 1, 1, 0, 0, 0}},
      {{2001, 1, 1, 23, 60, 0}, {2001, 1, 2, 0, 0, 0}},
      {{2001, 1, 1, 0, 0, 62}, {2001, 1, 1, 0, 1, 2}},
  };
  WriteFile(dir_.File("07530.SAT"), "sheet");
  // Read-only access is enough here: setting a file's time depends on who owns the file and not on
  // a descriptor open for writing.
  const std::optional<File> file =
      platform_.Open(dir_.Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(file);
  for (const std::string zone : {"UTC", "Europe/Berlin"}) {
    if (!ZoneInstalled(zone)) continue;
    const TimeZone in_zone(zone);
    for (const Carry& c : cases) {
      SCOPED_TRACE(zone + " " + std::to_string(c.set.year) + "-" +
                   std::to_string(c.set.month) + "-" + std::to_string(c.set.day));
      ASSERT_TRUE(platform_.SetFileTime(*file, Pack(c.set)));
      EXPECT_EQ(platform_.GetFileTime(*file), Pack(c.read));
    }
  }
  EXPECT_TRUE(platform_.Close(*file));
}

TEST_F(PosixPlatformTest, TimesOutsideThePackedYearsCannotBeRead) {
  WriteFile(dir_.File("07530.SAT"), "sheet");
  std::optional<File> file;
  // The time of a file is the one its open found, so each new time is read
  // through a new open.
  const auto set_mtime = [&](time_t seconds) {
    // On the first call there is no file yet. Later the old handle is closed before a new one
    // takes its place, or one open file would be left behind by each call.
    if (file) platform_.Close(*file);
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    const bool set = utimensat(AT_FDCWD, dir_.File("07530.SAT").c_str(), times, 0) == 0;
    file = platform_.Open(dir_.Name("07530.SAT"), Access::kReadOnly);
    return set && file.has_value();
  };
  // 1979-12-31 23:59:59 UTC is already 1980 in Berlin.
  const time_t last_of_1979 = 315532799;
  {
    const TimeZone utc("UTC");
    // Time 0 lies in 1970, ten years before the first packed year. The steps after it close in on
    // the limit: the last second of 1979 has no packed form, and the next one is the earliest that
    // has.
    ASSERT_TRUE(set_mtime(0));
    EXPECT_FALSE(platform_.GetFileTime(*file));
    ASSERT_TRUE(set_mtime(last_of_1979));
    EXPECT_FALSE(platform_.GetFileTime(*file));
    ASSERT_TRUE(set_mtime(last_of_1979 + 1));
    EXPECT_EQ(platform_.GetFileTime(*file), Pack({1980, 1, 1, 0, 0, 0}));
    // 2108-01-01 00:00:00 UTC.
    ASSERT_TRUE(set_mtime(4354819200));
    EXPECT_FALSE(platform_.GetFileTime(*file));
    ASSERT_TRUE(set_mtime(4354819199));
    // The second 59 is odd and comes back as 58, since the packed form drops the odd second rather
    // than rounding up, which here would carry into 2108.
    EXPECT_EQ(platform_.GetFileTime(*file), Pack({2107, 12, 31, 23, 59, 58}));
  }
  if (ZoneInstalled("Europe/Berlin")) {
    const TimeZone berlin("Europe/Berlin");
    // The same second that could not be read under UTC is 00:59:59 on 1 January 1980 in Berlin.
    // The range is thus judged by local time, and the odd second is dropped again.
    ASSERT_TRUE(set_mtime(last_of_1979));
    EXPECT_EQ(platform_.GetFileTime(*file), Pack({1980, 1, 1, 0, 59, 58}));
  }
  EXPECT_TRUE(platform_.Close(*file));
}

// A date set by name is set on the name's own entry: a symbolic link in
// the name's place gets it, and what the link points at keeps its own.
TEST_F(PosixPlatformTest, ADateSetByNameIsTheLinksOwn) {
  // The packed time is a local one, so the zone has to be fixed for the expected second at the end
  // to hold.
  const TimeZone utc("UTC");
  WriteFile(dir_.File("TARGET"), "contents");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.File("TARGET").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("TARGET", dir_.File("07530.SAT").c_str()), 0);
  ASSERT_TRUE(platform_.SetFileTimeByName(dir_.Name("07530.SAT"),
                                          Pack({1993, 5, 3, 10, 21, 16})));
  struct stat st;
  // stat follows the link and reads the target's time, and lstat below reads the link's own. Here
  // the call must also have succeeded, where ADateSetByNameNeverFollowsASymbolicLink leaves that
  // open.
  ASSERT_EQ(stat(dir_.File("TARGET").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 600000000);
  ASSERT_EQ(lstat(dir_.File("07530.SAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_mtime, 736424476);  // 1993-05-03 10:21:16 UTC
}

TEST(TodayTest, IsAPlausibleLocalDate) {
  PosixPlatform platform = MakePlatform();
  const LocalDate today = platform.Today();
  // Bounds rather than an exact date, since a second reading of the clock could fall after
  // midnight.
  EXPECT_GE(today.year, 2024);
  EXPECT_GE(today.month, 1);
  EXPECT_LE(today.month, 12);
  EXPECT_GE(today.day, 1);
  EXPECT_LE(today.day, 31);
}

// --- Console ------------------------------------------------------------------

// Points standard output at `host` in a child and runs `body` there.
ChildOutcome WithOutputTo(const std::string& host,
                          const std::function<std::string(PosixPlatform&)>& body) {
  return RunInChild([&] {
    // The redirection comes before the platform is made, so that anything the platform learns
    // about standard output at its start is about this file. It is made inside the lambda and
    // destroyed on its return, which is before RunInChild ends the child with _exit and thus in
    // time to write out what is still buffered.
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return std::string("redirect failed\n");
    close(fd);
    PosixPlatform platform = MakePlatform();
    return body(platform);
  });
}

int64_t SizeOfStandardOutput() {
  struct stat st;
  return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : -1;
}

TEST_F(PosixPlatformTest, OutputToAFileIsBufferedAndUntranslated) {
  const std::string host = dir_.File("listing.txt");
  const ChildOutcome outcome = WithOutputTo(host, [](PosixPlatform& platform) {
    Failures failures;
    failures.Check(platform.OutputKind() == StandardOutput::kFile,
                   "a file counted as a device");
    platform.WriteOutput("\r\n");
    platform.WriteOutput("Banner\r\n");
    failures.Check(SizeOfStandardOutput() == 0, "written before a flush");
    platform.FlushOutput();
    // Two bytes for the first line end and eight for the banner with its own: 10, so no carriage
    // return was added or dropped.
    failures.Check(SizeOfStandardOutput() == 10, "not written by the flush");
    // A million writes of one byte, then one block of 100000, pass through the buffer in very
    // different pieces. The file must hold them in order, 1100012 bytes with the first ten and the
    // last two.
    for (int i = 0; i < 1000000; ++i) platform.WriteOutput(".");
    platform.WriteOutput(std::string(100000, '#'));
    platform.WriteOutput("\r\n");
    return failures.text();  // the platform's end flushes the rest
  });
  EXPECT_TRUE(outcome.Exited(0));
  EXPECT_EQ(outcome.failures, "");
  ASSERT_TRUE(FileExists(host));
  EXPECT_EQ(ReadFile(host), "\r\nBanner\r\n" + std::string(1000000, '.') +
                                std::string(100000, '#') + "\r\n");
}

// /dev/null is a character device but no terminal: written in pieces, as
// a file is (here the output would show no difference, so the test asks).
TEST_F(PosixPlatformTest, OutputDeviceIsACharacterDevice) {
  const ChildOutcome null_device = WithOutputTo("/dev/null", [](PosixPlatform& platform) {
    Failures failures;
    failures.Check(platform.OutputKind() != StandardOutput::kFile, "/dev/null no device");
    failures.Check(platform.OutputKind() != StandardOutput::kTerminal,
                   "/dev/null a terminal");
    return failures.text();
  });
  EXPECT_TRUE(null_device.Exited(0));
  EXPECT_EQ(null_device.failures, "");
  // With descriptor 1 closed there is nothing to ask about, and the platform counts the output as
  // a file.
  const ChildOutcome closed = RunInChild([] {
    close(STDOUT_FILENO);
    PosixPlatform platform = MakePlatform();
    return platform.OutputKind() != StandardOutput::kFile ? std::string("closed output\n")
                                                          : std::string();
  });
  EXPECT_TRUE(closed.Exited(0));
  EXPECT_EQ(closed.failures, "");
}

TEST_F(PosixPlatformTest, BreakKeyEndsWithCode255AndDropsBufferedOutput) {
  const std::string host = dir_.File("listing.txt");
  const ChildOutcome outcome = WithOutputTo(host, [](PosixPlatform& platform) {
    InstallBreakHandler();
    platform.WriteOutput("never shown");
    // The signal is handled before raise returns, so the line after it is reached only if the
    // handler did not end the process. The platform's destructor does not run then either, and the
    // buffered text goes nowhere.
    raise(SIGINT);
    return std::string("survived the break\n");
  });
  EXPECT_TRUE(outcome.Exited(255)) << outcome.status;
  EXPECT_EQ(outcome.failures, "");
  // The redirection created the file, so it exists but must be empty. Text in it would mean that
  // the break wrote out the buffer.
  EXPECT_TRUE(FileExists(host));
  EXPECT_EQ(ReadFile(host), "");
}

// A break key the caller chose to ignore, as a shell does for a job it
// starts in the background, stays ignored.
TEST_F(PosixPlatformTest, IgnoredBreakKeyStaysIgnored) {
  const std::string host = dir_.File("listing.txt");
  const ChildOutcome outcome = WithOutputTo(host, [](PosixPlatform& platform) {
    // The order matters: the signal has to be ignored already when the handler is installed, for
    // that is when the installer can find the caller's choice and leave it alone. The text written
    // after the signal then reaches the file by the platform's ordinary end.
    signal(SIGINT, SIG_IGN);
    InstallBreakHandler();
    raise(SIGINT);
    platform.WriteOutput("went on");
    return std::string();
  });
  EXPECT_TRUE(outcome.Exited(0)) << outcome.status;
  EXPECT_EQ(ReadFile(host), "went on");
}

TEST(PrepareStandardDescriptorsTest, FillsClosedDescriptorsWithTheNullDevice) {
  TempDir dir;
  const std::string host = dir.File("out");
  const ChildOutcome outcome = RunInChild([&] {
    Failures failures;
    // Standard output is put on a file and stays open between two closed neighbours, so the test
    // can tell filling the gaps from replacing all three.
    const int file = open(host.c_str(), O_WRONLY | O_CREAT, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    PrepareStandardDescriptors();
    struct stat null_device;
    struct stat st;
    stat("/dev/null", &null_device);
    // The device number identifies /dev/null. Being a character device alone would not, as a
    // terminal is one too.
    for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
      failures.Check(
          fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev,
          "descriptor " + std::to_string(fd) + " is not /dev/null");
    }
    struct stat out;
    stat(host.c_str(), &out);
    failures.Check(fstat(STDOUT_FILENO, &st) == 0 && st.st_ino == out.st_ino,
                   "an open descriptor was replaced");
    // With all three open, the next file cannot become standard output.
    const int next = open(host.c_str(), O_RDONLY);
    // The system hands out the lowest free descriptor, so a gap left at 0 or 2 would be taken by
    // this open.
    failures.Check(next > STDERR_FILENO, "a file took a standard descriptor");
    return failures.text();
  });
  EXPECT_TRUE(outcome.Exited(0));
  EXPECT_EQ(outcome.failures, "");
}

// --- Keyboard -------------------------------------------------------------------

std::string Describe(const KeyPress& key) {
  // Keys are turned into words so that a whole sequence can be compared at once and a mismatch can
  // be read. The code of an extended key is left out, so these tests do not depend on it.
  switch (key.kind) {
    case KeyPress::Kind::kCharacter:
      return "char " + std::to_string(key.code);
    case KeyPress::Kind::kExtended:
      return "extended";
    case KeyPress::Kind::kEndOfInput:
      return "end";
  }
  return "?";
}

// Standard input is read as it comes, in pieces as asked, to its end; a
// descriptor that cannot be read fails.
TEST(ReadInputTest, ReadsStandardInputToItsEnd) {
  PosixPlatform platform = MakePlatform();
  // The length is given because the text holds a null byte: twelve bytes and the literal's closing
  // null. With the 70000 that follow this makes 70013, more than a Linux pipe holds by default,
  // which is why a second thread does the writing. In one thread the write would wait for a reader
  // that never comes.
  const std::string text =
      std::string("1 25544U\r\n\0\xff", 13) + std::string(70000, 'x');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing the write end is what lets the reading loop come to its end.
    close(fds[1]);
  });
  std::string got;
  {
    const StandardInputFrom input(fds[0]);
    char buffer[4096];
    int64_t n;
    while ((n = platform.ReadInput(buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    // The end of the input is no one-time answer: asking again gives 0 again and not an error.
    EXPECT_EQ(platform.ReadInput(buffer, sizeof buffer), 0);
  }
  writer.join();
  close(fds[0]);
  EXPECT_EQ(got, text);

  // A descriptor open for writing only makes read fail, which must show as -1 and not as the 0 of
  // an ended input.
  const int write_only = open("/dev/null", O_WRONLY);
  ASSERT_GE(write_only, 0);
  {
    const StandardInputFrom input(write_only);
    char byte;
    EXPECT_EQ(platform.ReadInput(&byte, 1), -1);
  }
  close(write_only);
}

// Standard error is written at once, byte for byte, beside buffered output.
TEST_F(PosixPlatformTest, ErrorsAreWrittenAtOnceAndUntranslated) {
  const std::string host = dir_.File("errors.txt");
  const ChildOutcome outcome = RunInChild([&] {
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return std::string("redirect failed\n");
    close(fd);
    PosixPlatform platform = MakePlatform();
    platform.WriteError("a.tle:3: checksum of line 1 fails\n");
    platform.WriteError(std::string("\r\n\0", 3));
    struct stat st;
    // The messages have 34 and 3 bytes. The size is taken while the platform still exists, so a
    // text held back until its destructor would be found missing.
    if (fstat(STDERR_FILENO, &st) != 0 || st.st_size != 37)
      return std::string("not written at once\n");
    return std::string();
  });
  EXPECT_TRUE(outcome.Exited(0));
  EXPECT_EQ(outcome.failures, "");
  EXPECT_EQ(ReadFile(host), std::string("a.tle:3: checksum of line 1 fails\n\r\n\0", 37));
}

TEST(ReadKeyTest, ReadsKeysWholeFromAPipe) {
  struct KeyCase {
    std::string input;
    std::vector<std::string> keys;  // then the end of input, twice
  };
  // A sequence must be taken whole, so the letter put after it shows whether too little or too
  // much was read: after ESC [ 1 5 ~ the next key is z. ESC with nothing behind it is the plain
  // character 27, ESC with a letter is one extended key, and a sequence cut off by the end still
  // counts as one. The byte 0xFF is character 255 and not a negative number or the end.
  const KeyCase cases[] = {
      {"", {}},
      {"a", {"char 97"}},
      {"\r\n", {"char 13", "char 10"}},
      {std::string(1, '\0') + "\xff", {"char 0", "char 255"}},
      {"\x1b", {"char 27"}},
      {"\x1b[A"
       "b",
       {"extended", "char 98"}},
      {"\x1b[15~z", {"extended", "char 122"}},
      {"\x1b[1;5Cy", {"extended", "char 121"}},
      {"\x1bOPq", {"extended", "char 113"}},
      {"\x1b[[Ax", {"extended", "char 120"}},
      {"\x1bx", {"extended"}},
      {"\x1b[", {"extended"}},
      {"\x1b[A\x1b[B", {"extended", "extended"}},
  };
  // One platform serves all the cases, so a byte it kept back from one input would turn up as a
  // key in the next.
  PosixPlatform platform = MakePlatform();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The inputs are a few bytes long and fit into the pipe, so here the write needs no reader
    // yet.
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()),
              static_cast<ssize_t>(c.input.size()));
    close(fds[1]);
    std::vector<std::string> keys;
    {
      const StandardInputFrom input(fds[0]);
      // Two reads more than there are keys: the first must report the end, and the second must
      // report it again rather than wait or fail.
      for (size_t i = 0; i < c.keys.size() + 2; ++i)
        keys.push_back(Describe(platform.ReadKey()));
    }
    close(fds[0]);
    std::vector<std::string> expected = c.keys;
    expected.push_back("end");
    expected.push_back("end");
    EXPECT_EQ(keys, expected);
  }
  const int null_device = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_device, 0);
  {
    const StandardInputFrom input(null_device);
    EXPECT_EQ(Describe(platform.ReadKey()), "end");
  }
  close(null_device);
}

// Waits, within a generous bound, until the terminal behind `master` is in
// the mode of a key read (or out of it again).
bool WaitForKeyReadMode(int master, bool in_read, struct termios& seen) {
  // Up to 20000 tries a millisecond apart, so some twenty seconds. The mode is told by ICANON,
  // which a key read turns off to get bytes without waiting for a line. `seen` is left with the
  // settings that matched, for the caller to examine.
  for (int i = 0; i < 20000; ++i) {
    if (tcgetattr(master, &seen) == 0 && ((seen.c_lflag & ICANON) == 0) == in_read)
      return true;
    usleep(1000);
  }
  return false;
}

std::string DrainMaster(int master) {
  std::string text;
  char chunk[256];
  struct pollfd wait = {master, POLLIN, 0};
  // A timeout of 0 takes what has already arrived and never waits. Once the other side has closed,
  // poll still reports the descriptor while read fails, so the break is needed to end the loop.
  while (poll(&wait, 1, 0) > 0) {
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

TEST(ReadKeyTerminalTest, ReadsWithoutEchoAndRestoresTheTerminal) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child has the new terminal as its standard input, output and error. It reports by exit
    // code, a different one for each check, because text written there would mix with the output
    // under test.
    PosixPlatform platform = MakePlatform();
    struct termios before;
    struct termios after;
    tcgetattr(STDIN_FILENO, &before);
    if (platform.OutputKind() != StandardOutput::kTerminal) _exit(10);
    platform.WriteOutput("ready");  // a terminal: out at once, no flush
    const KeyPress first = platform.ReadKey();
    const KeyPress second = platform.ReadKey();
    tcgetattr(STDIN_FILENO, &after);
    if (first.kind != KeyPress::Kind::kExtended) _exit(11);
    if (second.kind != KeyPress::Kind::kCharacter || second.code != 'x') _exit(12);
    if (after.c_lflag != before.c_lflag) _exit(13);
    _exit(0);
  }
  std::string shown;
  struct termios seen;
  // The key must not be sent before the terminal is in this mode. Earlier it would be echoed by
  // the terminal itself, and the check for a clean output would fail for no fault of the platform.
  ASSERT_TRUE(WaitForKeyReadMode(master, true, seen));
  EXPECT_EQ(seen.c_lflag & ECHO, 0u);
  // ISIG has to stay on during the read, or Ctrl-C would arrive as an ordinary character and the
  // break key would not work. A VMIN of 1 makes the read wait for a key instead of returning
  // empty.
  EXPECT_NE(seen.c_lflag & ISIG, 0u);
  EXPECT_EQ(seen.c_cc[VMIN], 1);
  shown += DrainMaster(master);
  // A cursor key and a letter, typed while the key read waits.
  ASSERT_EQ(write(master, "\x1b[Ax", 4), 4);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Drained a second time after the child has ended, so that an echo of the keys could not be
  // missed. Both pieces together must be the one word the child wrote.
  shown += DrainMaster(master);
  EXPECT_EQ(shown, "ready");  // nothing was echoed
  close(master);
}

TEST(ReadKeyTerminalTest, BreakKeyRestoresTheTerminal) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallBreakHandler();
    PosixPlatform platform = MakePlatform();
    platform.ReadKey();
    // Reached only if the key read returns, and the exit code 0 then fails the test, which expects
    // 255.
    _exit(0);
  }
  struct termios seen;
  ASSERT_TRUE(WaitForKeyReadMode(master, true, seen));
  // The settings were taken in the middle of the read, with ICANON and ECHO turned off. Adding the
  // two back gives what the terminal had before, without a look at it before the child began.
  const tcflag_t before_read = seen.c_lflag | ICANON | ECHO;
  // The terminal turns this byte into SIGINT for the child, so the whole path from the key to the
  // handler is tested and not just the handler.
  ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl-C
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  // The settings belong to the terminal and outlive the child, so a handler that ended the process
  // without restoring them would be found out here.
  ASSERT_EQ(tcgetattr(master, &seen), 0);
  EXPECT_EQ(seen.c_lflag, before_read);
  close(master);
}

}  // namespace
}  // namespace orbcull::platform

namespace orbcull::test {

// The POSIX platform in a fresh temporary directory, for the contract test.
ContractBench HostBench() {
  // The functions below outlive this call, so they share ownership of the directory: each holds a
  // copy of `host`, which holds the pointer. A reference to a local would dangle as soon as the
  // bench is returned.
  const auto dir = std::make_shared<TempDir>();
  const auto host = [dir](const std::string& plain) {
    return dir->File(platform::HostName(plain));
  };
  ContractBench bench;
  bench.keep = dir;
  bench.platform = std::make_shared<platform::PosixPlatform>();
  bench.directory = dir->path() + "\\";
  bench.lay_file = [host](const std::string& plain, const std::string& bytes) {
    WriteFile(host(plain), bytes);
  };
  bench.lay_directory = [host](const std::string& plain) {
    // A fatal assertion returns from the function it stands in, which must therefore return
    // nothing. Here it leaves just this lambda, and the test that called it goes on.
    ASSERT_EQ(mkdir(host(plain).c_str(), 0755), 0) << plain;
  };
  bench.lay_special = [host](const std::string& plain) {
    ASSERT_EQ(mkfifo(host(plain).c_str(), 0666), 0) << plain;
  };
  bench.set_read_only = [host](const std::string& plain, bool read_only) {
    // The owner-write bit is what the platform goes by, and 0444 and 0644 differ in that bit
    // alone.
    ASSERT_EQ(chmod(host(plain).c_str(), read_only ? 0444 : 0644), 0) << plain;
  };
  bench.bytes_of = [host](const std::string& plain) -> std::optional<std::string> {
    struct stat st;
    // A missing name, a directory, a FIFO and a symbolic link all give no value, which keeps them
    // apart from an empty regular file with its empty string. The type is tested first also
    // because opening a FIFO to read it could block.
    if (lstat(host(plain).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ReadFile(host(plain));
  };
  bench.exists = [host](const std::string& plain) {
    struct stat st;
    // lstat counts an entry of whatever kind, so a dangling link exists too, just as it holds its
    // name against a rename.
    return lstat(host(plain).c_str(), &st) == 0;
  };
  return bench;
}

}  // namespace orbcull::test
