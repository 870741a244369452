// Every file operation of whole runs on the in-memory platform, failed in
// turn (support/fault_sweep.h), from each of the starting directories of
// support/sweep.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "support/fault_sweep.h"
#include "support/sweep.h"

namespace orbcull::driver {
namespace {

using platform::FaultPlatform;
using test::Reference;
using test::Snapshot;

// --- On the in-memory platform -------------------------------------------

struct MemoryBench {
  // Held by reference, so the starting directory must outlive the bench.
  const test::StartingDirectory& start;
  std::unique_ptr<platform::MemoryPlatform> memory;

  // Replaces the platform with a freshly laid out one, dropping whatever an earlier run left. The
  // pointer is null before the first call, and the methods that reach the platform need it set.
  void Lay() { memory = test::LayOut(start); }
  platform::Platform& Target() { return *memory; }
  std::vector<std::string> Arguments() const { return test::kSweepArguments; }
  void Prepare(FaultPlatform& faults) { test::Prepare(start, faults); }
  std::vector<std::string> OpenFiles(const FaultPlatform& faults) const {
    std::vector<std::string> open = faults.OpenFiles();
    // The two counts differ when a file was opened or closed without passing through the
    // decorator; the added entry makes that visible even if the decorator lists nothing.
    if (memory->OpenFileCount() != static_cast<int>(open.size())) {
      open.push_back("a file opened below the decorator");
    }
    return open;
  }
  std::string Console() const { return memory->Console(); }
  Snapshot Inside() const { return test::Inside(*memory); }
  Snapshot Outside() const { return test::Outside(*memory); }
};

// The parameter is an index into StartingDirectories().
class FaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweep, EveryFailedCallKeepsThePromise) {
  const test::StartingDirectory& start = test::StartingDirectories()[GetParam()];
  // The expected outcome comes from a separate run on the same start, made before the sweep
  // begins.
  const Reference reference = test::MemoryReference(start);
  MemoryBench bench{start, nullptr};
  test::ReportSweep(start.name, test::Sweep(bench, reference, start.name));
}

INSTANTIATE_TEST_SUITE_P(InMemory, FaultSweep,
                         ::testing::Range<size_t>(0, test::StartingDirectories().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return test::StartingDirectories()[info.param].name;
                         });

// The reference runs themselves, so that a sweep never checks against a
// run that went wrong already.
TEST(FaultSweepReference, RunsEndAsTheStartingDirectoriesSay) {
  for (const test::StartingDirectory& start : test::StartingDirectories()) {
    SCOPED_TRACE(start.name);
    const Reference reference = test::MemoryReference(start);
    // One start is expected to end with kExitNotReplaced; the checks below hold for it as for the
    // others.
    const bool blocked = start.name == "ReadOnlyBakFullChain";
    EXPECT_EQ(reference.code, blocked ? kExitNotReplaced : kExitDone);
    EXPECT_EQ(reference.NewDatabase().size(), 4 * 138u);
    for (const auto& [name, sheet] : test::CurrentSheets()) {
      // A missing sheet makes at() throw, which fails the test rather than comparing with an empty
      // text.
      EXPECT_EQ(reference.after.at(name), sheet) << name;
    }
    // Compares presence only: the run neither creates this file nor removes it.
    EXPECT_EQ(reference.after.count("00103.SAT"), reference.before.count("00103.SAT"));
  }
}

}  // namespace
}  // namespace orbcull::driver
