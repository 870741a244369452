#include "backup/rotation.h"

#include <algorithm>
#include <vector>

#include "calendar/text.h"
#include "platform/name_match.h"

namespace orbcull::backup {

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

bool RotateBackups(platform::Platform& platform, std::string_view directory) {
  const std::string dir(directory);
  const std::string oldest = dir + "SATEL.BAK";
  const std::string current = dir + "SATEL.DAT";
  const std::string fresh = dir + "SATEL.$$$";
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

  // SATEL.B00 first becomes a second name of the old database, so that
  // SATEL.DAT is never missing; the new database then replaces it at once.
  bool replaced = false;
  switch (platform.Link(current, newest)) {
    case platform::LinkOutcome::kLinked:
      replaced = platform.Replace(fresh, current);
      // Without the swap the second name would count as one more backup.
      if (!replaced) platform.Delete(newest);
      break;
    case platform::LinkOutcome::kUnsupported:
      if (platform.Rename(current, newest)) {
        replaced = platform.Rename(fresh, current);
        if (!replaced) platform.Rename(newest, current);
      }
      break;
    case platform::LinkOutcome::kFailed:
      break;
  }
  platform.SyncDirectory(dir);
  return replaced;
}

}  // namespace orbcull::backup
