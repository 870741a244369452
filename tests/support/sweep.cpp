/*
 * Builds the in-memory machines the sweeps start from and records what a fault-free run makes of
 * each. Machine lays the database and one file outside; LayOut adds what the starting directory's
 * lay function brings, then makes it all durable. RunOn puts a fault plan around the caller's
 * machine, so the run's changes stay in that machine. CurrentSheets takes its sheets from a run on
 * a bare Machine, and AddCurrentSheet copies them into starting directories.
 */
#include "support/sweep.h"

#include <gtest/gtest.h>

#include "driver/run.h"
#include "support/records.h"

namespace orbcull::test {

namespace {

using platform::MemoryPlatform;

const std::string kOutsideFile = "other\\KEEP.TXT";

std::string Full(const std::string& plain) {
  return kSweepDirectory + plain;
}

// Both ends count: 0 to 2 lays three files, and a range up to 100 includes SATEL.BAK.
void AddSlots(MemoryPlatform& m, int first, int last) {
  for (int slot = first; slot <= last; ++slot) {
    m.AddFile(Full(BackupName(slot)), BackupBytes(slot), kLaidOut);
  }
}

void AddCurrentSheet(MemoryPlatform& m, const std::string& plain) {
  // at() throws when the run wrote no sheet of that name. The sheet is laid with its own stamp,
  // not kLaidOut, so it matches in date as well as in bytes.
  const Entry& sheet = CurrentSheets().at(plain);
  m.AddFile(Full(plain), sheet.bytes, platform::PackedDateTime{sheet.date, sheet.time});
}

void Link(MemoryPlatform& m, const std::string& existing, const std::string& name) {
  if (m.Link(existing, name) != platform::LinkOutcome::kLinked) {
    ADD_FAILURE() << "could not link " << name << " to " << existing;
  }
}

// CurrentSheets calls this while its static is still being initialised, so nothing in here may
// call CurrentSheets.
std::unique_ptr<MemoryPlatform> Machine() {
  auto m = std::make_unique<MemoryPlatform>();
  m->SetToday(kSweepToday);
  m->SetNow(kSweepNow);
  m->AddFile(kOutsideFile, "a file of another directory", kLaidOut);
  m->AddFile(Full("SATEL.DAT"), SweepDatabase(), kLaidOut);
  return m;
}

}  // namespace

std::string SweepDatabase() {
  const std::string fragment =
      RecordBytes(Satellite("ECHO", 106, 2026, 355.0)).substr(0, 50);
  // BRAVO comes twice under 102, first with 200.25 and later with 310.75. SUN has 2001, older than
  // OLD's 2020, yet a run must keep it: StartingDirectories asks for 00104.SAT among the current
  // sheets.
  return RecordBytes(Satellite("ALPHA", 101, 2026, 300.5)) +
         RecordBytes(Satellite("BRAVO", 102, 2026, 200.25)) +
         RecordBytes(Satellite("OLD", 103, 2020, 10.0)) +
         RecordBytes(Satellite("BRAVO", 102, 2026, 310.75)) +
         RecordBytes(Satellite("SUN", 104, 2001, 5.0)) +
         RecordBytes(Satellite("DELTA", 105, 2026, 350.125)) + fragment;
}

const Snapshot& CurrentSheets() {
  static const Snapshot sheets = [] {
    auto m = Machine();
    RunWithSheets(*m);
    Snapshot found;
    for (const auto& [name, entry] : Inside(*m)) {
      if (IsSheetName(name)) found[name] = entry;
    }
    return found;
  }();
  return sheets;
}

const std::vector<StartingDirectory>& StartingDirectories() {
  static const std::vector<StartingDirectory> starts = {
      {"Plain", [](MemoryPlatform&) {}},
      {"SheetsCurrentAndStale",
       [](MemoryPlatform& m) {
         AddCurrentSheet(m, "00101.SAT");
         AddCurrentSheet(m, "00104.SAT");
         m.AddFile(Full("00102.SAT"), "an older sheet\r\n", kLaidOut);
         m.AddFile(Full("00103.SAT"), "the sheet of a culled satellite\r\n", kLaidOut);
       }},
      {"FullChain", [](MemoryPlatform& m) { AddSlots(m, 0, 100); }},
      {"GappedChain",
       [](MemoryPlatform& m) {
         // Slots 3, 13 to 39 and 41 to 98 stay empty, so the chain is broken in three places.
         AddSlots(m, 0, 2);
         AddSlots(m, 4, 12);
         AddSlots(m, 40, 40);
         AddSlots(m, 99, 100);
       }},
      // SATEL.B99 cannot leave for the read-only SATEL.BAK, so B97 to B99
      // stay; the gap at B03 lets B00 to B02 move.
      {"ReadOnlyBakWithAGap",
       [](MemoryPlatform& m) {
         AddSlots(m, 0, 2);
         AddSlots(m, 97, 100);
         m.SetReadOnly(Full("SATEL.BAK"), true);
       }},
      {"ReadOnlyBakFullChain",
       [](MemoryPlatform& m) {
         AddSlots(m, 0, 100);
         m.SetReadOnly(Full("SATEL.BAK"), true);
       }},
      {"LeftoverLinkedToABackup",
       [](MemoryPlatform& m) {
         AddSlots(m, 0, 1);
         // Both names stand for one file, so writing into the leftover in place would change the
         // backup too.
         Link(m, Full("SATEL.B01"), Full("SATEL.$$$"));
       }},
      {"SheetsLinkedToABackupTheDatabaseAndAFileOutside",
       [](MemoryPlatform& m) {
         AddSlots(m, 0, 1);
         Link(m, Full("SATEL.B00"), Full("00101.SAT"));
         Link(m, Full("SATEL.DAT"), Full("00102.SAT"));
         // KEEP.TXT ends up with three names, two of them in db, so a write through either of
         // those would show in the bytes Outside records.
         Link(m, kOutsideFile, Full("00104.SAT"));
         Link(m, kOutsideFile, Full("SATEL.$$$"));
       }},
      {"NoHardLinks",
       [](MemoryPlatform& m) {
         AddSlots(m, 0, 2);
         AddCurrentSheet(m, "00101.SAT");
       },
       false},
  };
  return starts;
}

std::unique_ptr<MemoryPlatform> LayOut(const StartingDirectory& start) {
  auto m = Machine();
  start.lay(*m);
  m->MakeDurable();
  return m;
}

int RunWithSheets(platform::Platform& platform,
                  const std::vector<std::string>& arguments) {
  return driver::RunTool(platform, arguments);
}

void Prepare(const StartingDirectory& start, platform::FaultPlatform& faults) {
  if (!start.links) faults.SetLinksUnsupported();
}

int RunOn(const StartingDirectory& start, MemoryPlatform& machine) {
  platform::FaultPlatform faults(machine);
  Prepare(start, faults);
  return RunWithSheets(faults);
}

Reference MemoryReference(const StartingDirectory& start) {
  auto m = LayOut(start);
  Reference reference;
  reference.directory = kSweepDirectory;
  // Both snapshots have to come before RunOn, which changes this same machine.
  reference.before = Inside(*m);
  reference.outside = Outside(*m);
  reference.code = RunOn(start, *m);
  reference.console = m->Console();
  reference.after = Inside(*m);
  return reference;
}

}  // namespace orbcull::test
