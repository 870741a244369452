#include "backup/rotation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "calendar/text.h"
#include "platform/name_match.h"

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
  return std::string(directory) + "SATEL.B" +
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

bool RotateBackups(platform::Platform& platform, std::string_view directory) {
  const std::string dir(directory);
  const std::string oldest = dir + "SATEL.BAK";
  const std::string current = dir + "SATEL.DAT";
  const std::string fresh = dir + "SATEL.$$$";
  const std::string copying = dir + "SATEL.$B0";
  // Every name and wildcard is formed before the first step, so that running
  // out of memory cannot stop the rotation half-way.
  std::vector<std::string> slots;
  slots.reserve(100);
  for (int slot = 0; slot < 100; ++slot) slots.push_back(SlotName(dir, slot));
  std::vector<std::string> wildcards;
  wildcards.reserve(10);
  for (int decade = 0; decade < 10; ++decade) {
    wildcards.push_back(std::string("SATEL.B") + static_cast<char>('0' + decade) + "?");
  }
  const std::string all_backups = dir + "SATEL.B??";
  const std::string& newest = slots[0];
  std::vector<uint8_t> copy_buffer(kCopyBufferSize);

  platform.Delete(oldest);
  platform.Rename(slots[99], oldest);
  // One search answers for every decade: a decade's shift moves names only
  // within it and into the decade above, whose turn has passed, so each
  // decade still holds what the search found when its turn comes.
  const std::vector<std::string> backups = platform.FindMatches(all_backups);
  for (int decade = 9; decade >= 0; --decade) {
    if (!WildcardExists(backups, wildcards[static_cast<size_t>(decade)])) continue;
    // Slot 99 leaves only for SATEL.BAK.
    const int top = decade == 9 ? 98 : decade * 10 + 9;
    for (int slot = top; slot >= decade * 10; --slot) {
      platform.Rename(slots[static_cast<size_t>(slot)],
                      slots[static_cast<size_t>(slot + 1)]);
    }
  }

  // SATEL.B00 first becomes a second name of the old database, or where
  // the file system keeps none a synced copy of it, so that SATEL.DAT is
  // never missing; the new database then replaces it in one step.
  bool kept = false;
  switch (platform.Link(current, newest)) {
    case platform::LinkOutcome::kLinked:
      kept = true;
      break;
    case platform::LinkOutcome::kUnsupported:
      kept = CopyDurably(platform, current, copying, newest, copy_buffer);
      break;
    case platform::LinkOutcome::kFailed:
      break;
  }
  // The moved backups and SATEL.B00 are made durable before the swap: a
  // power cut must not keep the new SATEL.DAT and lose the old one. Where
  // that sync fails there is no swap; a file system that does not sync
  // directories at all is no failure.
  const bool durable =
      kept && platform.SyncDirectory(dir) != platform::SyncOutcome::kFailed;
  const bool replaced = durable && platform.Replace(fresh, current);
  // Without the swap SATEL.B00 would count as one more backup.
  if (kept && !replaced) platform.Delete(newest);
  // After the swap either state is whole, whatever this sync answers.
  platform.SyncDirectory(dir);
  return replaced;
}

}  // namespace orbcull::backup
