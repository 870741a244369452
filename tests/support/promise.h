// The promise of every run, checked on what it left in the database
// directory: whatever failed or was cut short, SATEL.DAT holds the old
// database unchanged or the new one complete; no backup generation is lost
// but the one the rotation deletes on purpose (SATEL.BAK's old content);
// a half-written database is never swapped in; every failure ends with its
// message and exit code; nothing outside the directory is written; and
// nothing beyond the failed operation's own business changes.
//
// The checks take snapshots of directories, so that the same ones serve
// runs on the in-memory platform and on a real file system.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orbcull::test {

// One entry of a directory.
struct Entry {
  std::string bytes;  // a regular file's bytes
  uint16_t date = 0;  // its packed date and time, where they count
  uint16_t time = 0;
  int links = 1;              // the names the file has
  std::string symbolic_link;  // a symbolic link: where it points
  friend bool operator==(const Entry&, const Entry&) = default;
};

// A directory by plain name.
using Snapshot = std::map<std::string, Entry>;

bool IsSheetName(const std::string& name);   // "07530.SAT", "123456.SAT"
bool IsBackupName(const std::string& name);  // "SATEL.B00" to "SATEL.B99", "SATEL.BAK"
// The backup of slot 0 to 99, SATEL.Bnn, and of slot 100, SATEL.BAK: the
// one that holds the database as it stood slot + 1 runs back.
inline constexpr int kBackupSlots = 101;
std::string BackupName(int slot);

// A starting directory and what a run without a fault made of it.
struct Reference {
  std::string directory;  // as the tool shows it: "db\"
  Snapshot before;
  Snapshot outside;  // everything the run must not touch, as it was
  int code = 0;
  std::string console;
  Snapshot after;
  // The new database complete, wherever the fault-free run left it.
  std::string NewDatabase() const;
};

// What a run under test left.
struct Outcome {
  int code = 0;
  std::string console;
  Snapshot after;
  Snapshot outside;
  std::vector<std::string> open_files;
};

// What a fault may change beyond what the fault-free run changes.
struct Leeway {
  // The exit code the fault must end the run with; -1 for any code that
  // the rest of the promise allows.
  int code = -1;
  // Sheets the fault may leave stale (absent, or dated otherwise than the
  // record, so that the next run writes them again).
  std::set<std::string> stale_sheets;
  bool any_sheet_stale = false;
  // A move of a backup refused while the swap still went through: that
  // backup and the unbroken run of backups below it may stay in their
  // slots, as a backup that cannot move always does, each generation kept
  // in order. A run that fails still leaves every backup in its slot.
  bool backup_blocked = false;
  // Calls of the rotation's undo may fail too (a fault that lasts): a run
  // that fails may leave the backups moved, each generation kept, in
  // order, SATEL.BAK's under its holding name, and SATEL.B00 a second name
  // of SATEL.DAT, all of which the next run puts right.
  bool undo_may_fail = false;
  // The delete of SATEL.BAK's old generation after the swap may fail: it
  // may stay under its holding name, for the next run to delete.
  bool held_may_stay = false;
};

// Each part of the promise the run broke, a line each; empty when kept.
std::string BrokenPromises(const Reference& reference, const Outcome& outcome,
                           const Leeway& leeway);

// The same for what a power cut left in the directory, at any moment of
// the run: SATEL.DAT the old or the whole new database, every generation
// in order, SATEL.B00 the old database where the new one is in place, each
// sheet as before, as the fault-free run left it or stale.
std::string BrokenByPowerCut(const Reference& reference, const Snapshot& left,
                             const Snapshot& outside);

// The backups of `after` measured against the generations of `before`
// (SATEL.DAT is generation 0, SATEL.Bnn generation n + 1, SATEL.BAK 101)
// and the `newer` databases (generations -1, -2, ...): each backup holds a
// generation, rising from SATEL.B00 to SATEL.BAK (or, with `repeats`, never
// falling), and none of 1 to `oldest_kept` that existed is lost. One
// rotation loses only generation 101, two lose 100 as well. A generation
// held under the rotation's holding name (SATEL.$BK) counts as kept.
std::string BrokenGenerations(const Snapshot& before, const Snapshot& after,
                              const std::vector<std::string>& newer, bool repeats,
                              int oldest_kept);

// What the next run, which completed, must leave after one that failed or
// was cut short left `left`: SATEL.DAT the new database, SATEL.B00 the
// database that stood in SATEL.DAT, every generation kept in order and
// none in two slots (a SATEL.B00 that the cut run left as a second name of
// SATEL.DAT, or as a copy of it marked as made for the swap, is no
// generation of its own), and over both runs no more than the two oldest
// generations gone, every sheet as the fault-free run left it, no
// temporary left, and every other name as it was.
std::string BrokenRecovery(const Reference& reference, const Snapshot& left,
                           const Snapshot& after);

// The backups after a series of runs that each completed, `history[i]`
// being SATEL.DAT as it stood before run i + 1: after run k there are
// min(k, 101) backups, SATEL.Bnn holds the database as it stood before run
// k - nn and SATEL.BAK the one before run k - 100. Each wrong backup, a
// line each; empty when all are right.
std::string WrongBackups(const Snapshot& after, const std::vector<std::string>& history);

// The same after the last of those runs, and that it left `database` as
// SATEL.DAT and no SATEL.$$$; empty when all is right.
std::string WrongAfterCompletedRuns(const Snapshot& after, const std::string& database,
                                    const std::vector<std::string>& history);

// A snapshot as a few readable lines, for failure messages.
std::string Describe(const Snapshot& snapshot);

}  // namespace orbcull::test
