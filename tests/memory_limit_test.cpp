// Out of memory: the tool under falling address-space limits, on a
// database of many catalog numbers beside a full chain of backups. Every
// run that starts ends with exit 0 and the right new database, or with the
// out-of-memory message on a line of its own, exit code 203, SATEL.DAT as
// it was and every backup generation kept. Below some limit the process
// cannot even start (the loader cannot map the C library, or the C++
// start-up fails before the tool writes its banner); that is no run, and
// the limits go no lower.
//
// The sanitizers reserve terabytes of address space, so the test runs in
// the plain build only.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBCULL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORBCULL_SANITIZED 1
#endif

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

enum class Ending { kCompleted, kOutOfMemory, kNotStarted };

struct Limited {
  std::string database;  // SATEL.DAT before each run
  Reference reference;   // a run without a limit
  int runs = 0;
  int completed = 0;
  int out_of_memory = 0;
};

// The database and a full chain of backups, so that memory running out in
// the rotation would show.
void Lay(const TempDir& dir, const std::string& database) {
  WriteFile(dir.File("SATEL.DAT"), database);
  for (int slot = 0; slot < kBackupSlots; ++slot) {
    WriteFile(dir.File(BackupName(slot)),
              "the generation in " + BackupName(slot) + "\r\n");
  }
}

// One run under the limit in a fresh directory; checks how it ended.
Ending RunUnder(Limited& limited, int64_t limit) {
  SCOPED_TRACE("address space limit " + std::to_string(limit));
  TempDir dir;
  Lay(dir, limited.database);
  RunOptions options;
  options.address_space_limit = limit;
  options.guard_seconds = 60;
  const RunResult result = RunOrbcull({dir.path(), "12"}, options);
  const Outcome outcome{
      result.exit_code, result.output, RealSnapshot(dir.path()), {}, {}};
  ++limited.runs;
  if (result.exit_code == 0 || result.exit_code == 203) {
    ++(result.exit_code == 0 ? limited.completed : limited.out_of_memory);
    Reference reference = limited.reference;
    reference.directory = dir.Name("");
    // A run that ran out of memory in its extraction may leave the sheets
    // it wrote unstamped, which the next run writes again; a sheet dated
    // current must still be whole.
    Leeway leeway;
    leeway.any_sheet_stale = result.exit_code == 203;
    EXPECT_EQ(BrokenPromises(reference, outcome, leeway), "")
        << "exit " << result.exit_code << Tail(result.output);
    return result.exit_code == 0 ? Ending::kCompleted : Ending::kOutOfMemory;
  }
  // Anything else is only allowed to a process that never began the run:
  // no banner written, nothing changed.
  EXPECT_TRUE(result.output.empty())
      << "exit " << result.exit_code << Tail(result.output);
  EXPECT_TRUE(outcome.after == limited.reference.before) << "exit " << result.exit_code;
  return Ending::kNotStarted;
}

TEST(OutOfMemory, EveryRunUnderAFallingLimitEndsInOneOfTwoWays) {
#ifdef ORBCULL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
  // 30,000 catalog numbers, stored out of name order, each with its sheet.
  std::vector<RawRecord> records;
  constexpr int kCatalogs = 30000;
  for (int i = 0; i < kCatalogs; ++i) {
    const int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % kCatalogs);
    char name[16];
    std::snprintf(name, sizeof name, "SAT %06d", k);
    records.push_back(DatedRecord(name, 1 + k % 100 + 100000 * (k / 100), 10));
  }
  Limited limited;
  limited.database = Database(records);
  {
    TempDir dir;
    Lay(dir, limited.database);
    limited.reference.before = RealSnapshot(dir.path());
    const RunResult result = RunOrbcull({dir.path(), "12"});
    ASSERT_EQ(result.exit_code, 0) << Tail(result.output);
    limited.reference.console = result.output;
    limited.reference.after = RealSnapshot(dir.path());
  }

  // A limit that works, then by bisection the lowest that does (to 64 KiB).
  int64_t works = 64 * kMiB;
  ASSERT_EQ(RunUnder(limited, works), Ending::kCompleted);
  int64_t fails = 0;
  while (works - fails > 64 * kKiB) {
    const int64_t middle = fails + (works - fails) / 2;
    (RunUnder(limited, middle) == Ending::kCompleted ? works : fails) = middle;
    if (testing::Test::HasFailure()) return;
  }
  // Just under it, where stage 2 and the rotation run short, in steps of
  // two pages; then down to where the process no longer starts, by the MiB, and
  // the last MiB above that by 64 KiB.
  for (int64_t limit = works - 8 * kKiB; limit > works - 64 * kKiB; limit -= 8 * kKiB) {
    RunUnder(limited, limit);
  }
  int64_t started = works;
  while (started > 0 && RunUnder(limited, started - kMiB) != Ending::kNotStarted) {
    started -= kMiB;
    if (testing::Test::HasFailure()) return;
  }
  for (int64_t limit = started - 64 * kKiB; limit > started - kMiB; limit -= 64 * kKiB) {
    if (RunUnder(limited, limit) == Ending::kNotStarted) break;
  }
  std::printf("%d runs under limits from %lld down: %d completed, %d out of memory\n",
              limited.runs, static_cast<long long>(works), limited.completed,
              limited.out_of_memory);
  EXPECT_GT(limited.out_of_memory, 10);
}

}  // namespace
}  // namespace orbcull::e2e
