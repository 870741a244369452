// Power cuts at every moment of whole runs: after the n-th file operation,
// for every n, the in-memory machine loses every write not synced and
// every change of names its directory did not sync. What is left must keep
// the promise (support/promise.h), and the next run, on what survived,
// must end as a run without the cut does, with the right database. This
// shows that the run syncs and renames in the right order. Three more
// rounds keep changes of names that were not synced, though still no data:
// all of them, with every file's date, as a journal that committed the
// names and dates before the data reached the disk (so a sheet stamped
// before its text was durable shows); only the last one and those it
// builds on, as a file system that writes its directory entries back in no
// particular order; or, the same way, any one of them while the others,
// later ones included, are lost. Two more keep what was written over a
// sheet in place without its new length or date, with the names lost or
// kept: no sheet may be left dated current unless its text is whole.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "support/promise.h"
#include "support/sweep.h"

namespace orbcull::driver {
namespace {

using platform::FaultPlatform;
using platform::MemoryPlatform;
using test::Entry;
using test::Reference;
using test::Snapshot;

// What the second of two runs without a cut does.
struct SecondRun {
  int code = 0;
  std::string console;
  std::string database;
};

SecondRun RunTwice(const test::StartingDirectory& start) {
  auto m = test::LayOut(start);
  test::RunOn(start, *m);
  const size_t first = m->Console().size();
  SecondRun second;
  second.code = test::RunOn(start, *m);
  second.console = m->Console().substr(first);
  second.database = m->Contents(test::kSweepDirectory + "SATEL.DAT");
  return second;
}

// The run after a cut, on what survived: as the first run without a cut
// where the old database was left, as the second where the new one was.
std::string BrokenNextRun(const test::StartingDirectory& start,
                          const Reference& reference, const SecondRun& second,
                          const Snapshot& left, MemoryPlatform& m) {
  const Entry& old_database = reference.before.at("SATEL.DAT");
  const std::string& left_database = left.at("SATEL.DAT").bytes;
  const bool swapped = left_database != old_database.bytes;
  const int want_code = swapped ? second.code : reference.code;
  const std::string& want_console = swapped ? second.console : reference.console;
  const size_t offset = m.Console().size();
  const int code = test::RunOn(start, m);
  const std::string console = m.Console().substr(offset);
  const Snapshot after = test::Inside(m);
  std::string broken;
  if (code != want_code) {
    broken += "the next run ends with " + std::to_string(code) + ", not " +
              std::to_string(want_code) + "\n";
  }
  if (console != want_console) {
    broken += "the next run writes another console text:\n" + console;
  }
  const std::string want_database =
      want_code != kExitDone ? left_database
                             : (swapped ? second.database : reference.NewDatabase());
  if (after.count("SATEL.DAT") == 0 || after.at("SATEL.DAT").bytes != want_database) {
    broken += "the next run leaves another SATEL.DAT\n";
  }
  const bool replaced = code == kExitDone;
  for (const auto& [name, entry] : after) {
    if (replaced && name.rfind("SATEL.$", 0) == 0) {
      broken += "the next run leaves " + name + "\n";
    }
  }
  if (replaced && (after.count("SATEL.B00") == 0 ||
                   after.at("SATEL.B00").bytes != left.at("SATEL.DAT").bytes)) {
    broken += "the next run's SATEL.B00 is not the database the cut left\n";
  }
  broken += test::BrokenGenerations(reference.before, after, {reference.NewDatabase()},
                                    false, 99);
  for (const auto& [name, sheet] : reference.after) {
    if (!test::IsSheetName(name)) continue;
    if (after.count(name) == 0 || after.at(name) != sheet) {
      broken += "after the next run " + name + " is not the sheet it should be\n";
    }
  }
  if (test::Outside(m) != reference.outside) broken += "outside the directory changed\n";
  if (m.OpenFileCount() != 0) broken += "the next run left a file open\n";
  return broken;
}

class PowerCut : public ::testing::TestWithParam<size_t> {};

TEST_P(PowerCut, AfterEveryOperationTheNextRunCompletes) {
  const test::StartingDirectory& start = test::StartingDirectories()[GetParam()];
  const Reference reference = test::MemoryReference(start);
  const SecondRun second = RunTwice(start);
  int64_t operations = 0;
  {
    auto m = test::LayOut(start);
    FaultPlatform counter(*m);
    test::Prepare(start, counter);
    test::RunWithSheets(counter);
    operations = counter.TotalCalls();
  }
  ASSERT_GT(operations, 20);
  int64_t cuts = 0;
  int failures = 0;
  using Names = MemoryPlatform::UnsyncedNames;
  using Data = MemoryPlatform::UnsyncedData;
  // Cuts the power after operation n, keeping names as `names` says and
  // data as `data` does; false once enough failures are reported.
  const auto cut = [&](Names names, int64_t n, size_t kept_change,
                       Data data = Data::kLost) {
    auto m = test::LayOut(start);
    FaultPlatform machine(*m);
    test::Prepare(start, machine);
    machine.HaltAfter(n, [&] { m->CutPower(names, kept_change, data); });
    test::RunWithSheets(machine);
    EXPECT_TRUE(machine.Halted());
    ++cuts;
    const Snapshot left = test::Inside(*m);
    std::string broken = test::BrokenByPowerCut(reference, left, test::Outside(*m));
    if (broken.empty()) broken = BrokenNextRun(start, reference, second, left, *m);
    if (broken.empty()) return true;
    ADD_FAILURE() << start.name << ", power cut after operation " << n << " of "
                  << operations
                  << (names == Names::kKept       ? ", every name and date kept"
                      : names == Names::kLastKept ? ", the last change of names kept"
                      : names == Names::kOneKept
                          ? ", change " + std::to_string(kept_change) + " of names kept"
                          : "")
                  << (data == Data::kOverwritesKept ? ", overwrites kept" : "") << ":\n"
                  << broken << "left:\n"
                  << test::Describe(left);
    return ++failures < 5;
  };
  for (const Names names : {Names::kLost, Names::kKept, Names::kLastKept}) {
    for (int64_t n = 1; n <= operations; ++n) {
      if (!cut(names, n, 0)) return;
    }
  }
  for (const Names names : {Names::kLost, Names::kKept}) {
    for (int64_t n = 1; n <= operations; ++n) {
      if (!cut(names, n, 0, Data::kOverwritesKept)) return;
    }
  }
  // Any one change of names not synced yet persisting without the others:
  // the last one is the round before.
  for (int64_t n = 1; n <= operations; ++n) {
    size_t pending = 0;
    {
      auto m = test::LayOut(start);
      FaultPlatform machine(*m);
      test::Prepare(start, machine);
      machine.HaltAfter(n, [&] { pending = m->PendingChanges(); });
      test::RunWithSheets(machine);
    }
    for (size_t k = 0; k + 1 < pending; ++k) {
      if (!cut(Names::kOneKept, n, k)) return;
    }
  }
  ::testing::Test::RecordProperty("power_cuts", std::to_string(cuts));
  std::cout << "power cuts " << start.name << ": " << cuts << " cuts, each followed by "
            << "a run on what survived\n";
}

INSTANTIATE_TEST_SUITE_P(InMemory, PowerCut,
                         ::testing::Range<size_t>(0, test::StartingDirectories().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return test::StartingDirectories()[info.param].name;
                         });

}  // namespace
}  // namespace orbcull::driver
