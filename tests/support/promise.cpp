/*
 * Judges what a run left in its directory against the fault-free run and gives each difference as
 * a line of text; an empty result means that nothing is wrong. BrokenPromises takes a run that
 * gave an exit code, BrokenByPowerCut the directory as a cut left it, BrokenRecovery the directory
 * after the run that followed, and WrongAfterCompletedRuns a series of completed runs. The first
 * three rely on BrokenGenerations, which knows a backup by its bytes and not by its name, so the
 * databases of a test should differ from each other. Reference::before must hold SATEL.DAT, since
 * its entry is read without a null check.
 */
#include "support/promise.h"

#include <algorithm>
#include <optional>

#include "support/texts.h"

namespace orbcull::test {

namespace {

// The database, the new one until the swap, the name that holds the oldest backup during a
// rotation, and the mark of a copy that became SATEL.B00.
const std::string kDat = "SATEL.DAT";
const std::string kNew = "SATEL.$$$";
const std::string kHeld = "SATEL.$BK";
const std::string kMark = "SATEL.$B1";

// The 101 backup names in the order of their generations.
const std::vector<std::string>& BackupNames() {
  // The index is the slot, newest first: 0 is SATEL.B00 and the last is SATEL.BAK.
  // BrokenGenerations numbers the generations by it.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (int slot = 0; slot < kBackupSlots; ++slot) list.push_back(BackupName(slot));
    return list;
  }();
  return names;
}

const Entry* Find(const Snapshot& snapshot, const std::string& name) {
  auto it = snapshot.find(name);
  return it == snapshot.end() ? nullptr : &it->second;
}

// Shows only the first 24 bytes, so that a large database does not flood a failure message; two
// entries may therefore look alike here and still differ.
std::string Show(const Entry* entry) {
  if (entry == nullptr) return "absent";
  if (!entry->symbolic_link.empty()) return "a link to " + entry->symbolic_link;
  std::string text = std::to_string(entry->bytes.size()) + " bytes \"";
  for (char c : entry->bytes.substr(0, 24)) {
    // Where char is signed, bytes from 128 up are negative, and the lower bound turns them into
    // dots too.
    text += c >= 32 && c < 127 ? c : '.';
  }
  text += "\", date " + std::to_string(entry->date) + "/" + std::to_string(entry->time) +
          ", " + std::to_string(entry->links) + " name(s)";
  return text;
}

// Two absent entries are the same; an absent and a present one never are.
bool Same(const Entry* a, const Entry* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

// A sheet is the same where its bytes, date and link are, and it still
// has, or still lacks, a second name: another name of its file may go with
// a run's own files.
bool SameSheet(const Entry* a, const Entry* b) {
  // With one of them null, the pointers are equal only when both are.
  if (a == nullptr || b == nullptr) return a == b;
  return a->bytes == b->bytes && a->date == b->date && a->time == b->time &&
         a->symbolic_link == b->symbolic_link && (a->links > 1) == (b->links > 1);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size check comes first because the subtraction below it would wrap for a text shorter than
  // the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The console of the stages, without the message of a blocked swap.
std::string StagesConsole(const Reference& reference) {
  // Cutting the message off gives a text that fits a run ending in 0 as it stands, and one ending
  // in 6 once CheckConsole appends the message again.
  const std::string blocked = Error6(reference.directory);
  if (reference.code == 6 && EndsWith(reference.console, blocked)) {
    return reference.console.substr(0, reference.console.size() - blocked.size());
  }
  return reference.console;
}

// A sheet the next run writes again: absent, or dated or timed otherwise
// than the fault-free run stamped it.
bool Stale(const Entry* sheet, const Entry* stamped) {
  // Only the stamp counts, not the bytes. A link is never stale, and a sheet that the fault-free
  // run did not leave is stale whatever its date.
  if (sheet == nullptr) return true;
  if (!sheet->symbolic_link.empty()) return false;
  return stamped == nullptr || sheet->date != stamped->date ||
         sheet->time != stamped->time;
}

// The union lets a loop meet a name that only one of the snapshots has, so that both vanished and
// new files are noticed, each name once.
std::set<std::string> AllNames(std::initializer_list<const Snapshot*> snapshots) {
  std::set<std::string> names;
  for (const Snapshot* snapshot : snapshots) {
    for (const auto& [name, entry] : *snapshot) names.insert(name);
  }
  return names;
}

void CheckConsole(const Reference& reference, const Outcome& outcome,
                  std::string& broken) {
  const std::string& dir = reference.directory;
  const std::string stages = StagesConsole(reference);
  // Stays unset for the codes whose text depends on how far the run got (5 and 203); those are
  // held to their beginning, their end and a single error message instead of a whole text.
  std::optional<std::string> expected;
  switch (outcome.code) {
    case 0:
      expected = stages;
      break;
    case 1:
      expected = kBanner + Error1(dir);
      break;
    case 2:
      expected = kBanner + Error2(dir);
      break;
    case 5: {
      const std::string tail = " satellites were retained.\r\n" + Error5(dir);
      if (outcome.console.rfind(kBanner + kStage1Heading, 0) != 0 ||
          !EndsWith(outcome.console, tail) ||
          Occurrences(outcome.console, "ERROR ") != 1) {
        broken += "exit 5 without the stages and the one ERROR 5 message at their end\n";
      }
      break;
    }
    case 6:
      expected = stages + Error6(dir);
      break;
    case 203: {
      // Wherever memory ran out; the message on a line of its own.
      const std::string& console = outcome.console;
      if (console.rfind(kBanner, 0) != 0 || !EndsWith(console, "\n" + kOutOfMemory) ||
          Occurrences(console, "ERROR ") != 1) {
        broken +=
            "exit 203 without the banner and the one out-of-memory message on a "
            "line of its own at the end\n";
      }
      break;
    }
    default:
      broken += "exit " + std::to_string(outcome.code) + " is no code of the run\n";
  }
  if (expected && outcome.console != *expected) {
    broken += "exit " + std::to_string(outcome.code) +
              " with another console text than it goes with\n";
  }
}

}  // namespace

// The digits are checked as well as the length and the ending: "SATEL.SAT" has nine characters
// like "00900.SAT", but is no sheet.
bool IsSheetName(const std::string& name) {
  // Every digit of a catalog number taken as unsigned: five to ten.
  if (name.size() < 9 || name.size() > 14 || !name.ends_with(".SAT")) return false;
  return std::all_of(name.begin(), name.end() - 4,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Slot 0 gives SATEL.B00, slot 37 SATEL.B37, and the last slot SATEL.BAK, which has no number.
std::string BackupName(int slot) {
  if (slot == kBackupSlots - 1) return "SATEL.BAK";
  return "SATEL.B" + std::string(1, static_cast<char>('0' + slot / 10)) +
         static_cast<char>('0' + slot % 10);
}

bool IsBackupName(const std::string& name) {
  const auto& names = BackupNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// After a fault-free run that ended in 0 the new database stands as SATEL.DAT; otherwise it is
// looked for as SATEL.$$$. Empty when there is none.
std::string Reference::NewDatabase() const {
  const Entry* entry = Find(after, code == 0 ? kDat : kNew);
  return entry == nullptr ? std::string() : entry->bytes;
}

std::string Describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& [name, entry] : snapshot)
    text += "  " + name + ": " + Show(&entry) + "\n";
  return text;
}

// Numbers the databases by age: 0 is the old SATEL.DAT, 1 the old SATEL.B00, 101 the old
// SATEL.BAK, and those in `newer` count down from -1. From slot to slot the numbers must rise, and
// `repeats` also lets one follow itself. Backups numbered up to `oldest_kept` must survive: 101
// allows no loss, 100 lets the oldest go, as one rotation of full slots does (SATEL.B00 then holds
// 0 and SATEL.BAK 100).
std::string BrokenGenerations(const Snapshot& before, const Snapshot& after,
                              const std::vector<std::string>& newer, bool repeats,
                              int oldest_kept) {
  const auto& names = BackupNames();
  std::map<std::string, int> generation;
  std::set<int> existed;
  // Generation 0 is left out of `existed`, so its loss is not reported here; the callers compare
  // SATEL.DAT and SATEL.B00 themselves.
  if (const Entry* dat = Find(before, kDat)) generation[dat->bytes] = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (const Entry* backup = Find(before, names[i])) {
      generation[backup->bytes] = static_cast<int>(i) + 1;
      existed.insert(static_cast<int>(i) + 1);
    }
  }
  for (size_t i = 0; i < newer.size(); ++i) {
    // try_emplace keeps a number already given: a newer database equal to an older generation
    // counts as the older one.
    generation.try_emplace(newer[i], -1 - static_cast<int>(i));
  }
  std::string broken;
  std::set<int> kept;
  // Below every number in use, so the first backup found is always in order.
  int last = -1000;
  for (const std::string& name : names) {
    const Entry* backup = Find(after, name);
    if (backup == nullptr) continue;
    auto it = generation.find(backup->bytes);
    if (!backup->symbolic_link.empty() || it == generation.end()) {
      broken += name + " holds no generation: " + Show(backup) + "\n";
      continue;
    }
    if (it->second < last || (it->second == last && !repeats)) {
      broken += name + " holds generation " + std::to_string(it->second) +
                ", out of order after " + std::to_string(last) + "\n";
    }
    last = it->second;
    kept.insert(it->second);
  }
  // The holding name is no slot and has no place in the order, but a generation found there is not
  // lost.
  if (const Entry* held = Find(after, kHeld)) {
    auto it = generation.find(held->bytes);
    if (it == generation.end()) {
      broken += kHeld + " holds no generation: " + Show(held) + "\n";
    } else {
      kept.insert(it->second);
    }
  }
  for (int g : existed) {
    if (g <= oldest_kept && kept.count(g) == 0) {
      broken += "generation " + std::to_string(g) + " (" +
                names[static_cast<size_t>(g - 1)] + " before the run) is lost\n";
    }
  }
  return broken;
}

// Every check appends to one text and none ends the function, so a single failure shows all that
// went wrong. The exit code of the run itself, not that of the reference, decides which state of
// the files is expected.
std::string BrokenPromises(const Reference& reference, const Outcome& outcome,
                           const Leeway& leeway) {
  std::string broken;
  const int code = outcome.code;
  CheckConsole(reference, outcome, broken);
  // A negative leeway code leaves the exit code open; CheckConsole still refuses one that the run
  // does not have.
  if (leeway.code >= 0 && code != leeway.code) {
    broken += "exit " + std::to_string(code) + " where the fault must give " +
              std::to_string(leeway.code) + "\n";
  }
  if (code == 0 && reference.code != 0) broken += "exit 0 where no run can swap\n";

  const std::string new_database = reference.NewDatabase();
  const Entry* old_dat = Find(reference.before, kDat);
  const Entry* dat = Find(outcome.after, kDat);
  const std::string expected_dat = code == 0 ? new_database : old_dat->bytes;
  if (dat == nullptr || !dat->symbolic_link.empty() || dat->bytes != expected_dat) {
    broken += std::string("SATEL.DAT is not the ") +
              (code == 0 ? "whole new database" : "old database unchanged") + ": " +
              Show(dat) + "\n";
  }
  const Entry* fresh = Find(outcome.after, kNew);
  if (code == 203) {
    // Memory ran out wherever: SATEL.$$$ may be left, as the next run
    // replaces it.
  } else if (code == 0 || code == 5) {
    // After 0 the file has become SATEL.DAT, and after 5 the incomplete one must be gone; after 6
    // it must stay, whole. The other codes must leave one from before the run as it was.
    if (fresh != nullptr) broken += "SATEL.$$$ is left: " + Show(fresh) + "\n";
  } else if (code == 6) {
    if (fresh == nullptr || fresh->bytes != new_database) {
      broken += "SATEL.$$$ is not the whole new database: " + Show(fresh) + "\n";
    }
  } else if (!Same(fresh, Find(reference.before, kNew))) {
    broken += "SATEL.$$$ changed: " + Show(fresh) + "\n";
  }

  // The backups: moved only by a swap, and then as the fault-free run left
  // them (or, where a backup could not move, with it and the run below it
  // in their slots); every run that fails leaves each in its slot.
  const bool rotated = code == 0;
  const Entry* held = Find(outcome.after, kHeld);
  if (code == 203) {
    // Memory may run out in the rotation too: then the generations stand
    // where it left them, each kept, one perhaps twice as SATEL.B00.
    broken += BrokenGenerations(reference.before, outcome.after, {}, true, 100);
  } else if ((rotated && leeway.backup_blocked) || (!rotated && leeway.undo_may_fail)) {
    // A swap may push the oldest generation out, so 100 is enough; without one, even a half-undone
    // rotation must keep all 101.
    broken += BrokenGenerations(reference.before, outcome.after, {}, false,
                                rotated ? 100 : 101);
    const Entry* b00 = Find(outcome.after, "SATEL.B00");
    if (rotated && (b00 == nullptr || b00->bytes != old_dat->bytes)) {
      broken += "SATEL.B00 is not the old database: " + Show(b00) + "\n";
    }
  } else {
    const Snapshot& expected = rotated ? reference.after : reference.before;
    for (const std::string& name : BackupNames()) {
      const Entry* want = Find(expected, name);
      const Entry* got = Find(outcome.after, name);
      // Equal bytes are enough for a backup present on both sides; its date and its number of
      // names may differ.
      if (!Same(want, got) &&
          !(want != nullptr && got != nullptr && want->bytes == got->bytes)) {
        broken += name + " is " + Show(got) + ", expected " + Show(want) + "\n";
      }
    }
  }

  // The sheets: untouched before the stages, as the fault-free run left
  // them or as before where the run ended early, and stale only where the
  // fault concerned them.
  for (const std::string& name :
       AllNames({&reference.before, &reference.after, &outcome.after})) {
    if (!IsSheetName(name)) continue;
    const Entry* was = Find(reference.before, name);
    const Entry* want = Find(reference.after, name);
    const Entry* got = Find(outcome.after, name);
    // Codes 1 and 2 come before the stages, so the sheets must be as they were. Codes such as 5
    // and 203 may end the run before a sheet's turn, so its earlier state passes too.
    const bool stages_ran = code != 1 && code != 2;
    const bool ended_early = code != 0 && code != 6;
    const bool may_be_stale = leeway.any_sheet_stale || leeway.stale_sheets.count(name);
    if (SameSheet(got, stages_ran ? want : was)) continue;
    if (SameSheet(got, was) && (ended_early || may_be_stale)) continue;
    if (stages_ran && may_be_stale && Stale(got, want)) continue;
    broken += name + " is " + Show(got) + "; before " + Show(was) +
              ", after the fault-free run " + Show(want) + "\n";
  }

  // SATEL.BAK's old generation under its holding name: only where its
  // delete after the swap failed, or the undo could not put it back.
  if (held != nullptr && !Same(held, Find(reference.before, kHeld))) {
    // Even where it may stay, the held file must have the bytes of the earlier SATEL.BAK.
    const Entry* oldest = Find(reference.before, "SATEL.BAK");
    const bool allowed = (rotated && leeway.held_may_stay) ||
                         (!rotated && leeway.undo_may_fail) || code == 203;
    if (!allowed || oldest == nullptr || held->bytes != oldest->bytes) {
      broken += kHeld + " is left: " + Show(held) + "\n";
    }
  }

  // The empty mark of a copy that became SATEL.B00: only where its delete
  // failed.
  const Entry* mark = Find(outcome.after, kMark);
  if (mark != nullptr && !Same(mark, Find(reference.before, kMark)) &&
      (!mark->bytes.empty() || !(leeway.held_may_stay || leeway.undo_may_fail))) {
    broken += kMark + " is left: " + Show(mark) + "\n";
  }

  // Every other name stays as it was; no name appears from nowhere.
  for (const std::string& name : AllNames({&reference.before, &outcome.after})) {
    // These names have had their own checks above.
    if (name == kDat || name == kNew || name == kHeld || name == kMark ||
        IsBackupName(name) || IsSheetName(name)) {
      continue;
    }
    const Entry* was = Find(reference.before, name);
    const Entry* got = Find(outcome.after, name);
    if (!Same(was, got)) broken += name + " changed: " + Show(got) + "\n";
  }
  if (outcome.outside != reference.outside) {
    broken += "outside the directory:\n" + Describe(outcome.outside);
  }
  for (const std::string& name : outcome.open_files) broken += name + " is left open\n";
  return broken;
}

// With no exit code to go by, either database may stand as SATEL.DAT, and a sheet may be in any
// state that the next run puts right.
std::string BrokenByPowerCut(const Reference& reference, const Snapshot& left,
                             const Snapshot& outside) {
  std::string broken;
  const std::string new_database = reference.NewDatabase();
  const Entry* old_dat = Find(reference.before, kDat);
  const Entry* dat = Find(left, kDat);
  if (dat == nullptr || (dat->bytes != old_dat->bytes && dat->bytes != new_database)) {
    broken +=
        "SATEL.DAT is neither the old nor the whole new database: " + Show(dat) + "\n";
  }
  broken += BrokenGenerations(reference.before, left, {}, false, 100);
  const Entry* b00 = Find(left, "SATEL.B00");
  // Where the new database equals the old one, the bytes cannot tell whether the swap was made, so
  // SATEL.B00 is not asked for.
  if (dat != nullptr && dat->bytes == new_database && dat->bytes != old_dat->bytes &&
      (b00 == nullptr || b00->bytes != old_dat->bytes)) {
    broken +=
        "the new database is in place, but SATEL.B00 is not the old one: " + Show(b00) +
        "\n";
  }
  for (const std::string& name : AllNames({&reference.before, &reference.after, &left})) {
    // The run's temporaries (SATEL.$$$, the copy that becomes SATEL.B00)
    // may hold anything: the next run replaces them.
    if (name == kDat || name.rfind("SATEL.$", 0) == 0 || IsBackupName(name)) continue;
    const Entry* was = Find(reference.before, name);
    const Entry* got = Find(left, name);
    if (IsSheetName(name)) {
      const Entry* want = Find(reference.after, name);
      // What is left to report is mainly a sheet with the final stamp but other bytes: it looks up
      // to date, so the next run would not write it again.
      if (SameSheet(got, was) || SameSheet(got, want) || Stale(got, want)) continue;
      broken += name + " is " + Show(got) + "; before " + Show(was) +
                ", after the fault-free run " + Show(want) + "\n";
    } else if (!Same(was, got)) {
      broken += name + " changed: " + Show(got) + "\n";
    }
  }
  if (outside != reference.outside) {
    broken += "outside the directory:\n" + Describe(outside);
  }
  return broken;
}

// `left` is the directory the second run started from and `after` what it made of it. No leeway
// remains: the sheets must match the fault-free run, and no SATEL.$ file may be there.
std::string BrokenRecovery(const Reference& reference, const Snapshot& left,
                           const Snapshot& after) {
  std::string broken;
  const std::string new_database = reference.NewDatabase();
  const Entry* dat = Find(after, kDat);
  if (dat == nullptr || dat->bytes != new_database) {
    broken += "SATEL.DAT is not the whole new database: " + Show(dat) + "\n";
  }
  const Entry* stood = Find(left, kDat);
  const Entry* b00 = Find(after, "SATEL.B00");
  if (stood != nullptr && (b00 == nullptr || b00->bytes != stood->bytes)) {
    broken += "SATEL.B00 is not the database that stood: " + Show(b00) + "\n";
  }
  // A second name of SATEL.DAT, or a copy of it marked as made for the
  // swap, is no generation of its own.
  const Entry* left_b00 = Find(left, "SATEL.B00");
  Snapshot measured = left;
  if (left_b00 != nullptr && stood != nullptr && left_b00->bytes == stood->bytes &&
      (left_b00->links > 1 || Find(left, kMark) != nullptr)) {
    // Otherwise the same bytes would be numbered 1 as a backup, in place of 0 as the database.
    measured.erase("SATEL.B00");
  }
  broken += BrokenGenerations(measured, after, {}, false, 100);
  // Over both runs: two rotations started, so at most the two oldest
  // generations gone, and still none in two slots.
  if (broken.empty()) {
    // Had the cut come after the swap, the second run backs up the new database too: the full
    // slots then hold -1, 0, 1 and so on to 99, which is why 100 and 101 may be gone. Checked only
    // when nothing else is broken, so that one loss is not told twice.
    broken += BrokenGenerations(reference.before, after, {new_database}, false, 99);
  }
  for (const std::string& name : AllNames({&left, &reference.after, &after})) {
    if (name == kDat || IsBackupName(name)) continue;
    const Entry* got = Find(after, name);
    if (IsSheetName(name)) {
      const Entry* want = Find(reference.after, name);
      if (!SameSheet(got, want)) {
        broken += name + " is " + Show(got) + ", not as the fault-free run left it " +
                  Show(want) + "\n";
      }
    } else if (name.rfind("SATEL.$", 0) == 0) {
      if (got != nullptr) broken += name + " is left: " + Show(got) + "\n";
    } else if (!Same(Find(left, name), got)) {
      broken += name + " changed: " + Show(got) + "\n";
    }
  }
  return broken;
}

// history[i] is the database that run i + 1 started from, in a directory that had no backups at
// first. After 3 runs slot 0 holds history[2], slot 2 holds history[0], and slot 3 must be absent.
// With more runs than slots the earliest databases are no longer looked for.
std::string WrongBackups(const Snapshot& after, const std::vector<std::string>& history) {
  std::string wrong;
  const int runs = static_cast<int>(history.size());
  for (int slot = 0; slot < kBackupSlots; ++slot) {
    const std::string name = BackupName(slot);
    const Entry* backup = Find(after, name);
    const int run = runs - slot;  // whose starting database it holds
    if (run < 1) {
      if (backup != nullptr)
        wrong += name + " exists after " + std::to_string(runs) + " runs\n";
    } else if (backup == nullptr) {
      wrong += name + " is missing\n";
    } else if (backup->bytes != history[static_cast<size_t>(run - 1)]) {
      wrong += name + " does not hold the database as it stood before run " +
               std::to_string(run) + "\n";
    }
  }
  return wrong;
}

// For runs that all made their swap: no new database may be left waiting, and each run must have
// added one backup.
std::string WrongAfterCompletedRuns(const Snapshot& after, const std::string& database,
                                    const std::vector<std::string>& history) {
  std::string wrong;
  const Entry* current = Find(after, "SATEL.DAT");
  if (current == nullptr || current->bytes != database) {
    wrong += "SATEL.DAT is not the new database\n";
  }
  if (Find(after, "SATEL.$$$") != nullptr) wrong += "SATEL.$$$ is left\n";
  return wrong + WrongBackups(after, history);
}

}  // namespace orbcull::test
