#include "backup/rotation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "calendar/text.h"
#include "platform/name_match.h"
#include "satdb/file_names.h"

namespace orbcull::backup {

// Bytes moved per call when SATEL.B00 has to be a copy.
constexpr size_t kCopyBufferSize = 64 * 1024;

bool WildcardExists(platform::Platform& platform, std::string_view pattern) {
  return !platform.FindMatches(pattern).empty();
}

bool WildcardExists(const std::vector<std::string>& entries, std::string_view wildcard) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& name) {
    return platform::MatchesWildcard(wildcard, name);
  });
}

std::string SlotName(std::string_view directory, int slot) {
  return std::string(directory) + std::string(satdb::kBackupSlotPrefix) +
         calendar::DigitText(static_cast<uint32_t>(slot), 2);
}

namespace {

// Makes `copy` a new file holding the bytes of `source`, written whole and
// synced. The bytes go to `temporary` first and take the name `copy` only
// once they are durable, so that a power cut that keeps the names but not
// the data cannot leave a half-written backup; a leftover temporary of such
// a cut is replaced, never written through. The rename never replaces, so
// the copy is still made exclusively; one that could not be finished is
// removed again.
bool CopyDurably(platform::Platform& platform, const std::string& source,
                 const std::string& temporary, const std::string& copy,
                 std::vector<uint8_t>& buffer) {
  const auto from = platform.Open(source, platform::Access::kReadOnly);
  if (!from) return false;
  const auto to = platform.Create(
      temporary, platform::CreateOptions{platform::Existing::kReplace, from});
  if (!to) {
    platform.Close(*from);
    return false;
  }
  bool copied = platform.Seek(*from, 0);
  while (copied) {
    const int64_t got = platform.Read(*from, buffer.data(), buffer.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = platform.Write(*to, buffer.data(), static_cast<size_t>(got)) == got;
  }
  copied = copied && platform.Sync(*to);
  copied = platform.Close(*to) && copied;
  platform.Close(*from);
  copied = copied && platform.Rename(temporary, copy);
  if (!copied) platform.Delete(temporary);
  return copied;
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
  r.copying = in_directory(satdb::kBackupCopyName);
  r.all_backups = in_directory(satdb::kBackupSlotPrefix) + "??";
  r.slots.reserve(100);
  for (int slot = 0; slot < 100; ++slot) r.slots.push_back(SlotName(r.directory, slot));
  r.decades.reserve(10);
  for (int decade = 0; decade < 10; ++decade) {
    r.decades.push_back(std::string(satdb::kBackupSlotPrefix) +
                        static_cast<char>('0' + decade) + "?");
  }
  r.copy_buffer.resize(kCopyBufferSize);
  return r;
}

void ShiftGenerations(platform::Platform& platform, const Rotation& r) {
  platform.Delete(r.oldest);
  platform.Rename(r.slots[99], r.oldest);
  // One search answers for every decade: a decade's shift moves names only
  // within it and into the decade above, whose turn has passed, so each
  // decade still holds what the search found when its turn comes.
  const std::vector<std::string> backups = platform.FindMatches(r.all_backups);
  for (int decade = 9; decade >= 0; --decade) {
    if (!WildcardExists(backups, r.decades[static_cast<size_t>(decade)])) continue;
    // Slot 99 leaves only for SATEL.BAK.
    const int top = decade == 9 ? 98 : decade * 10 + 9;
    for (int slot = top; slot >= decade * 10; --slot) {
      platform.Rename(r.slots[static_cast<size_t>(slot)],
                      r.slots[static_cast<size_t>(slot + 1)]);
    }
  }
}

bool SwapIn(platform::Platform& platform, Rotation& r) {
  const std::string& newest = r.slots[0];
  // SATEL.B00 first becomes a second name of the old database, or where
  // the file system keeps none a synced copy of it, so that SATEL.DAT is
  // never missing; the new database then replaces it in one step.
  bool kept = false;
  switch (platform.Link(r.database, newest)) {
    case platform::LinkOutcome::kLinked:
      kept = true;
      break;
    case platform::LinkOutcome::kUnsupported:
      kept = CopyDurably(platform, r.database, r.copying, newest, r.copy_buffer);
      break;
    case platform::LinkOutcome::kFailed:
      break;
  }
  // The moved backups and SATEL.B00 are made durable before the swap: a
  // power cut must not keep the new SATEL.DAT and lose the old one. Where
  // that sync fails there is no swap; a file system that does not sync
  // directories at all is no failure.
  const bool durable =
      kept && platform.SyncDirectory(r.directory) != platform::SyncOutcome::kFailed;
  const bool replaced = durable && platform.Replace(r.new_database, r.database);
  // Without the swap SATEL.B00 would count as one more backup.
  if (kept && !replaced) platform.Delete(newest);
  // After the swap either state is whole, whatever this sync answers.
  platform.SyncDirectory(r.directory);
  return replaced;
}

bool RotateBackups(platform::Platform& platform, std::string_view directory) {
  Rotation rotation = PrepareRotation(directory);
  ShiftGenerations(platform, rotation);
  return SwapIn(platform, rotation);
}

}  // namespace orbcull::backup
