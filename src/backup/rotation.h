// The backup generations and the swap: SATEL.B99 becomes SATEL.BAK, every
// numbered backup moves one slot up, the old database becomes SATEL.B00 and
// the new one takes its place, without a moment in which SATEL.DAT is
// missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orbcull::backup {

// True when a regular file matches the wildcard in the last component.
bool WildcardExists(platform::Platform& platform, std::string_view pattern);

// The rotation's test of a decade: true when one of its ten slot names
// (`slots[10 * decade]` to `slots[10 * decade + 9]`, full names) holds a
// regular file. Each name is looked up as it stands, without listing the
// directory, which may hold a sheet for every satellite: for the files
// the renames can move the answer is the wildcard's.
bool DecadeHoldsBackup(platform::Platform& platform,
                       const std::vector<std::string>& slots, int decade);

// The name of numbered backup slot 0 to 99 in the directory.
std::string SlotName(std::string_view directory, int slot);

// Rotates the backups and swaps SATEL.$$$ in as SATEL.DAT; single failures
// are absorbed. Returns true when SATEL.$$$ became SATEL.DAT.
bool RotateBackups(platform::Platform& platform, std::string_view directory);

}  // namespace orbcull::backup
