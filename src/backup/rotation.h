// The backup generations and the swap: SATEL.B99 becomes SATEL.BAK, every
// numbered backup moves one slot up, the old database becomes SATEL.B00 and
// the new one takes its place, without a moment in which SATEL.DAT is
// missing, and undone whole where the new database cannot take its place,
// so that a failed run costs no generation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// Everything a rotation needs, formed before its first step, so that
// running out of memory cannot stop a rotation half-way or its undo.
struct Rotation {
  std::string directory;
  std::string database;            // SATEL.DAT
  std::string new_database;        // SATEL.$$$
  std::string oldest;              // SATEL.BAK
  std::string held;                // SATEL.BAK's generation until the swap
  std::string copying;             // what a copy that becomes SATEL.B00 is written as
  std::string marked;              // the mark of a copy that is SATEL.B00
  std::vector<std::string> slots;  // SATEL.B00 to SATEL.B99
  std::vector<uint8_t> copy_buffer;
  // The renames made so far, as (from, to), for the undo.
  std::vector<std::pair<const std::string*, const std::string*>> renamed;
};
Rotation PrepareRotation(std::string_view directory);

enum class SwapOutcome {
  kReplaced,     // SATEL.$$$ is SATEL.DAT now, the backups one slot up
  kNotReplaced,  // no swap: SATEL.DAT and the backups as before
  kNotWritten,   // the new database's close failed: as kNotReplaced
};

// What an interrupted run may have left: SATEL.BAK's generation under its
// holding name goes back to SATEL.BAK where that slot is free and is
// deleted otherwise (the rotation that held it had moved SATEL.B99 up);
// a SATEL.B00 that is a second name of SATEL.DAT (`database`, open), or a
// copy of it marked as made for a swap that did not happen, is no backup
// and goes. False where that cannot be told (a copy that cannot be read):
// the rotation must not start.
bool TidyAfterInterruption(platform::Platform& platform, Rotation& rotation,
                           platform::File database);

// The rotation and the swap as one step that is undone where it fails:
// SATEL.BAK gives way to SATEL.B99 under a holding name, every numbered
// backup moves one slot up, SATEL.B00 becomes the old database (a second
// name; where the file system keeps none, a synced copy, marked until the
// swap is durable), the entries are synced,
// SATEL.$$$ is checked to be still the file `new_database` is open on,
// which is then closed, and SATEL.$$$ replaces SATEL.DAT in one step. Only
// then is the held generation deleted. A single move of a backup that fails is absorbed
// as ever (that backup and the run below it stay); any failure before the new database is
// in place undoes every change in reverse order, so that SATEL.DAT and every backup are
// as before. `new_database` is closed in any case.
SwapOutcome RotateAndSwap(platform::Platform& platform, Rotation& rotation,
                          platform::File new_database);

// The whole of it for the database directory: the tidying, then the
// rotation and swap.
SwapOutcome RotateBackups(platform::Platform& platform, std::string_view directory,
                          platform::File new_database);

}  // namespace orbcull::backup
