// The support's own promises that a test relies on without seeing them: a
// temporary directory goes away whatever a test left in it, without
// touching anything a link inside it points at, and a run's result is the
// whole run even when signals keep interrupting the wait for it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/environment.h"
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

}  // namespace
}  // namespace orbcull::test
