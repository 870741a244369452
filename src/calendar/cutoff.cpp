#include "calendar/cutoff.h"

namespace orbcull::calendar {

int32_t DayNumberFromToday(Date today, int32_t day_offset, int64_t month_offset,
                           int32_t year_offset) {
  // Division truncates toward zero, so for either sign this moves the whole
  // years of the month offset into the year and leaves -11 to 11 months.
  // Every quantity below stays far inside 64 bits.
  int64_t year = int64_t{today.year} + year_offset + month_offset / 12;
  int64_t month = int64_t{today.month} + month_offset % 12;
  const int64_t day = int64_t{today.day} + day_offset;

  if (month <= 0) {
    const int64_t k = (-month) / 12 + 1;
    year -= k;
    month += 12 * k;
  }
  if (month > 12) {
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
  }
  if (year < 0) return kLowestDayNumber;

  const auto day_low8 = static_cast<uint8_t>(static_cast<uint64_t>(day) & 0xFFu);
  const auto year_low16 = static_cast<uint16_t>(static_cast<uint64_t>(year) & 0xFFFFu);
  return DayNumber(day_low8, static_cast<uint8_t>(month), year_low16);
}

}  // namespace orbcull::calendar
