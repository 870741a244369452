// What only the Windows build has, run against orbcull.exe under wine: the
// attribute rule of the rotation, the read-only attribute, another program
// holding the database without delete sharing, the lock of one machine and
// the directory it holds, directories past MAX_PATH and beyond ASCII,
// Windows' own paths, and the break key's control handler. The build leaves
// this file out of the tests of a POSIX tool.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

// Runs the helper to its end; its exit code. Exit code 1 is wine's, for a
// program it very rarely fails to start: the helper is started again, once.
int Helper(const std::vector<std::string>& arguments) {
  int code = 1;
  for (int attempt = 0; attempt < 2 && code == 1; ++attempt) {
    std::vector<std::string> storage;
    Background helper(WindowsHelperArgv(arguments, storage));
    helper.CloseInput();
    code = helper.Wait();
  }
  return code;
}

// Sets or clears attributes as Windows keeps them ("+h", "-r", ...).
void Attrib(const std::string& change, const std::string& path) {
  ASSERT_EQ(Helper({"attrib", change, path}), 0) << change << " " << path;
}

// Every entry of a directory with its bytes.
std::vector<std::pair<std::string, std::string>> Contents(const std::string& directory) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& name : ListDirectory(directory)) {
    contents.emplace_back(name, ReadFile(directory + "/" + name));
  }
  return contents;
}

std::string WindowsPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

const std::string kOld = Database({DatedRecord("AO-10", 14129, 5)});

// --- Attributes ------------------------------------------------------------

// A hidden or system backup alone in its decade is no backup to the
// rotation's search: its decade is not moved, and it blocks the backups
// below it, as a directory in its place would. A plain one moves.
TEST(WindowsAttributes, HiddenOrSystemBackupAloneInItsDecadeIsNotMoved) {
  for (const std::string change : {"+h", "+s", ""}) {
    SCOPED_TRACE(change.empty() ? "plain" : change);
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), kOld);
    for (const char* slot : {"B00", "B26", "B28", "B29", "B30"}) {
      WriteFile(dir.File(std::string("SATEL.") + slot), slot);
    }
    if (!change.empty()) Attrib(change, dir.File("SATEL.B30"));
    const RunResult result = RunOrbcull({dir.path(), "12"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), kOld);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B01")), "B00");
    EXPECT_EQ(ReadFile(dir.File("SATEL.B27")), "B26");
    if (change.empty()) {
      EXPECT_EQ(ReadFile(dir.File("SATEL.B29")), "B28");
      EXPECT_EQ(ReadFile(dir.File("SATEL.B30")), "B29");
      EXPECT_EQ(ReadFile(dir.File("SATEL.B31")), "B30");
    } else {
      EXPECT_EQ(ReadFile(dir.File("SATEL.B28")), "B28");
      EXPECT_EQ(ReadFile(dir.File("SATEL.B29")), "B29");
      EXPECT_EQ(ReadFile(dir.File("SATEL.B30")), "B30");
      EXPECT_FALSE(FileExists(dir.File("SATEL.B31")));
    }
  }
}

// A SATEL.BAK with the read-only attribute is neither deleted nor replaced:
// SATEL.B99 stays too, and the rest of the rotation goes on.
TEST(WindowsAttributes, ReadOnlySatelBakStays) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), kOld);
  WriteFile(dir.File("SATEL.BAK"), "BAK");
  WriteFile(dir.File("SATEL.B99"), "B99");
  WriteFile(dir.File("SATEL.B00"), "B00");
  Attrib("+r", dir.File("SATEL.BAK"));
  const RunResult result = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"14129.SAT", "SATEL.B00", "SATEL.B01", "SATEL.B99",
                                      "SATEL.BAK", "SATEL.DAT"}));
  EXPECT_EQ(ReadFile(dir.File("SATEL.BAK")), "BAK");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B99")), "B99");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B01")), "B00");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), kOld);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), kOld);
  struct stat st;
  ASSERT_EQ(stat(dir.File("SATEL.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // still read-only
}

// --- Sharing ------------------------------------------------------------------

// Another program holds SATEL.DAT open without sharing its deletion: the
// new database cannot replace it, so the run ends with ERROR 6, the old
// database stays and the new one is left as SATEL.$$$. Once the other
// program lets go, the next run goes through. (No SATEL.B00 is made while
// the database is held: it could not be removed again.)
TEST(WindowsSharing, DatabaseHeldWithoutDeleteSharingIsError6) {
  TempDir dir;
  const std::string old =
      Database({DatedRecord("AO-10", 14129, 5), DatedRecord("AO-10", 14129, 500)});
  const std::string fresh = Database({DatedRecord("AO-10", 14129, 5)});
  WriteFile(dir.File("SATEL.DAT"), old);
  {
    std::vector<std::string> storage;
    Background holder(WindowsHelperArgv({"hold", dir.File("SATEL.DAT")}, storage));
    ASSERT_EQ(holder.ReadLine(), "held");
    const RunResult result = RunOrbcull({dir.path(), "12"});
    EXPECT_EQ(result.exit_code, 6);
    const std::string error = Error6(dir.path() + "\\");
    ASSERT_GE(result.output.size(), error.size());
    EXPECT_EQ(result.output.substr(result.output.size() - error.size()), error);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), old);
    EXPECT_EQ(ReadFile(dir.File("SATEL.$$$")), fresh);
    EXPECT_FALSE(FileExists(dir.File("SATEL.B00")));
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
  const RunResult after = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(after.exit_code, 0) << after.output;
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), fresh);
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old);
  EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
}

// --- One run at a time ------------------------------------------------------

// While another run holds the directory (here the helper, through the
// tool's own lock, by another spelling of the directory), a run gives
// ERROR 2 and changes nothing, the other run's SATEL.$$$ included. The lock
// leaves no file behind, and a run that dies without a word releases it.
TEST(WindowsLock, SecondRunIsError2UntilTheFirstEnds) {
  for (const bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "the holder is killed" : "the holder ends");
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), kOld);
    WriteFile(dir.File("SATEL.$$$"), "the other run's new database");
    const auto before = Contents(dir.path());
    {
      std::vector<std::string> storage;
      Background holder(
          WindowsHelperArgv({"lock", WindowsPath(dir.path()) + "\\"}, storage));
      ASSERT_EQ(holder.ReadLine(), "locked");
      EXPECT_EQ(Contents(dir.path()), before);
      const RunResult second = RunOrbcull({dir.path(), "12"});
      EXPECT_EQ(second.exit_code, 2);
      EXPECT_EQ(second.output, kBanner + Error2(dir.path() + "\\"));
      EXPECT_EQ(Contents(dir.path()), before);
      if (dies) {
        holder.Signal(SIGKILL);
        EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
      }
    }
    const RunResult free = RunOrbcull({dir.path(), "12"});
    EXPECT_EQ(free.exit_code, 0) << free.output;
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), kOld);
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
  }
}

// The run holds its directory for its whole length (here the helper holds
// it through the tool's own lock, as a run does): the directory cannot be
// renamed or moved meanwhile, so that every name the run forms stays in it.
// Once the holder ends, the directory moves.
TEST(WindowsLock, DirectoryHeldByARunCannotBeMoved) {
  TempDir base;
  const std::string dir = base.File("db");
  const std::string moved = base.File("moved");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFile(dir + "/SATEL.DAT", kOld);
  {
    std::vector<std::string> storage;
    Background holder(WindowsHelperArgv({"lock", WindowsPath(dir) + "\\"}, storage));
    ASSERT_EQ(holder.ReadLine(), "locked");
    EXPECT_EQ(Helper({"move", WindowsPath(dir), WindowsPath(moved)}), 3);
    EXPECT_EQ(ReadFile(dir + "/SATEL.DAT"), kOld);
    EXPECT_FALSE(FileExists(moved));
  }
  EXPECT_EQ(Helper({"move", WindowsPath(dir), WindowsPath(moved)}), 0);
  EXPECT_EQ(ReadFile(moved + "/SATEL.DAT"), kOld);
}

// --- Names ----------------------------------------------------------------------

// A directory whose full name is longer than 260 characters is used whole,
// by the path as typed and by the Windows path of the same directory.
TEST(WindowsNames, DirectoryLongerThan260CharactersWorks) {
  TempDir base;
  std::string dir = base.path();
  while (dir.size() < 300) {
    dir += "/forty characters of one directory name";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
  }
  const RunResult missing = RunOrbcull({dir, "12"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, kBanner + Error1(dir + "\\"));

  WriteFile(dir + "/SATEL.DAT", kOld);
  for (const std::string& typed : {dir, WindowsPath(dir)}) {
    SCOPED_TRACE(typed);
    const RunResult result = RunOrbcull({typed, "12"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output.substr(0, kBanner.size() + kStage1Heading.size()),
              kBanner + kStage1Heading);
    EXPECT_EQ(ReadFile(dir + "/SATEL.DAT"), kOld);
    EXPECT_EQ(ReadFile(dir + "/SATEL.B00"), kOld);
    EXPECT_EQ(ReadFile(dir + "/14129.SAT").rfind("Satellite:        AO-10\r\n", 0), 0u);
  }
  EXPECT_EQ(ReadFile(dir + "/SATEL.B01"), kOld);
}

// A directory named with letters beyond ASCII: the messages show its name
// as the bytes it was typed in (UTF-8), and the run works in it.
TEST(WindowsNames, DirectoryWithNonAsciiLettersWorks) {
  TempDir base;
  const std::string dir =
      base.File("Sat\xC3\xA9lites \xE2\x98\x85 \xE8\xA1\x9B\xE6\x98\x9F");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const RunResult missing = RunOrbcull({dir, "12"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, kBanner + Error1(dir + "\\"));
  WriteFile(dir + "/SATEL.DAT", kOld);
  const RunResult result = RunOrbcull({dir, "12"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFile(dir + "/SATEL.B00"), kOld);
  EXPECT_TRUE(FileExists(dir + "/14129.SAT"));
}

// Windows' own forms of a directory: a drive letter and backslashes, and
// slashes with a trailing one, which gives way to the backslash.
TEST(WindowsNames, DrivePathsAndSlashes) {
  TempDir dir;
  const std::string windows = WindowsPath(dir.path());
  const RunResult missing = RunOrbcull({windows + "\\", "12"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, kBanner + Error1(windows + "\\"));
  const RunResult slashed = RunOrbcull({"Z:" + dir.path() + "/", "12"});
  EXPECT_EQ(slashed.output, kBanner + Error1("Z:" + dir.path() + "\\"));
  WriteFile(dir.File("SATEL.DAT"), kOld);
  EXPECT_EQ(RunOrbcull({windows, "12"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), kOld);
}

// --- The break key ---------------------------------------------------------------

// Ctrl-C at the pause prompt goes to the tool's control handler, which ends
// the run with exit code 255 (the system's own handling would give
// 0xC000013A). Wine turns the interrupt signal into Ctrl-C.
TEST(WindowsBreak, AtThePromptEndsWith255) {
  TempDir dir;
  std::vector<std::string> storage;
  // Standard output a character device, so that the usage waits for a key
  // from the input the test holds open.
  Background tool(OrbcullArgv({}, storage), "/dev/null");
  // Time for wine to start the tool and the tool to reach its prompt; a
  // break key before the handler is in place would end it otherwise.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  tool.Signal(SIGINT);
  EXPECT_EQ(tool.Wait(), 255);
}

}  // namespace
}  // namespace orbcull::e2e
