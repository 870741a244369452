// The packed date and time of a FAT directory entry and the fields it
// holds: what the hosts read from and set on a file's time, and what the
// element sheets carry as their stamps.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace orbcull::platform {

// The fields of a packed date and time as they are stored, also where they
// name no real date or time: a month 0 to 15, a day 0 to 31, an hour 0 to
// 31, a minute 0 to 63 and an even second 0 to 62.
struct FileDate {
  uint16_t year = 1980;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  friend bool operator==(const FileDate&, const FileDate&) = default;
};

// Packs the fields by adding them shifted into place without masking them:
// a field beyond its range spills into the next one up, and each word wraps
// modulo 65536 (a year before 1980 too). An odd second is halved down.
constexpr PackedDateTime PackDateTime(const FileDate& d) {
  // Unsigned arithmetic: the sums wrap modulo 65536 by definition.
  const uint32_t date =
      (uint32_t{d.year} - 1980u) * 512u + uint32_t{d.month} * 32u + d.day;
  const uint32_t time =
      uint32_t{d.hour} * 2048u + uint32_t{d.minute} * 32u + d.second / 2u;
  return PackedDateTime{static_cast<uint16_t>(date), static_cast<uint16_t>(time)};
}

// The fields each word holds, as they are stored.
constexpr FileDate UnpackDateTime(PackedDateTime p) {
  FileDate d;
  d.year = static_cast<uint16_t>(1980 + p.date / 512);
  d.month = static_cast<uint8_t>((p.date / 32) % 16);
  d.day = static_cast<uint8_t>(p.date % 32);
  d.hour = static_cast<uint8_t>(p.time / 2048);
  d.minute = static_cast<uint8_t>((p.time / 32) % 64);
  d.second = static_cast<uint8_t>(2 * (p.time % 32));
  return d;
}

// The packed form of a real local date and time (month 1 to 12, day 1 to
// 31, hour 0 to 23, minute and second 0 to 59), as a host reads a file's
// time; none for a year outside 1980 to 2107, which the date word cannot
// hold.
constexpr std::optional<PackedDateTime> PackLocalTime(int64_t year, int32_t month,
                                                      int32_t day, int32_t hour,
                                                      int32_t minute, int32_t second) {
  if (year < 1980 || year > 2107) return std::nullopt;
  return PackDateTime(FileDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                               static_cast<uint8_t>(day), static_cast<uint8_t>(hour),
                               static_cast<uint8_t>(minute),
                               static_cast<uint8_t>(second)});
}

// The real local date and time that a packed one names, with the fields
// that name none (month 0 or 13 to 15, day 0 or past its month, hour 24 to
// 31, minute 60 to 63, second 60 to 62) carried into the neighbouring unit,
// as a calendar that counts on does: month 13 of 1993 is January 1994, day
// 0 the last day of the month before, and the packed zero 30 November 1979.
FileDate CarriedFields(PackedDateTime stamp);

}  // namespace orbcull::platform
