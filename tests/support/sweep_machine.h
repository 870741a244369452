// What every sweep stands on, the cull's and the import's alike: the day
// and the dates on the in-memory machine, the bytes of each backup
// generation, the snapshots of the database directory and of what lies
// outside it, and the ways a planned fault fails. Nothing here runs either
// program, so a sweep links only the program it sweeps.
#pragma once

#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "support/promise.h"

namespace orbcull::test {

// The run's surroundings: today, the month count, the date of written
// files, and the date of every file laid out.
inline constexpr platform::LocalDate kSweepToday{2026, 12, 23};
inline const std::vector<std::string> kSweepArguments = {"db", "12"};
inline const std::string kSweepDirectory = "db\\";
inline constexpr platform::PackedDateTime kSweepNow{0x5D97, 0x6000};
inline constexpr platform::PackedDateTime kLaidOut{0x5A21, 0x4000};

// The bytes of backup slot `slot` (0 to 99, 100 for SATEL.BAK): each
// generation its own.
std::string BackupBytes(int slot);

// The database directory, and everything outside it (the other
// directories' files by "dir/name", the top-level names by "./name").
Snapshot Inside(const platform::MemoryPlatform& memory);
Snapshot Outside(const platform::MemoryPlatform& memory);

inline constexpr platform::FaultMode kModes[] = {platform::FaultMode::kFail,
                                                 platform::FaultMode::kShortTransfer,
                                                 platform::FaultMode::kPersistent};

// "failed", "short", "failing from".
std::string ModeName(platform::FaultMode mode);

}  // namespace orbcull::test
