#include "backup/rotation.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/memory_platform.h"

namespace orbcull::backup {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::LinkOutcome;
using platform::MemoryPlatform;
using platform::Operation;
using SwapOutcome = backup::SwapOutcome;

constexpr std::string_view kDir = "db\\";

std::string Full(std::string_view plain) {
  return std::string(kDir) + std::string(plain);
}

// The directory part is dropped from names in the trace, so that it reads
// like the directory listing.
std::string Plain(std::string_view name) {
  if (name.substr(0, kDir.size()) == kDir) name.remove_prefix(kDir.size());
  return std::string(name);
}

// Forwards to the in-memory platform and keeps a trace of the directory
// operations with their outcomes, in call order. After each of them it also
// notes whether the database SATEL.DAT is missing from the directory.
class TracingPlatform final : public platform::ForwardingPlatform {
 public:
  // Traces the calls to `below`; `memory` is the directory below it all.
  TracingPlatform(platform::Platform& below, const MemoryPlatform& memory)
      : platform::ForwardingPlatform(below), memory_(memory) {}

  std::vector<std::string> trace;
  // The trace lines after which no SATEL.DAT existed.
  std::vector<std::string> database_missing_after;

  bool Delete(std::string_view name) override {
    return Note("Delete " + Plain(name), target().Delete(name));
  }
  bool Rename(std::string_view from, std::string_view to) override {
    return Note("Rename " + Plain(from) + " " + Plain(to), target().Rename(from, to));
  }
  bool Replace(std::string_view from, std::string_view to) override {
    return Note("Replace " + Plain(from) + " " + Plain(to), target().Replace(from, to));
  }
  LinkOutcome Link(std::string_view existing, std::string_view new_name) override {
    const LinkOutcome outcome = target().Link(existing, new_name);
    const char* text = outcome == LinkOutcome::kLinked   ? "linked"
                       : outcome == LinkOutcome::kFailed ? "fails"
                                                         : "unsupported";
    Record("Link " + Plain(existing) + " " + Plain(new_name) + ": " + text);
    return outcome;
  }
  bool Exists(std::string_view name) override {
    const bool found = target().Exists(name);
    Record("Exists " + Plain(name) + (found ? ": yes" : ": no"));
    return found;
  }
  std::vector<std::string> FindMatches(std::string_view pattern) override {
    std::vector<std::string> found = target().FindMatches(pattern);
    std::string text = "FindMatches " + Plain(pattern) + ":";
    for (const auto& name : found) text += " " + name;
    Record(text);
    return found;
  }
  platform::SyncOutcome SyncDirectory(std::string_view directory) override {
    const platform::SyncOutcome outcome = target().SyncDirectory(directory);
    Record("SyncDirectory " + std::string(directory) +
           (outcome == platform::SyncOutcome::kSynced   ? ": done"
            : outcome == platform::SyncOutcome::kFailed ? ": fails"
                                                        : ": unsupported"));
    return outcome;
  }

 private:
  bool Note(std::string line, bool done) {
    Record(line + (done ? ": done" : ": fails"));
    return done;
  }
  void Record(std::string line) {
    if (!memory_.HasName(Full("SATEL.DAT"))) database_missing_after.push_back(line);
    trace.push_back(std::move(line));
  }

  const MemoryPlatform& memory_;
};

// A directory listing: plain file name to contents. Every file the tests
// lay out has contents that tell which generation it is ("B07" for what
// stood in SATEL.B07 before the run), so an entry without bytes is a
// subdirectory.
using Layout = std::map<std::string, std::string>;

std::string SlotFile(int slot) {
  return Plain(SlotName(kDir, slot));
}

std::string SlotTag(int slot) {
  return SlotFile(slot).substr(6);
}

// Slots `first` to `last`, each holding its own generation, found
// `moved_by` slots higher.
Layout Slots(int first, int last, int moved_by = 0) {
  Layout layout;
  for (int slot = first; slot <= last; ++slot)
    layout[SlotFile(slot + moved_by)] = SlotTag(slot);
  return layout;
}

Layout Join(std::initializer_list<Layout> parts) {
  Layout joined;
  for (const Layout& part : parts) {
    for (const auto& [name, contents] : part) joined[name] = contents;
  }
  return joined;
}

// The two databases as stage 2 leaves them, and as the swap leaves them.
const Layout kDatabases = {{"SATEL.DAT", "DAT"}, {"SATEL.$$$", "$$$"}};
const Layout kSwapped = {{"SATEL.DAT", "$$$"}, {"SATEL.B00", "DAT"}};
const Layout kBak = {{"SATEL.BAK", "BAK"}};

// Each name that is not where it should be, or holds the wrong generation.
std::string Differences(const Layout& expected, const Layout& actual) {
  std::string text;
  for (const auto& [name, contents] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      text += name + ": missing, expected " + contents + "\n";
    } else if (it->second != contents) {
      text += name + ": holds " + it->second + ", expected " + contents + "\n";
    }
  }
  for (const auto& [name, contents] : actual) {
    if (expected.count(name) == 0)
      text += name + ": unexpected, holds " + contents + "\n";
  }
  return text;
}

// A database directory under test, reached by the rotation through the
// tracing platform.
struct BackupDirectory {
  explicit BackupDirectory(bool links = true,
                           platform::NameRules rules = platform::NameRules::kPosix)
      : memory(rules), links(links) {
    if (!links) faults.SetLinksUnsupported();
  }

  void Lay(const Layout& layout) {
    for (const auto& [name, contents] : layout) {
      if (contents.empty()) {
        memory.AddDirectory(Full(name));
      } else {
        memory.AddFile(Full(name), contents);
      }
    }
  }

  Layout Read() const {
    Layout layout;
    for (const std::string& name : memory.List(kDir))
      layout[name] = memory.Contents(Full(name));
    return layout;
  }

  // The rotation of a run that has just written SATEL.$$$ and holds it
  // open.
  SwapOutcome Swap() {
    const auto written = faults.Open(Full("SATEL.$$$"), platform::Access::kReadWrite);
    if (!written) return SwapOutcome::kNotReplaced;
    return RotateBackups(tracing, kDir, *written);
  }
  bool Rotate() { return Swap() == SwapOutcome::kReplaced; }

  MemoryPlatform memory;
  bool links;
  FaultPlatform faults{memory};
  TracingPlatform tracing{faults, memory};
};

struct Case {
  const char* what;
  Layout before;
  std::function<void(BackupDirectory&)> prepare;  // read-only flags, faults
  Layout after;
  bool replaced;
};

// The outcome of every case is the same whether SATEL.B00 becomes a second
// name of SATEL.DAT or a copy of it, and whether names are compared as on
// POSIX or as on Windows.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const auto& [links, rules] : {std::pair{true, platform::NameRules::kPosix},
                                       std::pair{false, platform::NameRules::kPosix},
                                       std::pair{true, platform::NameRules::kWindows},
                                       std::pair{false, platform::NameRules::kWindows}}) {
      SCOPED_TRACE(std::string(c.what) + (links ? ", with links" : ", without links") +
                   (rules == platform::NameRules::kWindows ? ", Windows names" : ""));
      BackupDirectory dir(links, rules);
      dir.Lay(c.before);
      if (c.prepare) c.prepare(dir);
      EXPECT_EQ(dir.Rotate(), c.replaced);
      EXPECT_EQ(Differences(c.after, dir.Read()), "");
      // The renames are made durable at the end, whatever happened, and
      // before the swap, so that SATEL.B00 is on disk before the new
      // SATEL.DAT is.
      const std::vector<std::string>& trace = dir.tracing.trace;
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.back().rfind("SyncDirectory db\\: ", 0), 0u) << trace.back();
      for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].rfind("Replace ", 0) != 0) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(trace[i - 1].rfind("SyncDirectory db\\: ", 0), 0u) << trace[i - 1];
      }
      EXPECT_EQ(dir.tracing.database_missing_after, std::vector<std::string>{});
    }
  }
}

TEST(RotateBackupsTest, ShiftsEveryBackupOneSlotUp) {
  ExpectCases({
      {"first run without backups", kDatabases, nullptr, kSwapped, true},
      {"backups 00, 01, 09 and 10",
       Join({kDatabases,
             {{"SATEL.B00", "B00"},
              {"SATEL.B01", "B01"},
              {"SATEL.B09", "B09"},
              {"SATEL.B10", "B10"}}}),
       nullptr,
       Join({kSwapped,
             {{"SATEL.B01", "B00"},
              {"SATEL.B02", "B01"},
              {"SATEL.B10", "B09"},
              {"SATEL.B11", "B10"}}}),
       true},
      {"full set of 101: the old BAK goes, B99 becomes BAK",
       Join({kDatabases, Slots(0, 99), kBak}), nullptr,
       Join({kSwapped, Slots(0, 98, 1), {{"SATEL.BAK", "B99"}}}), true},
      {"B99 absent: BAK is deleted and not refilled",
       Join({kDatabases, Slots(0, 98), kBak}), nullptr, Join({kSwapped, Slots(0, 98, 1)}),
       true},
      {"B99 alone with BAK", Join({kDatabases, Slots(99, 99), kBak}), nullptr,
       Join({kSwapped, {{"SATEL.BAK", "B99"}}}), true},
      {"gap at the bottom of a decade moves up",
       Join({kDatabases, Slots(0, 9), Slots(11, 12)}), nullptr,
       Join({kSwapped, Slots(0, 9, 1), Slots(11, 12, 1)}), true},
      {"names outside the two-digit form stay",
       Join({kDatabases,
             {{"SATEL.B5", "B5"},
              {"SATEL.B3X", "B3X"},
              {"SATEL.B", "B"},
              {"SATEL.B100", "B100"},
              {"SATEL.BA1", "BA1"}},
             Slots(29, 29),
             Slots(49, 49)}),
       nullptr,
       Join({kSwapped,
             {{"SATEL.B5", "B5"},
              {"SATEL.B3X", "B3X"},
              {"SATEL.B", "B"},
              {"SATEL.B100", "B100"},
              {"SATEL.BA1", "BA1"}},
             Slots(29, 29, 1),
             Slots(49, 49, 1)}),
       true},
      // A directory is no backup: alone in decade 3 it leaves the decade
      // unsearched and unmoved, and blocks the run of backups below it.
      {"directory in slot 30",
       Join({kDatabases, {{"SATEL.B30", ""}}, Slots(28, 29), Slots(26, 26), Slots(0, 0)}),
       nullptr,
       Join({kSwapped,
             {{"SATEL.B30", ""}},
             Slots(28, 29),
             Slots(26, 26, 1),
             Slots(0, 0, 1)}),
       true},
  });
}

TEST(RotateBackupsTest, AbsorbsSingleFailures) {
  const auto read_only_bak = [](BackupDirectory& d) {
    d.memory.SetReadOnly(Full("SATEL.BAK"), true);
  };
  ExpectCases({
      {"read-only BAK with every slot occupied: nothing moves",
       Join({kDatabases, Slots(0, 99), kBak}), read_only_bak,
       Join({kDatabases, Slots(0, 99), kBak}), false},
      {"read-only BAK with B40 empty: 00 to 39 shift, 41 to 99 stay",
       Join({kDatabases, Slots(0, 39), Slots(41, 99), kBak}), read_only_bak,
       Join({kSwapped, Slots(0, 39, 1), Slots(41, 99), kBak}), true},
      // Slot 99 leaves only for SATEL.BAK, never for a free slot elsewhere.
      {"read-only BAK keeps B99 in place while B00 is free",
       Join({kDatabases, Slots(98, 99), Slots(1, 1), kBak}), read_only_bak,
       Join({kSwapped, Slots(98, 99), Slots(1, 1, 1), kBak}), true},
      {"refused rename blocks the occupied run below it down to the gap",
       Join({kDatabases, Slots(0, 2), Slots(4, 12)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(
             FaultPlan{Operation::kRename, 1, FaultMode::kFail, "SATEL.B07"});
       },
       Join({kSwapped, Slots(8, 12, 1), Slots(4, 7), Slots(0, 2, 1)}), true},
      // No swap: the backups that had moved go back.
      {"refused rename with no gap below it keeps the old database",
       Join({kDatabases, Slots(0, 9)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(
             FaultPlan{Operation::kRename, 1, FaultMode::kFail, "SATEL.B05"});
       },
       Join({kDatabases, Slots(0, 9)}), false},
      {"failed searches move no backup, and the swap fails for an occupied SATEL.B00",
       Join({kDatabases, Slots(48, 52), Slots(0, 0)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(FaultPlan{Operation::kFindMatches, 1, FaultMode::kPersistent});
       },
       Join({kDatabases, Slots(48, 52), Slots(0, 0)}), false},
      // SATEL.B00 may not be durable: no swap, no extra backup left, and
      // the backups back in their slots.
      {"failed directory sync before the swap", Join({kDatabases, Slots(0, 0)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(FaultPlan{Operation::kSyncDirectory, 1, FaultMode::kFail});
       },
       Join({kDatabases, Slots(0, 0)}), false},
      {"every directory sync fails", Join({kDatabases, Slots(0, 0)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(
             FaultPlan{Operation::kSyncDirectory, 1, FaultMode::kPersistent});
       },
       Join({kDatabases, Slots(0, 0)}), false},
      // Without links the copy's mark is synced first.
      {"failed directory sync after the swap", Join({kDatabases, Slots(0, 0)}),
       [](BackupDirectory& d) {
         d.faults.AddFault(
             FaultPlan{Operation::kSyncDirectory, d.links ? 2 : 3, FaultMode::kFail});
       },
       Join({kSwapped, Slots(0, 0, 1)}), true},
      {"a file system without directory syncs", Join({kDatabases, Slots(0, 0)}),
       [](BackupDirectory& d) { d.memory.SetDirectorySyncSupported(false); },
       Join({kSwapped, Slots(0, 0, 1)}), true},
  });
}

// Every step of a rotation over backups 00, 01, 09 and 10, in order, each
// with its outcome: a decade is searched by its slot names from the top
// down, up to the first one found; only the decades with a backup are
// shifted, each from its top down, and slot 10 is emptied just before slot
// 09 moves into it.
TEST(RotateBackupsTest, TakesItsStepsInOrder) {
  BackupDirectory dir;
  dir.Lay(Join({kDatabases, Slots(0, 1), Slots(9, 10)}));
  ASSERT_TRUE(dir.Rotate());

  std::vector<std::string> expected = {"Exists SATEL.$BK: no", "Exists SATEL.$B1: no",
                                       "Rename SATEL.B99 SATEL.BAK: fails"};
  const auto search = [&](int slot, bool found) {
    expected.push_back("Exists " + SlotFile(slot) + (found ? ": yes" : ": no"));
  };
  for (int slot = 99; slot >= 20; --slot) search(slot, false);
  for (int slot = 19; slot >= 10; --slot) search(slot, slot == 10);
  const auto rename = [&](int slot, bool done) {
    expected.push_back("Rename " + SlotFile(slot) + " " + SlotFile(slot + 1) +
                       (done ? ": done" : ": fails"));
  };
  for (int slot = 19; slot >= 10; --slot) rename(slot, slot == 10);
  search(9, true);
  for (int slot = 9; slot >= 0; --slot) rename(slot, slot == 9 || slot <= 1);
  expected.push_back("Link SATEL.DAT SATEL.B00: linked");
  expected.push_back("SyncDirectory db\\: done");
  expected.push_back("Replace SATEL.$$$ SATEL.DAT: done");
  expected.push_back("SyncDirectory db\\: done");
  EXPECT_EQ(dir.tracing.trace, expected);
}

// SATEL.B3X and SATEL.B5 are no slot names: the decades are searched by
// their slot names, so no rename is tried for them (each would have failed
// for want of a source), and they stay as they are.
TEST(RotateBackupsTest, OddNamesAreNeverMoved) {
  BackupDirectory dir;
  const Layout odd = {{"SATEL.B3X", "B3X"}, {"SATEL.B5", "B5"}};
  dir.Lay(Join({kDatabases, odd}));
  ASSERT_TRUE(dir.Rotate());

  const std::vector<std::string> expected = {"Rename SATEL.B99 SATEL.BAK: fails"};
  std::vector<std::string> renames;
  for (const std::string& line : dir.tracing.trace) {
    if (line.rfind("Rename ", 0) == 0) renames.push_back(line);
  }
  EXPECT_EQ(renames, expected);
  EXPECT_EQ(Differences(Join({kSwapped, odd}), dir.Read()), "");
}

// Backups that another program spelt in small letters: on Windows they are
// the same names and move up like any other; on POSIX they are other names,
// which the search still counts for their decade but no rename reaches.
TEST(RotateBackupsTest, BackupsSpeltInSmallLettersMoveOnlyWhereCaseDoesNotMatter) {
  const Layout before = Join({kDatabases, {{"satel.b00", "B00"}, {"Satel.B09", "B09"}}});
  BackupDirectory windows(true, platform::NameRules::kWindows);
  windows.Lay(before);
  ASSERT_TRUE(windows.Rotate());
  EXPECT_EQ(Differences(Join({kSwapped, {{"SATEL.B01", "B00"}, {"SATEL.B10", "B09"}}}),
                        windows.Read()),
            "");

  BackupDirectory posix(true, platform::NameRules::kPosix);
  posix.Lay(before);
  ASSERT_TRUE(posix.Rotate());
  EXPECT_EQ(Differences(Join({kSwapped, {{"satel.b00", "B00"}, {"Satel.B09", "B09"}}}),
                        posix.Read()),
            "");
}

// Each way the swap can fail leaves the previous database as SATEL.DAT,
// this run's as SATEL.$$$, no extra backup, and the older backups back in
// their slots.
TEST(RotateBackupsTest, RefusedSwapKeepsTheOldDatabase) {
  struct SwapCase {
    const char* what;
    bool links;
    std::vector<FaultPlan> faults;
    Layout after;
  };
  const Layout kept = Join({kDatabases, Slots(0, 0)});
  const SwapCase kCases[] = {
      {"second name refused",
       true,
       {FaultPlan{Operation::kLink, 1, FaultMode::kPersistent}},
       kept},
      // The second name SATEL.B00 is removed again.
      {"replace refused",
       true,
       {FaultPlan{Operation::kReplace, 1, FaultMode::kPersistent}},
       kept},
      // A copy that cannot be made whole is removed again.
      {"copy not created",
       false,
       {FaultPlan{Operation::kCreate, 1, FaultMode::kFail, "SATEL.$B0"}},
       kept},
      {"copy not written",
       false,
       {FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "SATEL.$B0", 2}},
       kept},
      {"copy not synced",
       false,
       {FaultPlan{Operation::kSync, 1, FaultMode::kFail, "SATEL.$B0"}},
       kept},
      {"copy not closed",
       false,
       {FaultPlan{Operation::kClose, 1, FaultMode::kFail, "SATEL.$B0"}},
       kept},
      {"copy not named SATEL.B00",
       false,
       {FaultPlan{Operation::kRename, 1, FaultMode::kFail, "SATEL.$B0"}},
       kept},
      {"database not read",
       false,
       {FaultPlan{Operation::kRead, 1, FaultMode::kFail, "SATEL.DAT"}},
       kept},
      {"replace after the copy refused",
       false,
       {FaultPlan{Operation::kReplace, 1, FaultMode::kPersistent}},
       kept},
  };
  for (const SwapCase& c : kCases) {
    SCOPED_TRACE(c.what);
    BackupDirectory dir(c.links);
    dir.Lay(Join({kDatabases, Slots(0, 0)}));
    for (const FaultPlan& fault : c.faults) dir.faults.AddFault(fault);
    EXPECT_FALSE(dir.Rotate());
    EXPECT_EQ(Differences(c.after, dir.Read()), "");
    EXPECT_EQ(dir.tracing.database_missing_after, std::vector<std::string>{});
  }
}

// Without hard links SATEL.B00 is a synced copy of SATEL.DAT, written under
// a name of its own and named SATEL.B00 only once synced, and the swap is
// still the one replacing rename: SATEL.DAT is never missing. An empty
// mark stands beside the copy until the swap is durable, so that the next
// run can tell a copy whose swap was not made from a backup. A leftover of
// a copy that a power cut stopped is replaced.
TEST(RotateBackupsTest, WithoutLinksSatelB00IsASyncedCopy) {
  BackupDirectory dir(false);
  dir.Lay(Join({kDatabases, Slots(0, 0), {{"SATEL.$B0", "half a copy"}}}));
  ASSERT_TRUE(dir.Rotate());
  const std::vector<std::string> tail(dir.tracing.trace.end() - 8,
                                      dir.tracing.trace.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Link SATEL.DAT SATEL.B00: unsupported", "SyncDirectory db\\: done",
                      "Rename SATEL.$B0 SATEL.B00: done", "SyncDirectory db\\: done",
                      "Replace SATEL.$$$ SATEL.DAT: done", "SyncDirectory db\\: done",
                      "Delete SATEL.$B1: done", "SyncDirectory db\\: done"}));
  EXPECT_EQ(dir.tracing.database_missing_after, std::vector<std::string>{});
  EXPECT_EQ(dir.faults.Calls(Operation::kSync), 1) << "the copy is synced";
  EXPECT_EQ(dir.memory.OpenFileCount(), 0);
  EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 0, 1)}), dir.Read()), "");
}

// A database larger than one transfer is copied whole.
TEST(RotateBackupsTest, CopiesALargeDatabaseWhole) {
  BackupDirectory dir(false);
  std::string large(300 * 1024 + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  dir.Lay({{"SATEL.DAT", large}, {"SATEL.$$$", "$$$"}});
  ASSERT_TRUE(dir.Rotate());
  EXPECT_EQ(dir.memory.Contents(Full("SATEL.B00")), large);
  EXPECT_EQ(dir.memory.Contents(Full("SATEL.DAT")), "$$$");
}

// Run after run from a directory without backups: after run k, SATEL.DAT
// holds run k's database and SATEL.Bnn the one written by run k - nn - 1
// (run 0 being the database the directory started with); SATEL.BAK
// appears at run 101, and from then on there are always 101 backups.
TEST(RotateBackupsTest, KeepsOneHundredAndOneGenerations) {
  BackupDirectory dir;
  const auto run = [](int k) { return "run " + std::to_string(k); };
  dir.memory.AddFile(Full("SATEL.DAT"), run(0));
  for (int k = 1; k <= 103; ++k) {
    SCOPED_TRACE(run(k));
    dir.memory.AddFile(Full("SATEL.$$$"), run(k));
    ASSERT_TRUE(dir.Rotate());
    Layout expected = {{"SATEL.DAT", run(k)}};
    for (int slot = 0; slot <= 99 && slot <= k - 1; ++slot) {
      expected[SlotFile(slot)] = run(k - slot - 1);
    }
    if (k >= 101) expected["SATEL.BAK"] = run(k - 101);
    ASSERT_EQ(Differences(expected, dir.Read()), "");
  }
}

// A full chain of 101 with one failed call of the rotation and swap, at
// every call of every kind: either the swap is made and the directory is
// what a fault-free rotation leaves, or it is not and every backup is in
// its slot, SATEL.DAT and SATEL.$$$ as before. Only a failed delete of
// SATEL.BAK's old generation after the swap leaves it, under its holding
// name, for the next run to delete.
TEST(RotateAndSwapTest, OneFailureAnywhereCostsNoGeneration) {
  const Layout before = Join({kDatabases, Slots(0, 99), kBak});
  const Layout rotated = Join({kSwapped, Slots(0, 98, 1), {{"SATEL.BAK", "B99"}}});
  const Operation kinds[] = {
      Operation::kOpen,          Operation::kClose,    Operation::kDelete,
      Operation::kRename,        Operation::kLink,     Operation::kFindMatches,
      Operation::kSyncDirectory, Operation::kSameFile, Operation::kReplace};
  for (const bool links : {true, false}) {
    for (const Operation kind : kinds) {
      for (int64_t k = 1;; ++k) {
        SCOPED_TRACE(std::string(platform::OperationName(kind)) + " #" +
                     std::to_string(k) + (links ? "" : ", without links"));
        BackupDirectory dir(links);
        dir.Lay(before);
        // The first open is the run's own of SATEL.$$$.
        dir.faults.AddFault(
            FaultPlan{kind, kind == Operation::kOpen ? k + 1 : k, FaultMode::kFail});
        const SwapOutcome outcome = dir.Swap();
        if (dir.faults.Injected().empty()) {
          EXPECT_EQ(outcome, SwapOutcome::kReplaced);
          EXPECT_EQ(Differences(rotated, dir.Read()), "");
          break;
        }
        Layout expected = outcome == SwapOutcome::kReplaced ? rotated : before;
        const bool held_stays = outcome == SwapOutcome::kReplaced &&
                                kind == Operation::kDelete &&
                                dir.faults.Injected()[0].name == Full("SATEL.$BK");
        if (held_stays) expected["SATEL.$BK"] = "BAK";
        if (outcome == SwapOutcome::kReplaced && kind == Operation::kDelete &&
            dir.faults.Injected()[0].name == Full("SATEL.$B1")) {
          expected["SATEL.$B1"] = "";
        }
        EXPECT_EQ(Differences(expected, dir.Read()), "");
        EXPECT_EQ(dir.memory.OpenFileCount(), 0);
        if (held_stays) {
          // The next rotation deletes it.
          dir.faults.ClearFaults();
          dir.memory.AddFile(Full("SATEL.$$$"), "next");
          ASSERT_TRUE(dir.Rotate());
          EXPECT_FALSE(dir.memory.HasName(Full("SATEL.$BK")));
        }
        ASSERT_LT(k, 1000);
      }
    }
  }
}

// The link refused three runs in a row, then one good run: the chain one
// good run leaves, not three generations fewer.
TEST(RotateAndSwapTest, FailedRunsInARowLeaveTheChainOfOneGoodRun) {
  BackupDirectory dir;
  dir.Lay(Join({kDatabases, Slots(0, 99), kBak}));
  for (int run = 1; run <= 3; ++run) {
    dir.faults.ClearFaults();
    dir.faults.AddFault(FaultPlan{Operation::kLink, 1, FaultMode::kFail});
    EXPECT_EQ(dir.Swap(), SwapOutcome::kNotReplaced) << run;
  }
  dir.faults.ClearFaults();
  ASSERT_TRUE(dir.Rotate());
  EXPECT_EQ(
      Differences(Join({kSwapped, Slots(0, 98, 1), {{"SATEL.BAK", "B99"}}}), dir.Read()),
      "");
}

// What a kill or power cut leaves is put right by the next rotation: a
// SATEL.B00 that is a second name of SATEL.DAT (the link made, the swap
// not) is removed first, so no generation stands in two slots; SATEL.BAK's
// held generation goes back where its slot is free and is deleted where
// SATEL.B99 had taken the slot.
TEST(RotateAndSwapTest, TheNextRunTidiesAnInterruptedOne) {
  {
    SCOPED_TRACE("SATEL.B00 a second name of SATEL.DAT");
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 1, 1)}));
    ASSERT_EQ(dir.memory.Link(Full("SATEL.DAT"), Full("SATEL.B00")),
              LinkOutcome::kLinked);
    ASSERT_TRUE(dir.Rotate());
    EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 1, 2)}), dir.Read()), "");
    EXPECT_EQ(dir.memory.LinkCount(Full("SATEL.B00")), 1);
  }
  {
    SCOPED_TRACE("a marked copy of SATEL.DAT as SATEL.B00, without links");
    BackupDirectory dir(false);
    dir.Lay(Join({kDatabases, {{"SATEL.B00", "DAT"}}, Slots(0, 1, 1)}));
    dir.memory.AddFile(Full("SATEL.$B1"), "");
    ASSERT_TRUE(dir.Rotate());
    EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 1, 2)}), dir.Read()), "");
  }
  {
    SCOPED_TRACE("a mark left after the swap, without links");
    BackupDirectory dir(false);
    dir.Lay(Join({kDatabases, Slots(0, 1)}));
    dir.memory.AddFile(Full("SATEL.$B1"), "");
    ASSERT_TRUE(dir.Rotate());
    EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 1, 1)}), dir.Read()), "");
  }
  {
    SCOPED_TRACE("a backup of the same bytes is a generation of its own");
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, {{"SATEL.B00", "DAT"}}}));
    ASSERT_TRUE(dir.Rotate());
    EXPECT_EQ(Differences(Join({kSwapped, {{"SATEL.B01", "DAT"}}}), dir.Read()), "");
  }
  {
    SCOPED_TRACE("held generation, SATEL.BAK free");
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 98), {{"SATEL.$BK", "BAK"}}}));
    ASSERT_TRUE(dir.Rotate());
    // Back as SATEL.BAK, then deleted by this rotation as the oldest.
    EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 98, 1)}), dir.Read()), "");
  }
  {
    SCOPED_TRACE("held generation, SATEL.BAK taken");
    BackupDirectory dir;
    dir.Lay(Join(
        {kDatabases, Slots(0, 97, 1), {{"SATEL.BAK", "B99"}}, {{"SATEL.$BK", "BAK"}}}));
    ASSERT_TRUE(dir.Rotate());
    // The held one was the oldest; SATEL.BAK, the next oldest, goes now.
    EXPECT_EQ(Differences(Join({kSwapped, Slots(0, 97, 2)}), dir.Read()), "");
  }
  {
    SCOPED_TRACE("held generation that cannot go back to a free slot stays");
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 0), {{"SATEL.$BK", "BAK"}}}));
    dir.faults.AddFault(FaultPlan{Operation::kRename, 1, FaultMode::kFail, "SATEL.$BK"});
    ASSERT_TRUE(dir.Rotate());
    EXPECT_EQ(
        Differences(Join({kSwapped, Slots(0, 0, 1), {{"SATEL.$BK", "BAK"}}}), dir.Read()),
        "");
  }
  {
    SCOPED_TRACE("held generation put back, then the run fails");
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 0), {{"SATEL.$BK", "BAK"}}}));
    dir.faults.AddFault(FaultPlan{Operation::kReplace, 1, FaultMode::kFail});
    EXPECT_EQ(dir.Swap(), SwapOutcome::kNotReplaced);
    EXPECT_EQ(Differences(Join({kDatabases, Slots(0, 0), kBak}), dir.Read()), "");
  }
}

// The swap moves only the file the run wrote: where another file has taken
// the name SATEL.$$$, nothing is swapped and the rotation is undone; a
// failed close of the new database is a database not written.
TEST(RotateAndSwapTest, SwapsOnlyTheFileTheRunWrote) {
  {
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 0)}));
    const auto written = dir.faults.Open(Full("SATEL.$$$"), platform::Access::kReadWrite);
    ASSERT_TRUE(written);
    ASSERT_TRUE(dir.memory.Delete(Full("SATEL.$$$")));
    dir.memory.AddFile(Full("SATEL.$$$"), "planted");
    EXPECT_EQ(RotateBackups(dir.tracing, kDir, *written), SwapOutcome::kNotReplaced);
    EXPECT_EQ(Differences(Join({kDatabases, Slots(0, 0), {{"SATEL.$$$", "planted"}}}),
                          dir.Read()),
              "");
    EXPECT_EQ(dir.memory.OpenFileCount(), 0);
  }
  {
    BackupDirectory dir;
    dir.Lay(Join({kDatabases, Slots(0, 0)}));
    dir.faults.AddFault(FaultPlan{Operation::kClose, 1, FaultMode::kFail, "SATEL.$$$"});
    EXPECT_EQ(dir.Swap(), SwapOutcome::kNotWritten);
    EXPECT_EQ(Differences(Join({kDatabases, Slots(0, 0)}), dir.Read()), "");
  }
}

TEST(WildcardExistsTest, FindsRegularFilesOfTheDirectoryOnly) {
  struct WildcardCase {
    const char* file;  // the one entry in the database directory
    bool directory;
    const char* pattern;
    bool found;
  };
  const WildcardCase kCases[] = {
      {"SATEL.B30", false, "SATEL.B3?", true},   {"SATEL.B39", false, "SATEL.B3?", true},
      {"SATEL.B3X", false, "SATEL.B3?", true},   {"SATEL.B3", false, "SATEL.B3?", true},
      {"satel.b31", false, "SATEL.B3?", true},   {"SATEL.B40", false, "SATEL.B3?", false},
      {"SATEL.B300", false, "SATEL.B3?", false}, {"SATEL.B30", true, "SATEL.B3?", false},
  };
  for (const WildcardCase& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " against " + c.pattern);
    MemoryPlatform memory;
    if (c.directory) {
      memory.AddDirectory(Full(c.file));
    } else {
      memory.AddFile(Full(c.file), "x");
    }
    EXPECT_EQ(WildcardExists(memory, Full(c.pattern)), c.found);
    // The search looks into the named directory and nowhere else.
    EXPECT_FALSE(WildcardExists(memory, std::string("other\\") + c.pattern));
  }
}

}  // namespace
}  // namespace orbcull::backup
