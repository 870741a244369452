// The support's own promises that a test relies on without seeing them: a
// temporary directory goes away whatever a test left in it, without
// touching anything a link inside it points at; a run's result is the
// whole run even when signals keep interrupting the wait for it; and the
// checks of the promise and of the backups catch each way of breaking
// them.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempDirTest, RemovesWhatTestsLeaveAndNeverFollowsALink) {
  TempDir outside;
  WriteFile(outside.File("target"), "not to be touched");
  ASSERT_EQ(mkdir(outside.File("target dir").c_str(), 0500), 0);
  const mode_t target_mode = ModeOf(outside.File("target"));
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_EQ(mkdir(dir.File("write only").c_str(), 0700), 0);
    WriteFile(dir.File("write only/inside"), "x");
    ASSERT_EQ(chmod(dir.File("write only").c_str(), 0300), 0);
    ASSERT_EQ(mkdir(dir.File("read only").c_str(), 0700), 0);
    WriteFile(dir.File("read only/file"), "x");
    ASSERT_EQ(chmod(dir.File("read only/file").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.File("read only").c_str(), 0500), 0);
    ASSERT_EQ(symlink(outside.File("target").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("target dir").c_str(), dir.File("dir link").c_str()),
              0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(ReadFile(outside.File("target")), "not to be touched");
  EXPECT_EQ(ModeOf(outside.File("target")), target_mode);
  EXPECT_EQ(ModeOf(outside.File("target dir")), 0500u);
}

TEST(TempDirTest, LiesUnderTheSystemsTemporaryDirectory) {
  TempDir base;
  const char* old = getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", base.path().c_str(), 1);
  {
    TempDir dir;
    EXPECT_EQ(dir.path().rfind(base.path() + "/", 0), 0u) << dir.path();
    EXPECT_EQ(dir.Name("SATEL.DAT"), dir.path() + "\\SATEL.DAT");
  }
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(ListDirectory(base.path()).empty());
}

void Tick(int) {}

// A handler installed without SA_RESTART makes a blocked waitpid fail with
// EINTR; the run must still be waited for to its end.
TEST(RunOrbcullTest, WaitsForTheWholeRunWhileSignalsInterrupt) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), std::string(138 * 20000, '\0'));
  struct sigaction tick {};
  tick.sa_handler = Tick;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGALRM, &tick, &saved), 0);
  const struct itimerval every_millisecond = {{0, 1000}, {0, 1000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);

  const RunResult result = RunOrbcull({dir.path(), "12"});

  const struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kStage1Heading + std::string(20000, '.') +
                               kStage2Heading + Summary(0));
}

// A held run: each call that can change a file is shown with the files it
// works on, in the order the changes list them; one that the hold makes
// fail is not made and fails in the tool, here the creation of the new
// database (ERROR 2, nothing created).
TEST(RunOrbcullTest, HeldRunShowsEachCallsFilesAndFailsTheOneAsked) {
  if (ToolIsWindows()) GTEST_SKIP() << "tracing a POSIX tool only";
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), std::string(138, '\0'));
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string directory = real;
  free(real);
  const auto is_new_database = [&](const TracedCall& call) {
    return call.change == "create" && !call.paths.empty() &&
           call.paths[0] == directory + "/SATEL.$$$";
  };

  std::vector<TracedCall> calls;
  RunOptions watched;
  watched.at_change = [&](const TracedCall& call) {
    calls.push_back(call);
    return GoOn();
  };
  const RunResult whole = RunOrbcull({dir.path(), "12"}, watched);
  if (whole.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";
  EXPECT_EQ(whole.exit_code, 0) << whole.output;
  ASSERT_EQ(calls.size(), whole.changes.size());
  bool created = false;
  bool replaced = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].index, i + 1);
    EXPECT_EQ(calls[i].change, whole.changes[i]);
    created = created || is_new_database(calls[i]);
    replaced = replaced || (calls[i].change == "replace" && calls[i].paths.size() == 2 &&
                            calls[i].paths[0] == directory + "/SATEL.$$$" &&
                            calls[i].paths[1] == directory + "/SATEL.DAT");
  }
  EXPECT_TRUE(created);
  EXPECT_TRUE(replaced);

  if (!CanFailCalls()) GTEST_SKIP() << "the tracer cannot make a call fail here";
  TempDir failing;
  WriteFile(failing.File("SATEL.DAT"), std::string(138, '\0'));
  real = realpath(failing.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string failing_directory = real;
  free(real);
  RunOptions failed;
  failed.at_change = [&](const TracedCall& call) {
    return call.change == "create" && call.paths.size() == 1 &&
                   call.paths[0] == failing_directory + "/SATEL.$$$"
               ? FailWith(ENOSPC)
               : GoOn();
  };
  const RunResult result = RunOrbcull({failing.path(), "12"}, failed);
  EXPECT_EQ(result.exit_code, 2) << result.output;
  EXPECT_EQ(result.output, kBanner + Error2(failing.Name("")));
  EXPECT_EQ(ListDirectory(failing.path()), std::vector<std::string>{"SATEL.DAT"});
}

Snapshot Files(std::initializer_list<std::pair<const char*, const char*>> files) {
  Snapshot snapshot;
  for (const auto& [name, bytes] : files) snapshot[name].bytes = bytes;
  return snapshot;
}

Entry StampedSheet() {
  Entry sheet;
  sheet.bytes = "the sheet";
  sheet.date = 0x5D97;
  sheet.time = 0x6000;
  return sheet;
}

// A run that ran out of memory: its message on a line of its own at the
// end, SATEL.DAT as it was, SATEL.$$$ perhaps left, the generations kept
// wherever the rotation stopped.
TEST(PromiseTest, OutOfMemory) {
  Reference reference;
  reference.directory = "db\\";
  reference.before =
      Files({{"SATEL.DAT", "old"}, {"SATEL.B00", "b0"}, {"SATEL.BAK", "bak"}});
  reference.after =
      Files({{"SATEL.DAT", "new"}, {"SATEL.B00", "old"}, {"SATEL.B01", "b0"}});
  reference.console = kBanner + kStage1Heading + "*" + kStage2Heading + Summary(1);
  const auto broken = [&](const std::string& console, const Snapshot& after) {
    return BrokenPromises(reference, Outcome{203, console, after, {}, {}}, Leeway{});
  };
  const std::string in_stage_1 = kBanner + kStage1Heading + "**\r\n" + kOutOfMemory;
  EXPECT_EQ(broken(in_stage_1, reference.before), "");
  Snapshot rotating =
      Files({{"SATEL.DAT", "old"}, {"SATEL.B01", "b0"}, {"SATEL.$$$", "ne"}});
  EXPECT_EQ(broken(reference.console + kOutOfMemory, rotating), "");
  EXPECT_NE(broken(kBanner + kStage1Heading + "**" + kOutOfMemory, reference.before), "");
  EXPECT_NE(broken(in_stage_1, Files({{"SATEL.DAT", "ne"}})), "");
  EXPECT_NE(broken(in_stage_1, Files({{"SATEL.DAT", "old"}, {"SATEL.B01", "bak"}})), "");
}

// The next run after a cut one: the new database in place, the one that
// stood in SATEL.B00, every generation kept, every sheet as the
// fault-free run left it, no temporary left.
TEST(PromiseTest, Recovery) {
  Reference reference;
  reference.before = Files({{"SATEL.DAT", "old"}, {"SATEL.B00", "b0"}});
  reference.after =
      Files({{"SATEL.DAT", "new"}, {"SATEL.B00", "old"}, {"SATEL.B01", "b0"}});
  reference.after["00001.SAT"] = StampedSheet();
  reference.code = 0;
  // Cut after SATEL.B00 became a second name of SATEL.DAT: the next run
  // removes that name first, so the generation does not stand twice.
  Snapshot left = Files({{"SATEL.DAT", "old"},
                         {"SATEL.B00", "old"},
                         {"SATEL.B01", "b0"},
                         {"SATEL.$$$", "new"},
                         {"00001.SAT", ""}});
  left["SATEL.DAT"].links = 2;
  left["SATEL.B00"].links = 2;
  Snapshot after =
      Files({{"SATEL.DAT", "new"}, {"SATEL.B00", "old"}, {"SATEL.B02", "b0"}});
  after["00001.SAT"] = StampedSheet();
  EXPECT_EQ(BrokenRecovery(reference, left, after), "");
  Snapshot twice = after;
  twice["SATEL.B01"] = twice["SATEL.B00"];
  EXPECT_NE(BrokenRecovery(reference, left, twice), "");
  Snapshot lost = after;
  lost.erase("SATEL.B02");
  EXPECT_NE(BrokenRecovery(reference, left, lost), "");
  Snapshot unstamped = after;
  unstamped["00001.SAT"].date = 0;
  EXPECT_NE(BrokenRecovery(reference, left, unstamped), "");
  Snapshot leftover = after;
  leftover["SATEL.$B0"].bytes = "old";
  EXPECT_NE(BrokenRecovery(reference, left, leftover), "");
}

TEST(PromiseTest, WrongBackups) {
  const std::vector<std::string> history = {"h1", "h2", "h3"};
  const Snapshot right = Files({{"SATEL.DAT", "x"},
                                {"SATEL.B00", "h3"},
                                {"SATEL.B01", "h2"},
                                {"SATEL.B02", "h1"}});
  EXPECT_EQ(WrongBackups(right, history), "");
  Snapshot missing = right;
  missing.erase("SATEL.B01");
  EXPECT_NE(WrongBackups(missing, history), "");
  Snapshot extra = right;
  extra["SATEL.B03"].bytes = "h0";
  EXPECT_NE(WrongBackups(extra, history), "");
  Snapshot swapped = right;
  std::swap(swapped["SATEL.B00"], swapped["SATEL.B01"]);
  EXPECT_NE(WrongBackups(swapped, history), "");

  std::vector<std::string> long_history;
  Snapshot full;
  for (int run = 1; run <= 102; ++run)
    long_history.push_back(std::to_string(run) + " runs");
  for (int slot = 0; slot < kBackupSlots; ++slot) {
    full[BackupName(slot)].bytes = std::to_string(102 - slot) + " runs";
  }
  EXPECT_EQ(BackupName(100), "SATEL.BAK");
  EXPECT_EQ(WrongBackups(full, long_history), "");
}

}  // namespace
}  // namespace orbcull::test
