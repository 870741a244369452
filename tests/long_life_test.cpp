// Long life: one directory through 250 runs, a new element set arriving
// before each. After every run exactly min(k, 101) backups exist, each
// holding the database of the generation the rotation says, and SATEL.DAT
// is the culled database.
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

constexpr int kRuns = 250;

std::string SatelliteName(int32_t catalog) {
  return "SAT " + std::to_string(catalog);
}

TEST(LongLife, EveryRunKeepsTheGenerationsTheRotationPromises) {
  TempDir dir;
  // Two years of months: every element set below stays valid.
  const std::string months = "24";
  std::vector<int32_t> catalogs = {14129, 7530, 25544};
  std::vector<RawRecord> arrived;
  for (const int32_t catalog : catalogs) {
    arrived.push_back(DatedRecord(SatelliteName(catalog), catalog, 600));
  }
  std::string database = Database(arrived);
  std::vector<std::string> history;  // SATEL.DAT before each run
  RunOptions guarded;
  guarded.guard_seconds = 60;

  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Every fifth run a new catalog number, else a newer element set of a
    // listed one, one day later than anything before.
    const int days = 500 - run;
    if (run % 5 == 0) {
      catalogs.push_back(30000 + run);
      arrived.push_back(
          DatedRecord(SatelliteName(catalogs.back()), catalogs.back(), days));
    } else {
      const int32_t catalog = catalogs[static_cast<size_t>(run) % catalogs.size()];
      arrived.push_back(DatedRecord(SatelliteName(catalog), catalog, days));
    }
    database += RecordBytes(arrived.back());
    WriteFile(dir.File("SATEL.DAT"), database);
    history.push_back(database);

    const RunResult result = RunOrbcull({dir.path(), months}, guarded);

    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_TRUE(result.output.ends_with(Summary(catalogs.size()))) << result.output;
    const Snapshot after = RealSnapshot(dir.path());
    database = Culled(arrived);
    ASSERT_EQ(WrongAfterCompletedRuns(after, database, history), "");
  }
}

}  // namespace
}  // namespace orbcull::e2e
