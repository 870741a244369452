// Every file operation of whole imports, failed in turn, as the cull's
// fault sweep fails them: for each starting directory, each kind of
// operation and each way of failing (the call fails, moves half its bytes,
// or starts a run of failures of its kind), the k-th call of the kind is
// the faulty one, k = 1, 2, ... until a run reaches no fault and must then
// be the fault-free run itself. A run that ends well left the fault-free
// run's database; a run that stopped left SATEL.DAT as it was; either way
// no backup generation is lost, nothing is left open or half-written, and
// nothing outside the directory changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "elements/element_set.h"
#include "elements/import_run.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "support/element_fixtures.h"
#include "support/elements.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/sweep_machine.h"

namespace orbcull::elements {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;
using test::Entry;
using test::ModeName;
using test::Snapshot;

const std::vector<std::string> kArguments = {"db", "in\\sets.tle", "in\\more.tle"};

// The ISS a day later than the fixture's, and a set whose checksum fails.
const std::string kMoreSets =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   08265.51782528 -.00002182  00000-0 -11606-4 0  2928\n"
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n"
    "1 00005U 58002B   99001.00000000 +.00000023  00000-0  28098-4 0  4755\n"
    "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667\n";

// More than the import looks at to find the format, so that the reading
// goes on after the new database is begun: the ISS, later set by set.
std::string LongInput() {
  std::string text;
  for (int i = 0; i < 600; ++i) {
    char epoch[16];
    std::snprintf(epoch, sizeof epoch, "08266.%08d", i * 100000);
    std::string line1 = test::kIssLine1.substr(0, 68);
    line1.replace(18, 14, epoch);
    text += test::WithChecksum(line1) + "\n" + test::kIssLine2 + "\n";
  }
  return text;
}

std::string Database() {
  return test::Database({test::RawSatellite("ISS OLD", 25544, 2008, 200.5),
                         test::RawSatellite("VANGUARD 1", 5, 2000, 10.0),
                         test::RawSatellite("KEPT", 7530, 1993, 123.112)});
}

struct Start {
  std::string name;
  std::function<void(MemoryPlatform&)> lay;
  bool hard_links = true;  // false: the file system keeps no second names
};

void AddSlots(MemoryPlatform& m, int first, int last) {
  for (int slot = first; slot <= last; ++slot) {
    m.AddFile("db\\" + test::BackupName(slot), test::BackupBytes(slot), test::kLaidOut);
  }
}

const std::vector<Start>& Starts() {
  static const std::vector<Start> starts = {
      {"Existing",
       [](MemoryPlatform& m) {
         m.AddFile("db\\SATEL.DAT", Database(), test::kLaidOut);
         AddSlots(m, 0, 1);
         m.AddFile("db\\07530.SAT", "a sheet\r\n", test::kLaidOut);
       }},
      {"FirstImport", [](MemoryPlatform&) {}},
      {"LongInput",
       [](MemoryPlatform& m) {
         m.AddFile("db\\SATEL.DAT", Database(), test::kLaidOut);
         AddSlots(m, 0, 1);
         m.AddFile("in\\more.tle", kMoreSets + LongInput(), test::kLaidOut);
       }},
      {"FullChain",
       [](MemoryPlatform& m) {
         m.AddFile("db\\SATEL.DAT", Database(), test::kLaidOut);
         AddSlots(m, 0, 100);
       }},
      {"NoHardLinks",
       [](MemoryPlatform& m) {
         m.AddFile("db\\SATEL.DAT", Database(), test::kLaidOut);
         AddSlots(m, 0, 2);
       },
       false},
  };
  return starts;
}

std::unique_ptr<MemoryPlatform> LayOut(const Start& start) {
  auto m = std::make_unique<MemoryPlatform>();
  m->SetNow(test::kSweepNow);
  m->SetToday({2024, 12, 1});
  m->AddDirectory("db");
  m->AddFile("other\\KEEP.TXT", "a file of another directory", test::kLaidOut);
  m->AddFile("in\\sets.tle", test::kTwoLineSets, test::kLaidOut);
  m->AddFile("in\\more.tle", kMoreSets, test::kLaidOut);
  start.lay(*m);
  m->MakeDurable();
  return m;
}

struct Outcome {
  int code = 0;
  std::string errors;
  Snapshot before;
  Snapshot after;
  Snapshot outside;
  std::vector<std::string> open_files;
};

const Entry* Find(const Snapshot& snapshot, const std::string& name) {
  const auto it = snapshot.find(name);
  return it == snapshot.end() ? nullptr : &it->second;
}

bool Temporary(const std::string& name) {
  return name == "SATEL.$$$" || name == "SATEL.$B0" || name == "SATEL.$B1" ||
         name == "SATEL.$BK";
}

// What the promise says of a run with a fault, measured against the
// fault-free run; a line per broken part.
// A failed delete may leave the temporary that it was to remove: the next
// run replaces it, or deletes SATEL.BAK's held generation.
std::string Broken(const Outcome& reference, const Outcome& run, Operation op,
                   FaultMode mode) {
  const bool deletes_failed = op == Operation::kDelete;
  const bool persistent = mode == FaultMode::kPersistent;
  std::string broken;
  const bool ended_well = run.code == kImportDone || run.code == kImportSomeRejected;
  if (ended_well && run.code != reference.code) {
    broken += "exit " + std::to_string(run.code) + " where the fault-free run gave " +
              std::to_string(reference.code) + "\n";
  }
  if (!ended_well && run.code < kImportInputUnreadable)
    broken += "exit " + std::to_string(run.code) + "\n";
  const Entry* dat = Find(run.after, "SATEL.DAT");
  const Entry* want = Find(ended_well ? reference.after : run.before, "SATEL.DAT");
  if ((dat == nullptr) != (want == nullptr) || (dat && dat->bytes != want->bytes))
    broken += ended_well ? "SATEL.DAT is not the new database\n"
                         : "SATEL.DAT is not as it was\n";
  if (!ended_well && run.errors.find("orbcull-import: ") == std::string::npos)
    broken += "a stop without its message\n";

  // Backups: as the fault-free run left them, or all where they were for
  // a run that failed. Only a backup that could not move may stay in its
  // slot, with the run below it, on a swap; and only a fault that lasts
  // into the undo may leave a failed run's backups moved, each kept.
  const Snapshot& expected = ended_well ? reference.after : run.before;
  bool backups_as_expected = true;
  for (int slot = 0; slot < test::kBackupSlots; ++slot) {
    const std::string name = test::BackupName(slot);
    const Entry* got = Find(run.after, name);
    const Entry* should = Find(expected, name);
    if ((got == nullptr) != (should == nullptr) || (got && got->bytes != should->bytes))
      backups_as_expected = false;
  }
  const bool blocked =
      op == Operation::kRename || op == Operation::kFindMatches || op == Operation::kOpen;
  const bool undo_may_fail =
      persistent && (op == Operation::kRename || op == Operation::kDelete);
  if (!backups_as_expected) {
    const bool allowed = ended_well ? blocked : undo_may_fail;
    const std::string generations =
        test::BrokenGenerations(run.before, run.after, {}, false, ended_well ? 100 : 101);
    if (!allowed || !generations.empty())
      broken += "backups:\n" + generations + test::Describe(run.after);
    const Entry* b00 = Find(run.after, "SATEL.B00");
    const Entry* old_dat = Find(run.before, "SATEL.DAT");
    if (ended_well && old_dat && (b00 == nullptr || b00->bytes != old_dat->bytes))
      broken += "SATEL.B00 is not the old database\n";
  }
  if (const Entry* held = Find(run.after, "SATEL.$BK")) {
    const Entry* oldest = Find(run.before, "SATEL.BAK");
    if (oldest == nullptr || held->bytes != oldest->bytes ||
        !(ended_well ? deletes_failed : undo_may_fail))
      broken += "SATEL.$BK is left: not the old SATEL.BAK where it may be\n";
  }
  // Every other name as it was; no temporary left.
  for (const auto* snapshot : {&run.before, &run.after}) {
    for (const auto& [name, entry] : *snapshot) {
      if (name == "SATEL.DAT" || test::IsBackupName(name)) continue;
      const Entry* was = Find(run.before, name);
      const Entry* got = Find(run.after, name);
      if (Temporary(name) && name != "SATEL.$BK" && got != nullptr && !deletes_failed)
        broken += name + " is left\n";
      if (!Temporary(name) &&
          ((was == nullptr) != (got == nullptr) || (was && got && !(*was == *got))))
        broken += name + " changed\n";
    }
  }
  if (run.outside != reference.outside) broken += "outside the directory changed\n";
  for (const std::string& name : run.open_files) broken += name + " left open\n";
  return broken;
}

Outcome RunOn(MemoryPlatform& memory, platform::Platform& through) {
  Outcome outcome;
  outcome.before = test::Inside(memory);
  outcome.code = RunImport(through, kArguments, &ReadElementSets);
  outcome.errors = memory.ErrorOutput();
  outcome.after = test::Inside(memory);
  outcome.outside = test::Outside(memory);
  return outcome;
}

class ImportFaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(ImportFaultSweep, EveryFailedCallKeepsThePromise) {
  const Start& start = Starts()[GetParam()];
  const auto clean = LayOut(start);
  FaultPlatform plain(*clean);
  if (!start.hard_links) plain.SetLinksUnsupported();
  const Outcome reference = RunOn(*clean, plain);
  ASSERT_EQ(reference.code, kImportSomeRejected) << reference.errors;
  int64_t runs = 0, faulted = 0, failed_calls = 0;
  int failures = 0;
  for (const FaultMode mode : test::kModes) {
    for (const Operation op : platform::kOperations) {
      if (mode == FaultMode::kShortTransfer && !platform::MovesBytes(op)) continue;
      for (int64_t k = 1;; ++k) {
        const auto memory = LayOut(start);
        FaultPlatform faults(*memory, FaultPlan{op, k, mode});
        if (!start.hard_links) faults.SetLinksUnsupported();
        Outcome outcome = RunOn(*memory, faults);
        outcome.open_files = faults.OpenFiles();
        ++runs;
        std::string broken;
        if (faults.Injected().empty()) {
          if (outcome.code != reference.code || outcome.after != reference.after ||
              outcome.errors != reference.errors || !outcome.open_files.empty())
            broken = "differs from the fault-free run:\n" +
                     test::Describe(outcome.after) + outcome.errors;
        } else {
          ++faulted;
          failed_calls += static_cast<int64_t>(faults.Injected().size());
          broken = Broken(reference, outcome, op, mode);
        }
        if (!broken.empty()) {
          ADD_FAILURE() << start.name << ", " << ModeName(mode) << " "
                        << platform::OperationName(op) << " #" << k << " ("
                        << (faults.Injected().empty() ? std::string("no fault reached")
                                                      : faults.Injected()[0].name)
                        << "), exit " << outcome.code << ":\n"
                        << broken << "errors:\n"
                        << outcome.errors;
          if (++failures == 5) return;
        }
        if (faults.Injected().empty()) break;
        ASSERT_LT(k, 100000) << "the calls of the kind never end";
      }
    }
  }
  std::cout << "import fault sweep " << start.name << ": " << runs << " runs, " << faulted
            << " with a fault, " << failed_calls << " failed calls\n";
}

INSTANTIATE_TEST_SUITE_P(InMemory, ImportFaultSweep,
                         ::testing::Range<size_t>(0, Starts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return Starts()[info.param].name;
                         });

}  // namespace
}  // namespace orbcull::elements
