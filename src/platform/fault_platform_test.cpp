// The fault-plan decorator: exactly the planned call fails, is cut short or
// starts a run of failures; a failed close still closes; a halted machine
// passes nothing on.
#include "platform/fault_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_platform.h"

namespace orbcull::platform {
namespace {

// Standard input and error are no file operations: they pass through,
// also on a halted machine, and are not counted.
TEST(FaultPlatformTest, StandardInputAndErrorPassThrough) {
  MemoryPlatform memory;
  memory.SetInput("abc", true);
  // The plan would refuse a file read from the first call on, and the halt after zero calls would
  // refuse it too, so the 3 bytes below show that ReadInput meets neither.
  FaultPlatform faults(memory, FaultPlan{Operation::kRead, 1, FaultMode::kPersistent});
  faults.HaltAfter(0, [] {});
  char buffer[8];
  EXPECT_EQ(faults.ReadInput(buffer, sizeof buffer), 3);
  // This -1 comes from the memory platform, which fails once its input is used up; the plan has no
  // part in it.
  EXPECT_EQ(faults.ReadInput(buffer, sizeof buffer), -1);
  faults.WriteError("a.tle:1: reason\n");
  EXPECT_EQ(memory.ErrorOutput(), "a.tle:1: reason\n");
  EXPECT_EQ(faults.TotalCalls(), 0);
}

TEST(FaultPlatformTest, FailsThePlannedCallAsPlanned) {
  struct Case {
    FaultMode mode;
    std::vector<int64_t> reads;  // what three reads of 2 bytes give
    // Length of the injected list: a persistent plan logs the second and the third read, hence 2.
    size_t injected;
  };
  const Case kCases[] = {
      {FaultMode::kFail, {2, -1, 2}, 1},
      {FaultMode::kShortTransfer, {2, 1, 2}, 1},
      {FaultMode::kPersistent, {2, -1, -1}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MemoryPlatform memory;
    // Eight bytes outlast three reads of 2, so the end of the file cannot shorten a read and a
    // smaller count must come from the plan.
    memory.AddFile("d\\A", "abcdefgh");
    FaultPlatform faults(memory, FaultPlan{Operation::kRead, 2, c.mode});
    const auto file = faults.Open("d\\A", Access::kReadOnly);
    ASSERT_TRUE(file);
    std::vector<int64_t> reads;
    char buffer[2];
    for (int i = 0; i < 3; ++i) reads.push_back(faults.Read(*file, buffer, 2));
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(faults.Calls(Operation::kRead), 3);
    // Must stop the test on a mismatch, since the lines below index the first entry.
    ASSERT_EQ(faults.Injected().size(), c.injected);
    EXPECT_EQ(faults.Injected()[0].name, "d\\A");
    EXPECT_EQ(faults.Injected()[0].call, 2);
    EXPECT_FALSE(faults.Injected()[0].writable);
    EXPECT_EQ(faults.OpenFiles(), std::vector<std::string>{"d\\A"});
    EXPECT_TRUE(faults.Close(*file));
    EXPECT_TRUE(faults.OpenFiles().empty());
  }
}

TEST(FaultPlatformTest, ShortWriteMovesTheFirstHalf) {
  MemoryPlatform memory;
  memory.AddDirectory("d");
  FaultPlatform faults(memory,
                       FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer});
  const auto file = faults.Create("d\\B");
  ASSERT_TRUE(file);
  // Half of 7 rounds down to 3, and the caller is told the 3 that reached the file.
  EXPECT_EQ(faults.Write(*file, "abcdefg", 7), 3);
  EXPECT_TRUE(faults.Close(*file));
  EXPECT_EQ(memory.Contents("d\\B"), "abc");
  EXPECT_TRUE(faults.Injected()[0].writable);
}

TEST(FaultPlatformTest, FailedCloseStillReleasesTheFile) {
  MemoryPlatform memory;
  memory.AddFile("d\\A", "a");
  FaultPlatform faults(memory, FaultPlan{Operation::kClose, 1, FaultMode::kFail});
  const auto file = faults.Open("d\\A", Access::kReadWrite);
  ASSERT_TRUE(file);
  // The caller sees a failure, yet the close has reached the memory platform, whose slot is free
  // afterwards.
  EXPECT_FALSE(faults.Close(*file));
  EXPECT_EQ(memory.OpenFileCount(), 0);
  EXPECT_TRUE(faults.OpenFiles().empty());
}

TEST(FaultPlatformTest, HaltedMachinePassesNothingOn) {
  MemoryPlatform memory;
  memory.AddFile("d\\A", "a");
  FaultPlatform below(memory);  // counts what reaches the platform below
  // Without the cast the argument would match the copy constructor better than the one taking a
  // Platform, and nothing would be wrapped.
  FaultPlatform faults(static_cast<Platform&>(below));
  int halts = 0;
  // Open is call one and Rename call two: the second is still carried out, then the callback runs
  // once.
  faults.HaltAfter(2, [&] { ++halts; });
  const auto file = faults.Open("d\\A", Access::kReadOnly);
  ASSERT_TRUE(file);
  EXPECT_EQ(halts, 0);
  EXPECT_TRUE(faults.Rename("d\\A", "d\\B"));
  EXPECT_EQ(halts, 1);
  EXPECT_TRUE(faults.Halted());
  EXPECT_FALSE(faults.Rename("d\\B", "d\\C"));
  EXPECT_FALSE(faults.Close(*file));
  EXPECT_EQ(faults.Link("d\\B", "d\\D"), LinkOutcome::kFailed);
  EXPECT_EQ(memory.List("d"), std::vector<std::string>{"B"});
  EXPECT_EQ(below.Calls(Operation::kRename), 1);
  // Calls refused after the halt are neither counted nor listed as injected faults.
  EXPECT_EQ(faults.TotalCalls(), 2);
  EXPECT_TRUE(faults.Injected().empty());
}

// A plan that names a file counts only the calls that concern it (by the
// last component of its name); several plans each count their own calls,
// and a short transfer may move an exact number of bytes.
TEST(FaultPlatformTest, PlansByFileCountTheirOwnCalls) {
  MemoryPlatform memory;
  memory.AddFile("d\\A", "abcdefgh");
  memory.AddFile("d\\B", "ijklmnop");
  FaultPlatform faults(memory);
  faults.AddFault(FaultPlan{Operation::kRead, 2, FaultMode::kFail, "B"});
  // Moves exactly 3 bytes; the usual half of a 4-byte read would be 2.
  faults.AddFault(FaultPlan{Operation::kRead, 1, FaultMode::kShortTransfer, "A", 3});
  faults.AddFault(FaultPlan{Operation::kOpen, 1, FaultMode::kPersistent, "C"});
  const auto a = faults.Open("d\\A", Access::kReadOnly);
  // The forward slash shows that the plan for B finds the last component past either separator.
  const auto b = faults.Open("d/B", Access::kReadOnly);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(faults.Open("d\\C", Access::kReadOnly));
  EXPECT_FALSE(faults.Open("d\\C", Access::kReadOnly));
  char buffer[4];
  EXPECT_EQ(faults.Read(*b, buffer, 4), 4);
  EXPECT_EQ(faults.Read(*a, buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The short read left the position at 3, so five bytes remain and a full read of 4 succeeds.
  EXPECT_EQ(faults.Read(*a, buffer, 4), 4);
  EXPECT_EQ(faults.Read(*b, buffer, 4), -1);
  EXPECT_EQ(faults.Read(*b, buffer, 4), 4) << "the failed read moved nothing";
  EXPECT_EQ(faults.Calls(Operation::kRead), 5);
  // Two opens of C, the short read of A and the failed read of B, in that order.
  ASSERT_EQ(faults.Injected().size(), 4u);
  EXPECT_EQ(faults.Injected()[2].name, "d\\A");
  // The logged number counts reads of all files: this was the fourth read, though the second one
  // of B.
  EXPECT_EQ(faults.Injected()[3].call, 4);
  faults.ClearFaults();
  // B has been read to its end, so without going back the next read would give 0.
  EXPECT_TRUE(faults.Seek(*b, 0));
  EXPECT_EQ(faults.Read(*b, buffer, 4), 4);
  EXPECT_TRUE(faults.Close(*a));
  EXPECT_TRUE(faults.Close(*b));
}

TEST(FaultPlatformTest, AnswersLinkAsAFileSystemWithoutSecondNames) {
  MemoryPlatform memory;
  memory.AddFile("d\\A", "a");
  FaultPlatform faults(memory);
  faults.SetLinksUnsupported();
  // The memory platform itself would make this link, as A is a regular file, B is free and the
  // directory exists; the answer therefore comes from the decorator.
  EXPECT_EQ(faults.Link("d\\A", "d\\B"), LinkOutcome::kUnsupported);
  EXPECT_FALSE(memory.HasName("d\\B"));
}

}  // namespace
}  // namespace orbcull::platform
