// End-to-end tests of what a run may write: the new database and the sheets
// are files of its own, never written through a link; one run at a time;
// a file-size limit is reported; and where the file system keeps no hard
// links, SATEL.B00 is a copy and SATEL.DAT is still never missing.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/element_fixtures.h"
#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

struct stat Lstat(const std::string& path) {
  struct stat st;
  std::memset(&st, 0, sizeof st);
  lstat(path.c_str(), &st);
  return st;
}

// Every file's bytes and modification time, by name.
std::map<std::string, std::pair<std::string, int64_t>> Contents(const std::string& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> contents;
  for (const std::string& name : ListDirectory(dir)) {
    const std::string path = dir + "/" + name;
    contents[name] = {ReadFile(path), static_cast<int64_t>(Lstat(path).st_mtime)};
  }
  return contents;
}

std::string Link(const std::string& how, const std::string& target,
                 const std::string& path) {
  const int done = how == "hard" ? link(target.c_str(), path.c_str())
                                 : symlink(target.c_str(), path.c_str());
  return done == 0 ? "" : std::string("cannot make the link: ") + std::strerror(errno);
}

// A leftover SATEL.$$$ that is a link, to a backup or to a file outside the
// directory, or dangling: the run replaces the name with a new file; no
// backup and no outside file is written, and SATEL.DAT becomes a plain file.
TEST(OwnFiles, LeftoverNewDatabaseThatIsALink) {
  struct Case {
    const char* what;
    const char* how;
    const char* target;  // in the directory, or "outside" names OUTSIDE
  };
  const Case kCases[] = {
      {"symbolic link to a backup", "symbolic", "SATEL.B01"},
      {"hard link to a backup", "hard", "SATEL.B01"},
      {"symbolic link out of the directory", "symbolic", "outside"},
      {"hard link out of the directory", "hard", "outside"},
      {"dangling link out of the directory", "symbolic", "dangling"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Wine shows a Windows program the file a symbolic link points to,
    // never the link: Windows has links of its own.
    if (ToolIsWindows() && std::string(c.how) == "symbolic") continue;
    TempDir dir;
    TempDir elsewhere;
    const std::string outside = elsewhere.File("OUTSIDE");
    WriteFile(outside, "somebody else's file");
    const std::string old = Database({DatedRecord("AO-10", 14129, 5)});
    const std::string b00 = Database({DatedRecord("AO-10", 14129, 40)});
    const std::string b01 = Database({DatedRecord("AO-10", 14129, 80)});
    WriteFile(dir.File("SATEL.DAT"), old);
    WriteFile(dir.File("SATEL.B00"), b00);
    WriteFile(dir.File("SATEL.B01"), b01);
    const std::string target = std::string(c.target) == "outside" ? outside
                               : std::string(c.target) == "dangling"
                                   ? elsewhere.File("NEW")
                                   : c.target;
    const std::string full_target =
        target.find('/') == std::string::npos ? dir.File(target) : target;
    ASSERT_EQ(Link(c.how, std::string(c.how) == "hard" ? full_target : target,
                   dir.File("SATEL.$$$")),
              "");

    const RunResult result = RunOrbcull({dir.path(), "12"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const struct stat database = Lstat(dir.File("SATEL.DAT"));
    EXPECT_TRUE(S_ISREG(database.st_mode));
    EXPECT_EQ(database.st_nlink, 1u);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), old);  // one record, already normal
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B01")), b00);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B02")), b01);
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
    EXPECT_EQ(ReadFile(outside), "somebody else's file");
    EXPECT_EQ(ListDirectory(elsewhere.path()), std::vector<std::string>{"OUTSIDE"});
  }
}

// A sheet that is a link, to a backup, to the database or to a file outside
// the directory: over two runs every backup still holds a database, what the
// link pointed at keeps its bytes and its date, and the sheet is a file of
// its own with the sheet's text.
TEST(OwnFiles, SheetThatIsALink) {
  struct Case {
    const char* what;
    const char* how;
    const char* target;
  };
  const Case kCases[] = {
      {"symbolic link to SATEL.B00", "symbolic", "SATEL.B00"},
      {"hard link to SATEL.B00", "hard", "SATEL.B00"},
      {"symbolic link to SATEL.DAT", "symbolic", "SATEL.DAT"},
      {"hard link to SATEL.DAT", "hard", "SATEL.DAT"},
      {"symbolic link out of the directory", "symbolic", "outside"},
      {"hard link out of the directory", "hard", "outside"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Wine shows a Windows program the file a symbolic link points to,
    // never the link: Windows has links of its own.
    if (ToolIsWindows() && std::string(c.how) == "symbolic") continue;
    TempDir dir;
    TempDir elsewhere;
    const std::string outside = elsewhere.File("OUTSIDE");
    WriteFile(outside, "somebody else's file");
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), old_times, 0), 0);
    const std::string first = Database({DatedRecord("DEMOSAT 7", 7530, 5)});
    const std::string b00 = Database({DatedRecord("DEMOSAT 7", 7530, 40)});
    WriteFile(dir.File("SATEL.DAT"), first);
    WriteFile(dir.File("SATEL.B00"), b00);
    const std::string target = std::string(c.target) == "outside" ? outside : c.target;
    const std::string full_target =
        target.find('/') == std::string::npos ? dir.File(target) : target;
    ASSERT_EQ(Link(c.how, std::string(c.how) == "hard" ? full_target : target,
                   dir.File("07530.SAT")),
              "");

    ASSERT_EQ(RunOrbcull({dir.path(), "12"}).exit_code, 0);
    // The second run finds the sheet current and writes the same database.
    ASSERT_EQ(RunOrbcull({dir.path(), "12"}).exit_code, 0);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), first);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), first);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B01")), first);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B02")), b00);
    const struct stat sheet = Lstat(dir.File("07530.SAT"));
    EXPECT_TRUE(S_ISREG(sheet.st_mode));
    EXPECT_EQ(sheet.st_nlink, 1u);
    EXPECT_EQ(ReadFile(dir.File("07530.SAT")).rfind("Satellite:        DEMOSAT 7\r\n", 0),
              0u);
    EXPECT_EQ(ReadFile(outside), "somebody else's file");
    EXPECT_EQ(Lstat(outside).st_mtime, 1000000000);
  }
}

// A copy of the directory made of hard links (cp -al) shares every file
// with the original, yet runs in the copy never change the original.
TEST(OwnFiles, HardLinkedCopyOfTheDirectoryStaysApart) {
  TempDir original;
  WriteFile(original.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 30),
                                                  DatedRecord("DEMOSAT 7", 7530, 30)}));
  ASSERT_EQ(RunOrbcull({original.path(), "12"}).exit_code, 0);
  const auto before = Contents(original.path());

  TempDir copy;
  for (const std::string& name : ListDirectory(original.path())) {
    ASSERT_EQ(link(original.File(name).c_str(), copy.File(name).c_str()), 0) << name;
  }
  // The copy gets newer element sets, so that its sheets are rewritten.
  ASSERT_EQ(unlink(copy.File("SATEL.DAT").c_str()), 0);
  WriteFile(copy.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 2),
                                              DatedRecord("DEMOSAT 7", 7530, 1)}));
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunOrbcull({copy.path(), "12"}).exit_code, 0);
  }
  EXPECT_EQ(Contents(original.path()), before);
  EXPECT_NE(ReadFile(copy.File("14129.SAT")), ReadFile(original.File("14129.SAT")));
}

#if ORBCULL_TOOL_IS_POSIX  // permission bits, owners, flock, a file-size limit
// The new database is a new file that belongs to the user who runs the tool
// and has the permission bits of SATEL.DAT, whatever a leftover SATEL.$$$
// had and whatever the creation mask.
TEST(OwnFiles, NewDatabaseIsAsPrivateAsTheOld) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
    ASSERT_EQ(chmod(dir.File("SATEL.DAT").c_str(), mode), 0);
    WriteFile(dir.File("SATEL.$$$"), "a leftover of somebody else");
    ASSERT_EQ(chmod(dir.File("SATEL.$$$").c_str(), 0666), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.File("SATEL.$$$").c_str(), kNobody, kNobody), 0);
    }
    const mode_t mask = umask(0077);
    const RunResult result = RunOrbcull({dir.path(), "12"});
    umask(mask);
    ASSERT_EQ(result.exit_code, 0);
    const struct stat database = Lstat(dir.File("SATEL.DAT"));
    EXPECT_EQ(database.st_mode & 07777, mode);
    EXPECT_EQ(database.st_uid, geteuid());
  }
}

// A root job on a user's directory (cron) leaves the new database with the
// owner, group and permission bits of SATEL.DAT, in both tools, and every
// sheet it writes with that owner and group: the user's own next run can
// read the database and write the sheets again.
TEST(OwnFiles, ARootRunKeepsTheDatabasesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  constexpr gid_t kGroup = 1;
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
  ASSERT_EQ(chown(dir.File("SATEL.DAT").c_str(), kNobody, kGroup), 0);
  ASSERT_EQ(chmod(dir.File("SATEL.DAT").c_str(), 0640), 0);
  const auto expect_owned = [&](const std::string& name, bool with_mode) {
    SCOPED_TRACE(name);
    const struct stat st = Lstat(dir.File(name));
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kGroup);
    if (with_mode) {
      EXPECT_EQ(st.st_mode & 07777, mode_t{0640});
    }
  };
  const mode_t mask = umask(0077);
  const RunResult culled = RunOrbcull({dir.path(), "12"});
  umask(mask);
  ASSERT_EQ(culled.exit_code, 0) << Tail(culled.output);
  expect_owned("SATEL.DAT", true);
  expect_owned("14129.SAT", false);

  TempDir in;
  WriteFile(in.File("sets.tle"), kTwoLineSets);
  const RunResult imported = RunImport({dir.path(), in.File("sets.tle")});
  ASSERT_EQ(imported.exit_code, 0) << imported.errors;
  expect_owned("SATEL.DAT", true);
}

// A directory the user may write but not read cannot be locked: two such
// runs could swap in a mixed database, so the run stops with ERROR 2 and
// changes nothing.
TEST(OneRunAtATime, DirectoryThatCannotBeLockedIsError2) {
  ORBCULL_SKIP_UNLESS_TOOL_RUNS_AS(kNobody);
  TempDir dir;
  const std::string database = Database({DatedRecord("AO-10", 14129, 5)});
  WriteFile(dir.File("SATEL.DAT"), database);
  RunOptions options;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(dir.File("SATEL.DAT").c_str(), kNobody, kNobody), 0);
    options.user = kNobody;
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
  const RunResult result = RunOrbcull({dir.path(), "12"}, options);
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.output, kBanner + Error2(dir.path() + "\\"));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"SATEL.DAT"});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), database);
}

// A file-size limit makes the write fail instead of killing the run without
// a word: ERROR 5 for the new database, an unstamped sheet for a sheet.
TEST(FileSizeLimit, IsReportedNotFatal) {
  TempDir dir;
  std::vector<RawRecord> records;
  for (int k = 0; k < 1500; ++k) records.push_back(DatedRecord("SAT", k + 1, 5));
  const std::string large = Database(records);  // 207,000 bytes
  WriteFile(dir.File("SATEL.DAT"), large);
  RunOptions limited;
  limited.file_size_limit = 200000;
  const RunResult result = RunOrbcull({dir.path(), "12"}, limited);
  EXPECT_EQ(result.exit_code, 5);
  const std::string error5 = Error5(dir.path() + "\\");
  ASSERT_GE(result.output.size(), error5.size());
  EXPECT_EQ(result.output.substr(result.output.size() - error5.size()), error5);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), large);
  EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
  EXPECT_FALSE(FileExists(dir.File("SATEL.B00")));

  // A sheet (some 450 bytes) beyond the limit is cut short and not stamped, so
  // the next run without the limit writes it whole.
  TempDir small;
  const std::string one = Database({DatedRecord("DEMOSAT 7", 7530, 5)});
  WriteFile(small.File("SATEL.DAT"), one);
  limited.file_size_limit = 300;
  EXPECT_EQ(RunOrbcull({small.path(), "12"}, limited).exit_code, 0);
  EXPECT_EQ(ReadFile(small.File("SATEL.DAT")), one);
  EXPECT_EQ(ReadFile(small.File("07530.SAT")).size(), 300u);
  EXPECT_EQ(RunOrbcull({small.path(), "12"}).exit_code, 0);
  const std::string whole = ReadFile(small.File("07530.SAT"));
  EXPECT_GT(whole.size(), 300u);
  EXPECT_EQ(whole.substr(whole.size() - 3), "z\r\n");
}
#endif  // ORBCULL_TOOL_IS_POSIX

// On FAT there are no hard links: SATEL.B00 is a copy of SATEL.DAT, the
// swap one replacing rename, and every generation is kept over runs.
TEST(WithoutHardLinks, SatelB00IsACopyOnFat) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a FAT image needs root";
  if (system("command -v mkfs.vfat >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
  }
  TempDir base;
  const std::string image = base.File("fat.img");
  const std::string disk = base.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  ASSERT_EQ(
      system(
          ("truncate -s 4M " + image + " && mkfs.vfat " + image + " >/dev/null").c_str()),
      0);
  if (system(("mount -o loop " + image + " " + disk + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "the system refused to mount a FAT image";
  }
  const Mounted mounted(disk);
  ASSERT_NE(link((disk + "/X").c_str(), (disk + "/Y").c_str()), 0);

  std::vector<std::string> generations;
  for (int run = 0; run < 4; ++run) {
    generations.push_back(Database({DatedRecord("AO-10", 14129, 10 - run)}));
    WriteFile(disk + "/SATEL.DAT", generations.back());
    const RunResult result = RunOrbcull({disk, "12"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(ReadFile(disk + "/SATEL.DAT"), generations.back());
    for (int slot = 0; slot <= run; ++slot) {
      EXPECT_EQ(ReadFile(disk + "/" + BackupName(slot)),
                generations[static_cast<size_t>(run - slot)])
          << BackupName(slot);
    }
    EXPECT_FALSE(FileExists(disk + "/SATEL.$$$"));
  }
}

}  // namespace
}  // namespace orbcull::e2e
