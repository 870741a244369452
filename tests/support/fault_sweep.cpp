#include "support/fault_sweep.h"

#include <iostream>

#include "driver/run.h"
#include "support/records.h"

namespace orbcull::test {

using driver::kExitDone;
using driver::kExitNewDatabaseIncomplete;
using driver::kExitNoNewDatabase;
using driver::kExitNoOldDatabase;
using driver::kExitNotReplaced;
using platform::FaultMode;
using platform::InjectedFault;
using platform::Operation;

namespace {

bool OnAnOpenFile(Operation operation) {
  switch (operation) {
    case Operation::kSeek:
    case Operation::kRead:
    case Operation::kWrite:
    case Operation::kSize:
    case Operation::kFlush:
    case Operation::kSync:
    case Operation::kClose:
    case Operation::kGetFileTime:
    case Operation::kSetFileTime:
    case Operation::kTakeOwnership:
      return true;
    default:
      return false;
  }
}

}  // namespace

// What the first failed call may change, and the exit code it must give:
// each call is the business of the file it concerns.
Leeway LeewayFor(const InjectedFault& fault, FaultMode mode, const Reference& reference) {
  std::string plain = fault.name;
  if (plain.rfind(reference.directory, 0) == 0)
    plain.erase(0, reference.directory.size());
  const Operation op = fault.operation;
  const bool persistent = mode == FaultMode::kPersistent;
  Leeway leeway;
  leeway.any_sheet_stale = persistent;
  // A backup that cannot move blocks the run below it, as ever; where the
  // swap is not made, the rotation is undone, and only a fault that lasts
  // can make the undo fail.
  leeway.backup_blocked = op == Operation::kRename || op == Operation::kFindMatches ||
                          (op == Operation::kOpen && plain == "SATEL.BAK");
  leeway.undo_may_fail =
      persistent && (op == Operation::kRename || op == Operation::kDelete);
  leeway.held_may_stay = op == Operation::kDelete;
  if (IsSheetName(plain)) {
    // A sheet's failure stays with the sheet.
    leeway.stale_sheets.insert(plain);
    if (!persistent) leeway.code = reference.code;
    return leeway;
  }
  const bool closing = op == Operation::kClose;
  if (op == Operation::kLockDirectory) {
    leeway.code = kExitNoNewDatabase;
  } else if (op == Operation::kOpen && plain == "SATEL.DAT") {
    // Read-write in the run, read-only for the copy that becomes SATEL.B00.
    leeway.code = fault.writable ? kExitNoOldDatabase : kExitNotReplaced;
  } else if (op == Operation::kCreate && plain == "SATEL.$$$") {
    leeway.code = kExitNoNewDatabase;
  } else if (plain == "SATEL.$B0") {
    // The copy that becomes SATEL.B00 where there are no hard links: its
    // failure is a failed swap (where the failure lasts, the close of the
    // new database may fail too: a database not written).
    leeway.code = persistent ? -1 : kExitNotReplaced;
  } else if (OnAnOpenFile(op) && plain == "SATEL.$$$") {
    leeway.code = kExitNewDatabaseIncomplete;
  } else if (OnAnOpenFile(op) && plain == "SATEL.DAT") {
    // The database is only read: a failed close of it loses nothing, and
    // a failed read of the trailing fragment neither, since a fragment is
    // never taken; a 0 must then be the fault-free run's.
    // A short read is no failure where a reader goes on to the end, as the
    // copy that becomes SATEL.B00 does.
    const bool reading = op == Operation::kRead || op == Operation::kSeek;
    const bool short_read = mode == FaultMode::kShortTransfer && !fault.writable;
    if (closing || short_read || (fault.writable && reading)) {
      leeway.code = -1;
    } else {
      leeway.code = fault.writable ? kExitNewDatabaseIncomplete : kExitNotReplaced;
    }
  } else if (op == Operation::kLink || op == Operation::kReplace) {
    leeway.code = kExitNotReplaced;
  } else if (op == Operation::kSameFile) {
    // The swap's check of SATEL.$$$; the one of SATEL.B00 before the shift
    // only spares a second name that is not there.
    leeway.code = plain == "SATEL.$$$" || persistent ? kExitNotReplaced : reference.code;
  } else if (op == Operation::kSyncDirectory) {
    // The sync before the swap comes first where there is a swap: without
    // it there is none. Where SATEL.B00 is a copy, the sync of its mark
    // comes before that, so the second one is before the swap or after
    // it. The one after it is absorbed.
    const bool swapping = reference.code == kExitDone;
    leeway.code = swapping && fault.call == 1   ? kExitNotReplaced
                  : swapping && fault.call == 2 ? -1
                                                : reference.code;
  } else if (op == Operation::kSyncWrittenFiles) {
    // The sheets' texts may not be durable: none of them is stamped.
    leeway.any_sheet_stale = true;
    leeway.code = reference.code;
  }
  return leeway;
}

// Where a run reached no fault it is the fault-free run, to the byte.
std::string DiffersFromTheReference(const Reference& reference, const Outcome& outcome) {
  std::string differs;
  if (outcome.code != reference.code)
    differs += "exit " + std::to_string(outcome.code) + "\n";
  if (outcome.console != reference.console) differs += "console:\n" + outcome.console;
  if (outcome.after != reference.after) {
    differs += "directory:\n" + Describe(outcome.after) + "expected:\n" +
               Describe(reference.after);
  }
  if (outcome.outside != reference.outside) differs += "outside the directory\n";
  for (const std::string& name : outcome.open_files) differs += name + " left open\n";
  return differs;
}

void ReportSweep(const std::string& what, const SweepCount& count) {
  ::testing::Test::RecordProperty("runs", std::to_string(count.runs));
  ::testing::Test::RecordProperty("faults_injected", std::to_string(count.failed_calls));
  std::cout << "fault sweep " << what << ": " << count.runs << " runs, "
            << count.faulted_runs << " with a fault, " << count.failed_calls
            << " failed calls\n";
}

}  // namespace orbcull::test
