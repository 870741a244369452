// A directory sync that fails. Before the swap the sync makes the rotated
// backups and SATEL.B00 durable: where it fails with an I/O error the swap
// is not made (ERROR 6, the new database left as SATEL.$$$, SATEL.DAT as it
// was). After the swap either state is whole, and a failure there is
// absorbed. A file system that does not sync directories at all (EINVAL)
// is no failure. The failures are made by the tracer, in place of the
// directory's own fsync.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

void Lay(const std::string& directory) {
  WriteFile(directory + "/SATEL.DAT",
            Database({DatedRecord("ALPHA", 11111, 20), DatedRecord("BRAVO", 22222, 10),
                      DatedRecord("ALPHA", 11111, 15)}));
  for (int slot = 0; slot < 3; ++slot) {
    WriteFile(directory + "/" + BackupName(slot),
              "generation " + std::to_string(slot + 2) + "\r\n");
  }
}

struct SyncCase {
  const char* label;
  bool before_the_swap;
  int error;
  int code;  // the run's exit code
};

void PrintTo(const SyncCase& c, std::ostream* os) {
  *os << c.label;
}

class DirectorySync : public testing::TestWithParam<SyncCase> {};

TEST_P(DirectorySync, FailureBeforeTheSwapStopsItAndAfterItIsAbsorbed) {
  const SyncCase& c = GetParam();
  if (!CanFailCalls()) GTEST_SKIP() << "the tracer cannot make a call fail here";
  TempDir dir;
  Lay(dir.path());
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string directory = real;
  free(real);

  Reference reference;
  reference.directory = dir.Name("");
  reference.before = RealSnapshot(dir.path());
  {
    TempDir roomy;
    Lay(roomy.path());
    const RunResult result = RunOrbcull({roomy.path(), "12"});
    ASSERT_EQ(result.exit_code, 0) << Tail(result.output);
    reference.console = result.output;
    reference.after = RealSnapshot(roomy.path());
  }

  // The directory's fsync after the link of SATEL.B00 comes before the
  // swap; one after the swap comes after it.
  bool linked = false;
  bool swapped = false;
  bool failed = false;
  RunOptions options;
  options.guard_seconds = 60;
  options.at_change = [&](const TracedCall& call) {
    if (call.change == "link") linked = true;
    if (call.change == "replace") swapped = true;
    const bool directory_sync =
        call.call == "fsync" && !call.paths.empty() && call.paths[0] == directory;
    if (!failed && directory_sync && linked && swapped != c.before_the_swap) {
      failed = true;
      return FailWith(c.error);
    }
    return GoOn();
  };
  const RunResult result = RunOrbcull({dir.path(), "12"}, options);
  if (result.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";

  ASSERT_TRUE(failed) << "no sync of the directory "
                      << (c.before_the_swap ? "before" : "after") << " the swap";
  EXPECT_EQ(result.exit_code, c.code) << Tail(result.output);
  const Snapshot left = RealSnapshot(dir.path());
  Leeway leeway;
  leeway.code = c.code;
  EXPECT_EQ(
      BrokenPromises(reference, Outcome{result.exit_code, result.output, left, {}, {}},
                     leeway),
      "")
      << Describe(left);
  if (c.code == 6) {
    const std::string message = Error6(reference.directory);
    const size_t length = std::min(result.output.size(), message.size());
    EXPECT_EQ(result.output.substr(result.output.size() - length), message);
  }

  // The next run completes from whatever was left.
  const RunResult next = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(next.exit_code, 0) << Tail(next.output);
  if (c.code == 6) {
    EXPECT_EQ(BrokenRecovery(reference, left, RealSnapshot(dir.path())), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    , DirectorySync,
    testing::Values(SyncCase{"InputOutputErrorBeforeTheSwap", true, EIO, 6},
                    SyncCase{"NoSpaceBeforeTheSwap", true, ENOSPC, 6},
                    SyncCase{"NotSupportedBeforeTheSwap", true, EINVAL, 0},
                    SyncCase{"InputOutputErrorAfterTheSwap", false, EIO, 0},
                    SyncCase{"NoSpaceAfterTheSwap", false, ENOSPC, 0},
                    SyncCase{"NotSupportedAfterTheSwap", false, EINVAL, 0}),
    [](const testing::TestParamInfo<SyncCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace orbcull::e2e
