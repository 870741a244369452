#include "backup/rotation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "calendar/text.h"
#include "satdb/file_names.h"

namespace orbcull::backup {

// Bytes moved per call when SATEL.B00 has to be a copy.
constexpr size_t kCopyBufferSize = 64 * 1024;

bool WildcardExists(platform::Platform& platform, std::string_view pattern) {
  return !platform.FindMatches(pattern).empty();
}

bool DecadeHoldsBackup(platform::Platform& platform,
                       const std::vector<std::string>& slots, int decade) {
  // From the top down: a full chain answers at its first name.
  for (int slot = decade * 10 + 9; slot >= decade * 10; --slot) {
    if (platform.Exists(slots[static_cast<size_t>(slot)])) return true;
  }
  return false;
}

std::string SlotName(std::string_view directory, int slot) {
  return std::string(directory) + std::string(satdb::kBackupSlotPrefix) +
         calendar::DigitText(static_cast<uint32_t>(slot), 2);
}

namespace {

// Makes `copy` a new file holding the bytes of `source` (open), written
// whole and synced. The bytes go to `temporary` first and take the name
// `copy` only once they are durable, so that a power cut that keeps the
// names but not the data cannot leave a half-written backup; a leftover
// temporary of such a cut is replaced, never written through. The rename
// never replaces, so the copy is still made exclusively; one that could not
// be finished is removed again.
bool CopyDurably(platform::Platform& platform, platform::File source,
                 const std::string& temporary, const std::string& copy,
                 std::vector<uint8_t>& buffer) {
  const auto to = platform.Create(
      temporary, platform::CreateOptions{platform::Existing::kReplace, source});
  if (!to) return false;
  bool copied = platform.Seek(source, 0);
  while (copied) {
    const int64_t got = platform.Read(source, buffer.data(), buffer.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = platform.Write(*to, buffer.data(), static_cast<size_t>(got)) == got;
  }
  copied = copied && platform.Sync(*to);
  copied = platform.Close(*to) && copied;
  copied = copied && platform.Rename(temporary, copy);
  if (!copied) platform.Delete(temporary);
  return copied;
}

// True when the file `name` holds the same bytes as `file`; none where
// either cannot be read.
std::optional<bool> SameBytes(platform::Platform& platform, platform::File file,
                              const std::string& name, std::vector<uint8_t>& buffer) {
  const auto other = platform.Open(name, platform::Access::kReadOnly);
  if (!other) return std::nullopt;
  const size_t half = buffer.size() / 2;
  uint8_t* const mine = buffer.data();
  uint8_t* const theirs = buffer.data() + half;
  std::optional<bool> same;
  const auto size = platform.Size(file);
  const auto other_size = platform.Size(*other);
  if (size && other_size && platform.Seek(file, 0) && platform.Seek(*other, 0)) {
    same = *size == *other_size;
    for (int64_t left = *size; *same && left > 0;) {
      const auto want = static_cast<size_t>(std::min<int64_t>(left, half));
      if (platform.Read(file, mine, want) != static_cast<int64_t>(want) ||
          platform.Read(*other, theirs, want) != static_cast<int64_t>(want)) {
        same.reset();
        break;
      }
      same = std::memcmp(mine, theirs, want) == 0;
      left -= static_cast<int64_t>(want);
    }
  }
  platform.Close(*other);
  return same;
}

// A rename of the rotation, noted for the undo where it was made.
bool Move(platform::Platform& platform, Rotation& r, const std::string& from,
          const std::string& to) {
  if (!platform.Rename(from, to)) return false;
  r.renamed.emplace_back(&from, &to);
  return true;
}

// SATEL.BAK goes to its holding name only where it could be deleted (a
// writable regular file): a read-only one stays and blocks the chain, as
// an undeletable SATEL.BAK always has.
bool HoldOldest(platform::Platform& platform, Rotation& r) {
  const auto oldest = platform.Open(r.oldest, platform::Access::kReadWrite);
  if (!oldest) return false;
  platform.Close(*oldest);
  return Move(platform, r, r.oldest, r.held);
}

// Every rename back, the last one first; the old database's new name
// (SATEL.B00, where the rotation `made` one) goes before them. A step of the
// undo that fails leaves its file under the newer name, where the next run
// finds it.
void Undo(platform::Platform& platform, Rotation& r, bool made, bool copied) {
  if (made) platform.Delete(r.slots[0]);
  for (auto it = r.renamed.rbegin(); it != r.renamed.rend(); ++it) {
    platform.Rename(*it->second, *it->first);
  }
  r.renamed.clear();
  platform.SyncDirectory(r.directory);
  // The copy's mark goes only once the copy's delete is durable.
  if (copied) {
    platform.Delete(r.marked);
    platform.SyncDirectory(r.directory);
  }
}

// The shift. A backup that cannot move stays, and so does the unbroken
// run of backups below it; below the next free slot the shift goes on.
void ShiftBackups(platform::Platform& platform, Rotation& r) {
  Move(platform, r, r.slots[99], r.oldest);
  for (int decade = 9; decade >= 0; --decade) {
    if (!DecadeHoldsBackup(platform, r.slots, decade)) continue;
    // Slot 99 leaves only for SATEL.BAK.
    const int top = decade == 9 ? 98 : decade * 10 + 9;
    for (int slot = top; slot >= decade * 10; --slot) {
      Move(platform, r, r.slots[static_cast<size_t>(slot)],
           r.slots[static_cast<size_t>(slot + 1)]);
    }
  }
}

// SATEL.B00 as a copy of the old database, for a file system that keeps no
// second name. A copy is no second name that the next run could recognise:
// its mark stands beside it until the swap is durable.
bool MakeMarkedCopy(platform::Platform& platform, Rotation& r, platform::File database) {
  const auto mark = platform.Create(
      r.marked, platform::CreateOptions{platform::Existing::kReplace, {}});
  if (!mark) return false;
  // The mark durable before the copy takes the name SATEL.B00.
  const bool marked = platform.Close(*mark) && platform.SyncDirectory(r.directory) !=
                                                   platform::SyncOutcome::kFailed;
  if (marked && CopyDurably(platform, database, r.copying, r.slots[0], r.copy_buffer)) {
    return true;
  }
  platform.Delete(r.marked);
  return false;
}

// What became of SATEL.B00: made (a second name or a copy) or not, and
// whether it is a copy, whose mark the undo and the swap clear.
struct NewestBackup {
  bool made = false;
  bool copied = false;
};

// SATEL.B00 first becomes a second name of the old database, or where
// the file system keeps none a synced copy of it, so that SATEL.DAT is
// never missing; the new database then replaces it in one step.
NewestBackup MakeNewestBackup(platform::Platform& platform, Rotation& r,
                              platform::File database) {
  switch (platform.Link(r.database, r.slots[0])) {
    case platform::LinkOutcome::kLinked:
      return NewestBackup{true, false};
    case platform::LinkOutcome::kUnsupported:
      if (MakeMarkedCopy(platform, r, database)) return NewestBackup{true, true};
      break;
    case platform::LinkOutcome::kFailed:
      break;
  }
  return NewestBackup{};
}

// The swap itself, once SATEL.B00 is `made`; `new_database` is closed in
// any case.
SwapOutcome SwapIn(platform::Platform& platform, Rotation& r, platform::File new_database,
                   bool made) {
  // The moved backups and SATEL.B00 are made durable before the swap: a
  // power cut must not keep the new SATEL.DAT and lose the old one. Where
  // that sync fails there is no swap; a file system that does not sync
  // directories at all is no failure.
  const bool durable =
      made && platform.SyncDirectory(r.directory) != platform::SyncOutcome::kFailed;
  // Only the file this run wrote is swapped in, never one that another
  // process put in its name's place.
  const bool own = durable && platform.SameFile(new_database, r.new_database);
  const bool closed = platform.Close(new_database);
  const bool replaced = own && closed && platform.Replace(r.new_database, r.database);
  if (replaced) return SwapOutcome::kReplaced;
  return closed ? SwapOutcome::kNotReplaced : SwapOutcome::kNotWritten;
}

// What is left once the new database is in place.
void FinishSwap(platform::Platform& platform, Rotation& r, bool held, bool copied) {
  if (copied) {
    // The swap durable first, so that no cut can keep the mark's delete
    // without the swap. A delete that fails leaves the mark to the next
    // run, which finds SATEL.B00 other than SATEL.DAT and keeps it.
    platform.SyncDirectory(r.directory);
    platform.Delete(r.marked);
  }
  // SATEL.BAK's old generation may go now. A delete that fails leaves it
  // to the next run, which deletes it then.
  if (held) platform.Delete(r.held);
  r.renamed.clear();
  // After the swap either state is whole, whatever this sync answers.
  platform.SyncDirectory(r.directory);
}

}  // namespace

Rotation PrepareRotation(std::string_view directory) {
  Rotation r;
  r.directory = std::string(directory);
  const auto in_directory = [&](std::string_view name) {
    return r.directory + std::string(name);
  };
  r.database = in_directory(satdb::kDatabaseName);
  r.new_database = in_directory(satdb::kNewDatabaseName);
  r.oldest = in_directory(satdb::kOldestBackupName);
  r.held = in_directory(satdb::kHeldBackupName);
  r.copying = in_directory(satdb::kBackupCopyName);
  r.marked = in_directory(satdb::kCopyMarkName);
  r.slots.reserve(100);
  for (int slot = 0; slot < 100; ++slot) r.slots.push_back(SlotName(r.directory, slot));
  r.copy_buffer.resize(kCopyBufferSize);
  // SATEL.BAK, SATEL.B99 and the 99 other slots at most.
  r.renamed.reserve(101);
  return r;
}

bool TidyAfterInterruption(platform::Platform& platform, Rotation& r,
                           platform::File database) {
  // Deleted only where SATEL.BAK is taken; a rename back that fails with
  // the slot free leaves it for the next run.
  if (platform.Exists(r.held) && !platform.Rename(r.held, r.oldest) &&
      platform.Exists(r.oldest)) {
    platform.Delete(r.held);
  }
  // The second name made just before a swap that did not happen: the same
  // generation twice, which the shift would otherwise carry up the chain.
  if (platform.SameFile(database, r.slots[0])) platform.Delete(r.slots[0]);
  // The same for a copy, which only its mark tells from a backup: where
  // SATEL.DAT still holds its bytes the swap was not made.
  if (!platform.Exists(r.marked)) return true;
  if (platform.Exists(r.slots[0])) {
    const std::optional<bool> same =
        SameBytes(platform, database, r.slots[0], r.copy_buffer);
    if (!same || (*same && !platform.Delete(r.slots[0]))) return false;
  }
  return platform.Delete(r.marked);
}

SwapOutcome RotateAndSwap(platform::Platform& platform, Rotation& r,
                          platform::File new_database) {
  r.renamed.clear();
  const auto database = platform.Open(r.database, platform::Access::kReadOnly);
  if (!database || !TidyAfterInterruption(platform, r, *database)) {
    if (database) platform.Close(*database);
    platform.Close(new_database);
    return SwapOutcome::kNotReplaced;
  }
  const bool held = HoldOldest(platform, r);
  ShiftBackups(platform, r);
  const NewestBackup newest = MakeNewestBackup(platform, r, *database);
  platform.Close(*database);
  const SwapOutcome swap = SwapIn(platform, r, new_database, newest.made);
  if (swap != SwapOutcome::kReplaced) {
    Undo(platform, r, newest.made, newest.copied);
    return swap;
  }
  FinishSwap(platform, r, held, newest.copied);
  return SwapOutcome::kReplaced;
}

SwapOutcome RotateBackups(platform::Platform& platform, std::string_view directory,
                          platform::File new_database) {
  Rotation rotation = PrepareRotation(directory);
  return RotateAndSwap(platform, rotation, new_database);
}

}  // namespace orbcull::backup
