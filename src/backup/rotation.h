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
// The same test over directory entries already found.
bool WildcardExists(const std::vector<std::string>& entries, std::string_view wildcard);

// The name of numbered backup slot 0 to 99 in the directory.
std::string SlotName(std::string_view directory, int slot);

// Rotates the backups and swaps SATEL.$$$ in as SATEL.DAT; single failures
// are absorbed. Returns true when SATEL.$$$ became SATEL.DAT.
bool RotateBackups(platform::Platform& platform, std::string_view directory);

}  // namespace orbcull::backup
