// Kills: the tool ended by SIGKILL at many points of its run, each exactly
// as it enters one of its system calls that can change a file or a name
// (that call not made): in stage 1 as it writes out its progress marks, in
// stage 2 as it creates, writes and stamps sheets and writes records, and
// all through the rotation and the swap. After each kill the promise
// holds as it does after a power cut that kept every change (every sheet
// that carries its stamp is whole among it), and the next run completes and
// leaves every sheet as an uninterrupted run does.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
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

constexpr int kKilled = 128 + SIGKILL;

std::string SatelliteName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "SAT %06d", k);
  return name;
}

// `catalogs` catalog numbers with `sets` element sets each, stored
// interleaved and out of name order. The latest set of each lies ten days
// back, the others earlier; the catalog numbers lie in `sheets` rows
// 100000 apart, six digits and more past the first row, each with a sheet
// of its own. Each catalog number has a name of its own, so that culling the
// new database once more (the run after a kill past the swap) gives it
// back unchanged.
std::vector<RawRecord> Records(int catalogs, int sets, int sheets) {
  std::vector<RawRecord> stored;
  for (int set = 0; set < sets; ++set) {
    for (int i = 0; i < catalogs; ++i) {
      const int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % catalogs);
      stored.push_back(DatedRecord(SatelliteName(k),
                                   1 + k % sheets + 100000 * (k / sheets),
                                   10 + (set * 13 + k) % sets));
    }
  }
  return stored;
}

// A directory to kill runs in: the database, and backups that differ from
// it and from one another.
struct Start {
  std::string database;
  std::vector<std::string> backups;  // SATEL.B00 on, SATEL.BAK the 101st
};

void Lay(const TempDir& dir, const Start& start) {
  WriteFile(dir.File("SATEL.DAT"), start.database);
  for (size_t age = 0; age < start.backups.size(); ++age) {
    WriteFile(dir.File(BackupName(static_cast<int>(age))), start.backups[age]);
  }
}

// What an uninterrupted run makes of the start, and the changes it makes
// as a traced run, in order (none where the system refuses to trace).
struct Uninterrupted {
  Reference reference;
  std::vector<std::string> changes;
};

Uninterrupted RunUninterrupted(const Start& start, const RunOptions& options) {
  TempDir dir;
  Lay(dir, start);
  Uninterrupted run;
  run.reference.directory = dir.Name("");
  run.reference.before = RealSnapshot(dir.path());
  RunOptions traced = options;
  traced.kill_at_change = kCountChanges;
  const RunResult result = RunOrbcull({dir.path(), "12"}, traced);
  if (result.exit_code == kTracingRefused) return run;
  EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
  run.reference.code = result.exit_code;
  run.reference.console = result.output;
  run.reference.after = RealSnapshot(dir.path());
  run.changes = result.changes;
  return run;
}

// Kills a run on the start as it enters the `at`-th change (from 1), checks
// what it left as a power cut that kept everything would leave it, and
// that the next run completes.
void KillAndRecover(const Start& start, const RunOptions& options,
                    const Uninterrupted& uninterrupted, size_t at) {
  const std::vector<std::string>& changes = uninterrupted.changes;
  SCOPED_TRACE("killed before change " + std::to_string(at) + ", " + changes[at - 1]);
  TempDir dir;
  Lay(dir, start);
  RunOptions killing = options;
  killing.kill_at_change = at;
  const RunResult killed = RunOrbcull({dir.path(), "12"}, killing);
  EXPECT_EQ(killed.exit_code, kKilled) << Tail(killed.output);
  // The run takes the same steps each time.
  EXPECT_EQ(
      killed.changes,
      std::vector<std::string>(changes.begin(), changes.begin() + static_cast<long>(at)));
  const Snapshot left = RealSnapshot(dir.path());
  EXPECT_EQ(BrokenByPowerCut(uninterrupted.reference, left, {}), "");

  RunOptions guarded;
  guarded.guard_seconds = options.guard_seconds;
  const RunResult next = RunOrbcull({dir.path(), "12"}, guarded);
  EXPECT_EQ(next.exit_code, 0) << Tail(next.output);
  EXPECT_EQ(BrokenRecovery(uninterrupted.reference, left, RealSnapshot(dir.path())), "");
}

// A large database (70,000 records, 9.7 MB), killed in each stage: as
// stage 1 writes out its progress marks; as stage 2 creates and writes a
// sheet and writes records; at the one sync of the sheets and the stamps
// after it; and at the end, in the rotation and around the swap.
TEST(Kills, LargeDatabaseInEveryStage) {
  Start start;
  start.database = Database(Records(2000, 35, 100));
  start.backups = {"first backup", "second backup", "third backup"};
  RunOptions options;
  options.guard_seconds = 120;
  const Uninterrupted uninterrupted = RunUninterrupted(start, options);
  if (uninterrupted.changes.empty())
    GTEST_SKIP() << "the system refuses to trace the tool";
  const std::vector<std::string>& changes = uninterrupted.changes;
  const auto find = [&](const std::string& change, size_t from) {
    return static_cast<size_t>(
        std::find(changes.begin() + static_cast<long>(from), changes.end(), change) -
        changes.begin());
  };
  // In order: the creation of SATEL.$$$ and its mode, stage 1's marks
  // written out, then stage 2 with the first sheet's creation and text,
  // unstamped. (A sanitized build's own writes come first.)
  const size_t new_database = find("create", 0);
  ASSERT_LT(new_database + 5, changes.size());
  ASSERT_EQ(changes[new_database + 1], "mode");
  ASSERT_EQ(changes[new_database + 2], "output");
  const size_t first_sheet = new_database + 3;
  ASSERT_EQ(changes[first_sheet], "create");
  ASSERT_EQ(changes[first_sheet + 1], "write");
  // No stamp comes before the one sync after the last sheet.
  const size_t sheets_sync = find("sync", first_sheet);
  ASSERT_LT(sheets_sync + 1, changes.size());
  ASSERT_EQ(find("stamp", 0), sheets_sync + 1);
  size_t last_stamp = sheets_sync + 1;
  while (last_stamp + 1 < changes.size() && changes[last_stamp + 1] == "stamp") {
    ++last_stamp;
  }
  const size_t middle_stamp = (sheets_sync + 1 + last_stamp) / 2;
  const size_t middle_sheet = find("create", (first_sheet + sheets_sync) / 2);
  ASSERT_LT(middle_sheet, sheets_sync);
  // The first records of the new database: a write that no create starts.
  size_t first_records = first_sheet + 2;
  while (first_records < sheets_sync &&
         !(changes[first_records] == "write" && changes[first_records - 1] == "write")) {
    ++first_records;
  }
  const size_t middle_output = find("output", changes.size() / 3);

  // At the end: the last records and their sync, the rotation's first and
  // last renames, the link of SATEL.B00 with the sync after it, the swap
  // with its sync, the rest of the output.
  const size_t rotation = find("rename", last_stamp);
  const size_t link = find("link", rotation);
  ASSERT_LT(link + 4, changes.size());
  ASSERT_EQ(changes[rotation - 1], "sync");
  ASSERT_EQ(changes[link - 1], "rename");
  ASSERT_EQ(changes[link + 2], "replace");

  std::set<size_t> points = {new_database,     new_database + 1, new_database + 2,
                             first_sheet,      first_sheet + 1,  middle_sheet,
                             middle_sheet + 1, first_records,    middle_output,
                             sheets_sync - 1,  sheets_sync,      sheets_sync + 1,
                             middle_stamp,     last_stamp,       rotation - 1,
                             rotation,         link - 1,         link,
                             link + 1,         link + 2,         link + 3,
                             link + 4};
  for (const size_t point : points) {
    KillAndRecover(start, options, uninterrupted, point + 1);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A full chain of 101 backups, killed before every change of the run's
// start and of its end (the first and last renames of the rotation, the
// link of SATEL.B00, the swap) and before every fourth rename between.
TEST(Kills, FullBackupChainAllThroughTheRotation) {
  Start start;
  start.database = Database(Records(3, 2, 1));
  for (int age = 0; age < kBackupSlots; ++age) {
    start.backups.push_back("generation " + std::to_string(age + 1) + "\r\n");
  }
  RunOptions options;
  options.guard_seconds = 120;
  const Uninterrupted uninterrupted = RunUninterrupted(start, options);
  if (uninterrupted.changes.empty())
    GTEST_SKIP() << "the system refuses to trace the tool";
  const size_t count = uninterrupted.changes.size();
  ASSERT_GT(count, 100u);
  std::set<std::string> cut;
  for (size_t at = 1; at <= count; ++at) {
    if (at > 20 && at + 20 < count && at % 4 != 0) continue;
    KillAndRecover(start, options, uninterrupted, at);
    if (testing::Test::HasFatalFailure()) return;
    cut.insert(uninterrupted.changes[at - 1]);
  }
  EXPECT_EQ(cut, (std::set<std::string>{"create", "delete", "link", "mode", "output",
                                        "rename", "replace", "stamp", "sync", "write"}));
}

}  // namespace
}  // namespace orbcull::e2e
