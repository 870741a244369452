// The bytes of one fuzz input read as the starting point of one run: the
// date, the month count, what the platform can do, the files that already
// stand beside SATEL.DAT (sheets, backups, a leftover SATEL.$$$, odd
// names, some of them links, read-only, FIFOs or directories) and the bytes
// of SATEL.DAT itself.
//
// The fields are read with FuzzedDataProvider: every number from the end of
// the input, every piece of file contents from its front, and whatever
// stands between them is SATEL.DAT. EncodeInput writes the same layout, so
// that seeds can be made from a description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbcull::fuzz {

inline constexpr size_t kMaxPlacedFiles = 12;
inline constexpr size_t kMaxPlacedBytes = 600;

// Which name a placed file gets.
enum NameClass : uint8_t {
  kSheetOfRecord,           // the sheet of record `number` of SATEL.DAT
  kSheetNumber,             // the sheet of catalog number `number`
  kBackupSlot,              // SATEL.B00 to SATEL.B99 by `number`, 100 for SATEL.BAK
  kLeftover,                // SATEL.$$$
  kOddName,                 // a name that is almost a backup's, by `number`
  kLowerCaseSheetOfRecord,  // the same as kSheetOfRecord in lower case: 07530.sat
  kLastNameClass = kLowerCaseSheetOfRecord,
};

// What stands under the name.
enum PlacedKind : uint8_t {
  kRegular,
  kReadOnly,
  kHardLink,  // a second name of SATEL.DAT or of a file placed before it
  kFifo,
  kDirectory,
  kLastPlacedKind = kDirectory,
};

// How a placed file's date and time are chosen.
enum TimeMode : uint8_t {
  kGivenTime,         // `date` and `time` as given
  kCurrentForRecord,  // the stamp that makes it the current sheet of record `number`
  kLastTimeMode = kCurrentForRecord,
};

struct PlacedFile {
  uint8_t name_class = kSheetNumber;
  uint32_t number = 0;
  uint8_t kind = kRegular;
  uint8_t link_target = 0;  // which earlier file, SATEL.DAT first
  uint8_t time_mode = kGivenTime;
  uint16_t date = 0;
  uint16_t time = 0;
  std::string bytes;
  friend bool operator==(const PlacedFile&, const PlacedFile&) = default;
};

// How the numbered backups are laid out before the placed files.
enum BackupLayout : uint8_t {
  kNoBackups,
  kBackupsFromB00,  // slots 0 to backup_count - 1; 101 adds SATEL.BAK
  kBackupsByMask,   // slot k where bit k of backup_mask is set, 100 for SATEL.BAK
  kLastBackupLayout = kBackupsByMask,
};

// A few rare starting points in which the run must change nothing.
enum Special : uint8_t {
  kNoDatabase = 255,
  kReadOnlyDatabase = 254,
  kLockHeldElsewhere = 253,
};

enum PlatformFlag : uint8_t {
  kOutputIsDevice = 1,
  kNoHardLinks = 2,
  kNoLocks = 4,
  kReadOnlyOldestBackup = 8,  // SATEL.BAK, where the layout makes one
};

// How the month count is typed.
enum MonthsForm : uint8_t {
  kDecimal,
  kHexadecimal,  // "$1F"
  kPlusSign,     // "+12"
  kLeadingZero,  // "012"
  kLastMonthsForm = kLeadingZero,
};

struct RunInput {
  uint8_t special = 0;
  uint8_t platform_flags = 0;
  uint8_t today_year = 46;  // from 1980
  uint8_t today_month = 12;
  uint8_t today_day = 23;    // held to the month's length
  uint8_t months_range = 0;  // 0: up to 255, 1: up to 30000, 2: up to 2^31 - 1
  uint32_t months = 12;
  uint8_t months_form = kDecimal;
  uint8_t directory_form = 0;  // "db", "db/", "db\"
  uint8_t backup_layout = kNoBackups;
  uint8_t backup_count = 0;
  std::array<uint8_t, 13> backup_mask{};
  uint16_t database_date = 0;
  uint16_t database_time = 0;
  std::vector<PlacedFile> files;
  std::string database;
  friend bool operator==(const RunInput&, const RunInput&) = default;
};

inline constexpr uint32_t MonthsLimit(uint8_t range) {
  return range == 0 ? 255u : range == 1 ? 30000u : 2147483647u;
}

RunInput DecodeInput(const uint8_t* data, size_t size);
// The bytes that DecodeInput reads back as `input`. Every field must lie in
// the range DecodeInput gives it.
std::string EncodeInput(const RunInput& input);

}  // namespace orbcull::fuzz
