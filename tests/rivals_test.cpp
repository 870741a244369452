// Rivals: two to eight runs started together on one directory, round after
// round. Exactly one completes; every other ends with the ERROR 2 message
// and changes nothing; the database is the new one, whole, and the backups
// hold every generation.
//
// The runs really overlap: they wait on one gate and start together, and
// standard output is a pipe the test reads only once all runs but one have
// ended, so the run that took the lock waits in the middle of its listing,
// holding the lock, until every rival has tried. A rival that the system
// starts late still meets the lock held; a second run that got past the
// lock would wait too and show as a second completion.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

constexpr int kRounds = 20;
// More listing than the pipe (a page) and the tool's output buffer (64 KiB)
// hold together: some 43 bytes a record.
constexpr int kRecords = 5000;

std::string SatelliteName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "SAT %06d", k);
  return name;
}

TEST(Rivals, OneRunCompletesTheOthersEndWithError2) {
  TempDir dir;
  // Every catalog number has a sheet of its own, written once and then
  // current.
  std::vector<RawRecord> arrived;
  for (int k = 0; k < kRecords; ++k) {
    arrived.push_back(DatedRecord(SatelliteName(k), 1 + k % 40 + 100000 * (k / 40), 30));
  }
  std::string database = Database(arrived);
  std::vector<std::string> history;  // SATEL.DAT before each completed run
  RunOptions options;
  options.output_to_pipe = true;
  options.guard_seconds = 120;

  for (int round = 0; round < kRounds; ++round) {
    const size_t rivals = 2 + static_cast<size_t>(round) % 7;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rivals) +
                 " runs");
    // A new catalog number with a sheet of its own arrives before each
    // round, so that each generation differs.
    arrived.push_back(DatedRecord(SatelliteName(kRecords + round), 99000 + round, 20));
    database += RecordBytes(arrived.back());
    WriteFile(dir.File("SATEL.DAT"), database);

    StartGate gate;
    options.start_gate = &gate;
    std::vector<StartedRun> runs;
    for (size_t i = 0; i < rivals; ++i)
      runs.push_back(StartOrbcull({dir.path(), "12"}, options));
    gate.Open();
    // The rivals end on their own; the run that holds the lock waits for
    // its output to be read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto ended = std::count_if(runs.begin(), runs.end(),
                                       [](StartedRun& run) { return HasEnded(run); });
      if (static_cast<size_t>(ended) + 1 >= rivals ||
          std::chrono::steady_clock::now() > deadline) {
        break;
      }
      usleep(1000);
    }
    std::vector<RunResult> results;
    for (StartedRun& run : runs) results.push_back(WaitForOrbcull(run));

    int completed = 0;
    for (const RunResult& result : results) {
      if (result.exit_code == 0) {
        ++completed;
        EXPECT_TRUE(result.output.ends_with(Summary(arrived.size())))
            << Tail(result.output);
        // The winner's listing did not fit the pipe: it was still running
        // when every rival had ended.
        EXPECT_GT(result.output.size(), 2u * 65536);
      } else {
        EXPECT_EQ(result.exit_code, 2) << Tail(result.output);
        EXPECT_TRUE(result.output == kBanner + Error2(dir.path() + "\\"))
            << Tail(result.output);
      }
    }
    ASSERT_EQ(completed, 1);
    history.push_back(database);
    const Snapshot after = RealSnapshot(dir.path());
    database = Culled(arrived);
    ASSERT_EQ(WrongAfterCompletedRuns(after, database, history), "");
  }
}

}  // namespace
}  // namespace orbcull::e2e
