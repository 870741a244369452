// The names of the files a database directory holds beside the element
// sheets: the database, the new one a run writes, and the backups.
#pragma once

#include <string_view>

namespace orbcull::satdb {

inline constexpr std::string_view kDatabaseName = "SATEL.DAT";
inline constexpr std::string_view kNewDatabaseName = "SATEL.$$$";
// Backup slots 0 to 99: the prefix and two digits, SATEL.B00 to SATEL.B99.
inline constexpr std::string_view kBackupSlotPrefix = "SATEL.B";
// The oldest backup, where slot 99 goes.
inline constexpr std::string_view kOldestBackupName = "SATEL.BAK";
// A copy of the database that becomes SATEL.B00 is written under this name.
inline constexpr std::string_view kBackupCopyName = "SATEL.$B0";
// An empty file that stands beside such a copy from before it takes the
// name SATEL.B00 until the swap is durable: a SATEL.B00 found with it that
// holds what SATEL.DAT holds is that copy of a swap not made.
inline constexpr std::string_view kCopyMarkName = "SATEL.$B1";
// SATEL.BAK's generation while a rotation is under way: deleted once the
// new database is in place, put back where the rotation is undone.
inline constexpr std::string_view kHeldBackupName = "SATEL.$BK";

}  // namespace orbcull::satdb
