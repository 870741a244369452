// Whole runs on the in-memory platform: the order of the steps, the
// messages and exit codes, and what each failure leaves on disk.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <utility>

#include "calendar/day_number.h"
#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/memory_platform.h"
#include "satdb/record.h"
#include "support/records.h"
#include "support/texts.h"

// Allocation failure on command: the nth allocation after arming throws.
namespace {
long allocations_until_failure = -1;  // -1: disarmed
bool allocation_failed = false;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (allocations_until_failure >= 0 && allocations_until_failure-- == 0) {
    allocation_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace orbcull::driver {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;

using test::Erasure;
using test::Error1;
using test::Error2;
using test::Error3;
using test::Error4;
using test::Error5;
using test::Error6;
using test::kBanner;
using test::kOutOfMemory;
using test::kPrompt;
using test::kStage1Heading;
using test::kStage2Heading;
using test::kUsage;
using test::RecordBytes;
using test::Satellite;

const std::vector<std::string> kArguments = {"db", "12"};

class Run : public ::testing::Test {
 protected:
  void SetUp() override { memory.SetToday(platform::LocalDate{2026, 12, 23}); }
  int RunIt() { return RunTool(fs, kArguments); }
  // Everything after the banner.
  std::string Output() const {
    EXPECT_EQ(memory.Console().substr(0, kBanner.size()), kBanner);
    return memory.Console().substr(kBanner.size());
  }
  MemoryPlatform memory;
  FaultPlatform fs{memory};
  const std::string recent = RecordBytes(Satellite("RECENT", 1, 2026, 300.0));
  const std::string stale = RecordBytes(Satellite("STALE", 2, 2020, 300.0));
};

TEST_F(Run, ArgumentErrorsComeInOrderAndOpenNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string output;
  };
  const Case cases[] = {
      {{"nodir", "12x"}, 3, Error3("12x")},
      {{"nodir", "2"}, 4, Error4("2")},
      {{"nodir", "-0"}, 4, Error4("-0")},
      {{"nodir", "$FFFFFFFF"}, 4, Error4("$FFFFFFFF")},
      {{"nodir", "3"}, 1, Error1("nodir\\")},
      {{"nodir/", "12"}, 1, Error1("nodir\\")},
  };
  for (const auto& c : cases) {
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    EXPECT_EQ(RunTool(local, c.arguments), c.code);
    EXPECT_EQ(local_memory.Console(), kBanner + c.output);
    EXPECT_EQ(local.Calls(Operation::kCreate), 0);
    EXPECT_EQ(local.Calls(Operation::kOpen), c.code == 1 ? 1 : 0);
  }
}

TEST_F(Run, WrongArgumentCountShowsUsageAfterThePause) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"db"}, {"db", "12", "x"}}) {
    MemoryPlatform local;
    local.SetOutputIsDevice(true);
    EXPECT_EQ(RunTool(local, arguments), kExitUsage);
    const std::string& console = local.Console();
    ASSERT_EQ(local.KeyReadOffsets().size(), 1u);
    EXPECT_EQ(console.substr(local.KeyReadOffsets()[0] - kPrompt.size(), kPrompt.size()),
              kPrompt);
    EXPECT_TRUE(console.ends_with(kPrompt + Erasure() + kUsage)) << console;
  }
}

TEST_F(Run, OldDatabaseThatCannotBeOpenedReadWrite) {
  memory.AddFile("db\\SATEL.DAT", recent);
  memory.SetReadOnly("db\\SATEL.DAT", true);
  EXPECT_EQ(RunIt(), kExitNoOldDatabase);
  EXPECT_FALSE(memory.HasName("db\\SATEL.$$$"));
}

TEST_F(Run, NewDatabaseThatCannotBeCreated) {
  memory.AddFile("db\\SATEL.DAT", recent);
  fs.AddFault(FaultPlan{Operation::kCreate, 1, FaultMode::kFail, "SATEL.$$$"});
  EXPECT_EQ(RunIt(), kExitNoNewDatabase);
  EXPECT_EQ(Output(), Error2("db\\"));
  EXPECT_EQ(memory.OpenFileCount(), 0) << "the old database is closed";
  EXPECT_EQ(memory.List("db"), std::vector<std::string>{"SATEL.DAT"});
}

// SATEL.$$$ or a sheet that is a second name of SATEL.DAT is never written
// through: the name gets a new file of its own and the database keeps its
// bytes, as SATEL.B00 after the swap.
TEST_F(Run, SecondNamesOfTheOldDatabaseAreNeverWrittenThrough) {
  memory.AddFile("db\\SATEL.DAT", recent + stale);
  ASSERT_EQ(fs.Link("db\\SATEL.DAT", "db\\SATEL.$$$"), platform::LinkOutcome::kLinked);
  // Catalog number 1: sheet 00001.SAT.
  ASSERT_EQ(fs.Link("db\\SATEL.DAT", "db\\00001.SAT"), platform::LinkOutcome::kLinked);
  EXPECT_EQ(RunTool(fs, kArguments), kExitDone);
  EXPECT_EQ(memory.Contents("db\\SATEL.B00"), recent + stale);
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), recent);
  EXPECT_EQ(memory.Contents("db\\00001.SAT").rfind("Satellite:        RECENT\r\n", 0),
            0u);
  EXPECT_EQ(memory.LinkCount("db\\SATEL.B00"), 1);
  EXPECT_EQ(memory.LinkCount("db\\00001.SAT"), 1);
}

// The lock comes before the database is opened, and only a file system
// without locks lets a run go on unlocked. The messages keep their order:
// a missing database is reported first.
TEST_F(Run, OneRunAtATime) {
  struct Case {
    const char* what;
    bool database;
    std::function<void(MemoryPlatform&, FaultPlatform&)> lock;
    int code;
  };
  const auto held = [](MemoryPlatform& m, FaultPlatform&) {
    m.SetLockHeldElsewhere(true);
  };
  const auto refused = [](MemoryPlatform&, FaultPlatform& faults) {
    faults.AddFault(FaultPlan{Operation::kLockDirectory, 1, FaultMode::kPersistent});
  };
  const auto unsupported = [](MemoryPlatform& m, FaultPlatform&) {
    m.SetLocksSupported(false);
  };
  const Case kCases[] = {
      {"held elsewhere", true, held, kExitNoNewDatabase},
      {"held elsewhere, no database", false, held, kExitNoOldDatabase},
      {"refused", true, refused, kExitNoNewDatabase},
      {"refused, no database", false, refused, kExitNoOldDatabase},
      {"no locks on this file system", true, unsupported, kExitDone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    local_memory.SetToday(platform::LocalDate{2026, 12, 23});
    local_memory.AddDirectory("db");
    if (c.database) local_memory.AddFile("db\\SATEL.DAT", recent);
    local_memory.AddFile("db\\SATEL.$$$", "a run in progress");
    c.lock(local_memory, local);
    EXPECT_EQ(RunTool(local, kArguments), c.code);
    if (c.code == kExitDone) continue;
    EXPECT_EQ(local_memory.Contents("db\\SATEL.$$$"), "a run in progress");
    EXPECT_EQ(local.Calls(Operation::kCreate), 0);
    EXPECT_EQ(local_memory.OpenFileCount(), 0);
    if (c.database) {
      EXPECT_EQ(local_memory.Contents("db\\SATEL.DAT"), recent);
    }
  }
}

TEST_F(Run, LocksBeforeItOpensTheDatabase) {
  struct Recorder final : platform::ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    std::vector<std::string> calls;
    std::optional<platform::File> Open(std::string_view name,
                                       platform::Access access) override {
      calls.push_back("Open " + std::string(name));
      return ForwardingPlatform::Open(name, access);
    }
    platform::LockOutcome LockDirectory(std::string_view directory) override {
      calls.push_back("Lock " + std::string(directory));
      return ForwardingPlatform::LockDirectory(directory);
    }
  };
  memory.AddFile("db\\SATEL.DAT", recent);
  Recorder recorder(fs);
  EXPECT_EQ(RunTool(recorder, kArguments), kExitDone);
  ASSERT_GE(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0], "Lock db\\");
  EXPECT_EQ(recorder.calls[1], "Open db\\SATEL.DAT");
}

TEST_F(Run, FullRunSwapsTheNewDatabaseIn) {
  memory.AddFile("db\\SATEL.DAT", stale + recent);
  EXPECT_EQ(RunIt(), kExitDone);
  EXPECT_TRUE(memory.LockTaken());
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), recent);
  EXPECT_EQ(memory.Contents("db\\SATEL.B00"), stale + recent);
  EXPECT_FALSE(memory.HasName("db\\SATEL.$$$"));
  EXPECT_NE(Output().find(".*" + kStage2Heading), std::string::npos);
  EXPECT_GE(fs.Calls(Operation::kSync), 1);
  EXPECT_GE(fs.Calls(Operation::kSyncDirectory), 1);
  EXPECT_EQ(memory.OpenFileCount(), 0);
}

// A directory moved away during the run, and another one put in its place
// under the same path: the run finishes in the directory it locked, and
// the one that now has the path keeps every file as it was.
TEST_F(Run, ADirectoryMovedDuringTheRunTakesTheRunWithIt) {
  struct Mover : platform::ForwardingPlatform {
    Mover(MemoryPlatform& memory, std::function<void()> move)
        : ForwardingPlatform(memory), move_(std::move(move)) {}
    bool Sync(platform::File file) override {
      if (move_) std::exchange(move_, nullptr)();
      return ForwardingPlatform::Sync(file);
    }
    std::function<void()> move_;
  };
  const std::string other = RecordBytes(Satellite("OTHER", 3, 2026, 300.0));
  memory.AddFile("db\\SATEL.DAT", stale + recent);
  memory.AddFile("db\\SATEL.B00", "backup");
  Mover mover(memory, [&] {
    memory.MoveDirectory("db", "moved");
    memory.AddFile("db\\SATEL.DAT", other);
    memory.AddFile("db\\SATEL.B00", "other backup");
    memory.AddFile("db\\SATEL.$$$", "half written");
  });
  EXPECT_EQ(RunTool(mover, kArguments), kExitDone);
  EXPECT_EQ(memory.Contents("moved\\SATEL.DAT"), recent);
  EXPECT_EQ(memory.Contents("moved\\SATEL.B00"), stale + recent);
  EXPECT_EQ(memory.Contents("moved\\SATEL.B01"), "backup");
  EXPECT_TRUE(memory.HasName("moved\\00001.SAT"));
  EXPECT_EQ(memory.List("db"),
            (std::vector<std::string>{"SATEL.$$$", "SATEL.B00", "SATEL.DAT"}));
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), other);
  EXPECT_EQ(memory.Contents("db\\SATEL.B00"), "other backup");
  EXPECT_EQ(memory.Contents("db\\SATEL.$$$"), "half written");
  EXPECT_EQ(memory.OpenFileCount(), 0);
}

// A symbolic link planted in a sheet's place between its close and its
// stamp: the stamp lands on the link, never on what it points to, and the
// next run puts a sheet of its own in the link's place.
TEST_F(Run, APlantedLinkAtTheStampDatesNothingOutside) {
  struct Planter : platform::ForwardingPlatform {
    explicit Planter(MemoryPlatform& memory)
        : ForwardingPlatform(memory), memory_(memory) {}
    bool SetFileTimeByName(std::string_view name,
                           platform::PackedDateTime stamp) override {
      if (name == "db\\00001.SAT") memory_.AddSymbolicLink(name, "other\\KEEP.TXT");
      return ForwardingPlatform::SetFileTimeByName(name, stamp);
    }
    MemoryPlatform& memory_;
  };
  constexpr platform::PackedDateTime kTheirs{0x4A21, 0x1234};
  memory.AddFile("other\\KEEP.TXT", "not the run's", kTheirs);
  memory.AddFile("db\\SATEL.DAT", recent);
  Planter planter(memory);
  EXPECT_EQ(RunTool(planter, kArguments), kExitDone);
  EXPECT_EQ(memory.SymbolicLinkTarget("db\\00001.SAT"), "other\\KEEP.TXT");
  EXPECT_EQ(memory.Contents("other\\KEEP.TXT"), "not the run's");
  EXPECT_EQ(memory.Time("other\\KEEP.TXT"), kTheirs);

  EXPECT_EQ(RunTool(fs, kArguments), kExitDone);
  EXPECT_EQ(memory.SymbolicLinkTarget("db\\00001.SAT"), "");
  EXPECT_NE(memory.Contents("db\\00001.SAT").find("RECENT"), std::string::npos);
  EXPECT_NE(memory.Time("db\\00001.SAT"), kTheirs);
  EXPECT_EQ(memory.Contents("other\\KEEP.TXT"), "not the run's");
  EXPECT_EQ(memory.Time("other\\KEEP.TXT"), kTheirs);
}

// The directory and the database as another program spelt them: where case
// does not matter the run finds, replaces and backs up that database and
// the names it makes have its own spelling; where it does, the database is not found.
TEST_F(Run, DirectoryAndDatabaseSpeltOtherwise) {
  for (const auto rules : {platform::NameRules::kWindows, platform::NameRules::kPosix}) {
    const bool windows = rules == platform::NameRules::kWindows;
    SCOPED_TRACE(windows ? "Windows names" : "POSIX names");
    MemoryPlatform local(rules);
    local.SetToday(platform::LocalDate{2026, 12, 23});
    local.AddFile("db\\satel.dat", stale + recent);
    local.AddFile("db\\Satel.B00", "previous");
    EXPECT_EQ(RunTool(local, std::vector<std::string>{"Db", "12"}),
              windows ? kExitDone : kExitNoOldDatabase);
    if (!windows) {
      EXPECT_EQ(local.List("db"), (std::vector<std::string>{"Satel.B00", "satel.dat"}));
      continue;
    }
    EXPECT_EQ(local.List("db"), (std::vector<std::string>{"00001.SAT", "SATEL.B00",
                                                          "SATEL.B01", "SATEL.DAT"}));
    EXPECT_EQ(local.Contents("db\\SATEL.DAT"), recent);
    EXPECT_EQ(local.Contents("db\\SATEL.B00"), stale + recent);
    EXPECT_EQ(local.Contents("db\\SATEL.B01"), "previous");
  }
}

TEST_F(Run, CutoffIsTodayMovedBackByTheMonthCount) {
  // 23 December 2026 less 12 months is 23 December 2025, day 357 of 2025.
  memory.AddFile("db\\SATEL.DAT",
                 RecordBytes(Satellite("AT CUTOFF", 1, 2025, 357.0)) +
                     RecordBytes(Satellite("ONE DAY MORE", 2, 2025, 358.0)));
  EXPECT_EQ(RunIt(), kExitDone);
  EXPECT_NE(Output().find(kStage1Heading + ".*" + kStage2Heading), std::string::npos);
}

TEST_F(Run, HugeMonthCountsKeepEverySoundEpoch) {
  for (const char* months : {"40000", "2147483647", "$7FFFFFFF", "24300"}) {
    MemoryPlatform local;
    local.SetToday(platform::LocalDate{2026, 12, 23});
    local.AddFile("db\\SATEL.DAT", RecordBytes(Satellite("ANCIENT", 1, 1900, 1.0)) +
                                       RecordBytes(Satellite("NOW", 2, 2026, 357.0)));
    EXPECT_EQ(RunTool(local, std::vector<std::string>{"db", months}), kExitDone)
        << months;
    EXPECT_NE(local.Console().find(kStage1Heading + "**" + kStage2Heading),
              std::string::npos)
        << months;
  }
}

TEST_F(Run, IncompleteNewDatabaseKeepsTheOldOne) {
  // The sheets are those of the records stage 2 read again; a selection
  // that lost a record writes none.
  struct Case {
    const char* what;
    FaultPlan fault;
    std::vector<std::string> sheets;
  };
  const std::vector<std::string> both = {"00001.SAT", "00003.SAT"};
  const Case cases[] = {
      {"write", FaultPlan{Operation::kWrite, 1, FaultMode::kFail, "SATEL.$$$"}, both},
      {"short write",
       FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "SATEL.$$$", 37}, both},
      {"flush", FaultPlan{Operation::kFlush, 1, FaultMode::kFail, "SATEL.$$$"}, both},
      {"sync", FaultPlan{Operation::kSync, 1, FaultMode::kFail, "SATEL.$$$"}, both},
      {"close", FaultPlan{Operation::kClose, 1, FaultMode::kPersistent, "SATEL.$$$"},
       both},
      // The old database's owner, group and permission bits not given.
      {"owner and mode",
       FaultPlan{Operation::kTakeOwnership, 1, FaultMode::kFail, "SATEL.$$$"}, both},
      // Stage 2 reads both records again in one block, after stage 1's
      // read of them and its read that met the end.
      {"read again", FaultPlan{Operation::kRead, 3, FaultMode::kFail, "SATEL.DAT"}, {}},
      {"read in stage 1",
       FaultPlan{Operation::kRead, 1, FaultMode::kFail, "SATEL.DAT"},
       {}},
      {"size", FaultPlan{Operation::kSize, 1, FaultMode::kFail, "SATEL.DAT"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    local_memory.SetToday(platform::LocalDate{2026, 12, 23});
    local_memory.AddFile("db\\SATEL.DAT",
                         recent + RecordBytes(Satellite("RECENT TOO", 3, 2026, 301.0)));
    local_memory.AddFile("db\\SATEL.B00", "previous");
    local.AddFault(c.fault);
    EXPECT_EQ(RunTool(local, kArguments), kExitNewDatabaseIncomplete);
    const std::string& console = local_memory.Console();
    const std::string tail = " satellites were retained.\r\n" + Error5("db\\");
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    EXPECT_EQ(local_memory.Contents("db\\SATEL.DAT"),
              recent + RecordBytes(Satellite("RECENT TOO", 3, 2026, 301.0)));
    EXPECT_EQ(local_memory.Contents("db\\SATEL.B00"), "previous");
    std::vector<std::string> listed = c.sheets;
    listed.insert(listed.end(), {"SATEL.B00", "SATEL.DAT"});
    EXPECT_EQ(local_memory.List("db"), listed);
  }
}

// A record lost in stage 1 can leave an older duplicate retained in its
// place: a sheet written from it would go back to older elements in a run
// that keeps the old database. Such a run lists as usual but writes no
// sheet, neither over a current one nor a new one.
TEST_F(Run, RecordLostInStageOneWritesNoSheet) {
  const std::string older = RecordBytes(Satellite("BRAVO", 2, 2026, 200.0));
  const std::string newer = RecordBytes(Satellite("BRAVO", 2, 2026, 310.0));
  const std::string database = recent + older + newer;
  MemoryPlatform first;
  first.SetToday(platform::LocalDate{2026, 12, 23});
  first.AddFile("db\\SATEL.DAT", database);
  ASSERT_EQ(RunTool(first, kArguments), kExitDone);
  const std::string sheet = first.Contents("db\\00002.SAT");
  const platform::PackedDateTime stamp = *first.Time("db\\00002.SAT");

  memory.AddFile("db\\SATEL.DAT", database);
  memory.AddFile("db\\00002.SAT", sheet, stamp);
  // Stage 1's read of its block delivers the first two records, and the
  // read that follows it up, for the newer BRAVO's, fails.
  fs.AddFault(
      FaultPlan{Operation::kRead, 1, FaultMode::kShortTransfer, "SATEL.DAT", 2 * 138});
  fs.AddFault(FaultPlan{Operation::kRead, 2, FaultMode::kFail, "SATEL.DAT"});
  EXPECT_EQ(RunTool(fs, kArguments), kExitNewDatabaseIncomplete);
  EXPECT_NE(Output().find("BRAVO\r\n"), std::string::npos) << "listed as usual";
  EXPECT_EQ(memory.Contents("db\\00002.SAT"), sheet);
  EXPECT_EQ(memory.Time("db\\00002.SAT"), stamp);
  EXPECT_FALSE(memory.HasName("db\\00001.SAT"));
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), database);
}

TEST_F(Run, TrailingFragmentDoesNotStopTheSwap) {
  const std::string old = recent + recent.substr(0, 50);
  memory.AddFile("db\\SATEL.DAT", old);
  EXPECT_EQ(RunIt(), kExitDone);
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), recent);
  EXPECT_EQ(memory.Contents("db\\SATEL.B00"), old);
}

TEST_F(Run, BlockedSwapIsReported) {
  memory.AddFile("db\\SATEL.DAT", recent);
  memory.AddFile("db\\SATEL.BAK", "oldest");
  memory.SetReadOnly("db\\SATEL.BAK", true);
  for (int slot = 0; slot < 100; ++slot) {
    memory.AddFile("db\\SATEL.B" + std::string(1, static_cast<char>('0' + slot / 10)) +
                       static_cast<char>('0' + slot % 10),
                   "backup");
  }
  EXPECT_EQ(RunIt(), kExitNotReplaced);
  const std::string tail = Error6("db\\");
  EXPECT_EQ(memory.Console().substr(memory.Console().size() - tail.size()), tail);
  EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), recent);
  EXPECT_TRUE(memory.HasName("db\\SATEL.$$$"));
}

// The directory sync before the swap makes SATEL.B00 durable: where it
// fails, there is no swap and the run says so; where the file system has
// no directory sync, or the sync after the swap fails, the run completes.
TEST_F(Run, FailedDirectorySyncs) {
  struct Case {
    const char* what;
    std::function<void(MemoryPlatform&, FaultPlatform&)> prepare;
    int code;
  };
  const Case kCases[] = {
      {"before the swap",
       [](MemoryPlatform&, FaultPlatform& f) {
         f.AddFault(FaultPlan{Operation::kSyncDirectory, 1, FaultMode::kFail});
       },
       kExitNotReplaced},
      {"after the swap",
       [](MemoryPlatform&, FaultPlatform& f) {
         f.AddFault(FaultPlan{Operation::kSyncDirectory, 2, FaultMode::kFail});
       },
       kExitDone},
      {"no directory sync on this file system",
       [](MemoryPlatform& m, FaultPlatform&) { m.SetDirectorySyncSupported(false); },
       kExitDone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    local_memory.SetToday(platform::LocalDate{2026, 12, 23});
    local_memory.AddFile("db\\SATEL.DAT", stale + recent);
    local_memory.AddFile("db\\SATEL.B00", "backup");
    c.prepare(local_memory, local);
    EXPECT_EQ(RunTool(local, kArguments), c.code);
    if (c.code == kExitDone) {
      EXPECT_EQ(local_memory.Contents("db\\SATEL.B01"), "backup");
      EXPECT_EQ(local_memory.Contents("db\\SATEL.DAT"), recent);
      EXPECT_EQ(local_memory.Contents("db\\SATEL.B00"), stale + recent);
      EXPECT_FALSE(local_memory.HasName("db\\SATEL.$$$"));
    } else {
      const std::string tail = Error6("db\\");
      const std::string& console = local_memory.Console();
      ASSERT_GE(console.size(), tail.size());
      EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
      EXPECT_EQ(local_memory.Contents("db\\SATEL.DAT"), stale + recent);
      EXPECT_EQ(local_memory.Contents("db\\SATEL.$$$"), recent);
      // The backup is back in its slot.
      EXPECT_EQ(local_memory.Contents("db\\SATEL.B00"), "backup");
      EXPECT_FALSE(local_memory.HasName("db\\SATEL.B01"));
    }
  }
}

// Every allocation of a run, failed in turn: the run ends with 203 and its
// one-line message, or, when the failure lands after the last allocation,
// goes through; it never crashes, and SATEL.DAT is always there, holding
// the old database or the whole new one.
TEST_F(Run, OutOfMemoryAtEveryAllocation) {
  std::string database;
  for (int i = 0; i < 6; ++i)
    database +=
        RecordBytes(Satellite("SAT " + std::to_string(i % 3), i % 4, 2026, 300.0 + i));
  MemoryPlatform reference;
  reference.SetToday(platform::LocalDate{2026, 12, 23});
  reference.AddFile("db\\SATEL.DAT", database);
  ASSERT_EQ(RunTool(reference, kArguments), kExitDone);
  const std::string retained = reference.Contents("db\\SATEL.DAT");
  for (long n = 0;; ++n) {
    MemoryPlatform local;
    local.SetToday(platform::LocalDate{2026, 12, 23});
    local.AddFile("db\\SATEL.DAT", database);
    allocation_failed = false;
    allocations_until_failure = n;
    const int code = RunTool(local, kArguments);
    allocations_until_failure = -1;
    if (!allocation_failed) {
      EXPECT_EQ(code, kExitDone);
      EXPECT_GT(n, 20) << "the sweep reached the run's allocations";
      break;
    }
    ASSERT_EQ(code, kExitOutOfMemory) << "allocation " << n;
    // On a line of its own, also right after the progress marks.
    const std::string& message = kOutOfMemory;
    const std::string& console = local.Console();
    ASSERT_GE(console.size(), message.size());
    const size_t at = console.size() - message.size();
    ASSERT_EQ(console.substr(at), message) << "allocation " << n;
    ASSERT_TRUE(at == 0 || console[at - 1] == '\n') << "allocation " << n;
    const std::string now = local.Contents("db\\SATEL.DAT");
    ASSERT_TRUE(now == database || now == retained) << "allocation " << n;
  }
}

}  // namespace
}  // namespace orbcull::driver
