// The backup generations and the swap: SATEL.B99 becomes SATEL.BAK, every
// numbered backup moves one slot up, the old database becomes SATEL.B00 and
// the new one takes its place, without a moment in which SATEL.DAT is
// missing.
#pragma once

#include <cstdint>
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

// Everything the two steps of a rotation need, formed before the first of
// them, so that running out of memory cannot stop a rotation half-way.
struct Rotation {
  std::string directory;
  std::string database;              // SATEL.DAT
  std::string new_database;          // SATEL.$$$
  std::string oldest;                // SATEL.BAK
  std::string copying;               // what a copy that becomes SATEL.B00 is written as
  std::string all_backups;           // the wildcard SATEL.B??
  std::vector<std::string> slots;    // SATEL.B00 to SATEL.B99
  std::vector<std::string> decades;  // the wildcards SATEL.B0? to SATEL.B9?
  std::vector<uint8_t> copy_buffer;
};
Rotation PrepareRotation(std::string_view directory);

// Step one: SATEL.BAK gives way to SATEL.B99, and every numbered backup
// moves one slot up, leaving slot 0 free; single failures are absorbed.
void ShiftGenerations(platform::Platform& platform, const Rotation& rotation);

// Step two: SATEL.B00 becomes the old database, as a second name or a
// synced copy, and SATEL.$$$ replaces SATEL.DAT in one step. Returns true
// when SATEL.$$$ became SATEL.DAT; otherwise SATEL.DAT and the backups are
// as the first step left them.
bool SwapIn(platform::Platform& platform, Rotation& rotation);

// Both steps: rotates the backups and swaps SATEL.$$$ in as SATEL.DAT.
// Returns true when SATEL.$$$ became SATEL.DAT.
bool RotateBackups(platform::Platform& platform, std::string_view directory);

}  // namespace orbcull::backup
