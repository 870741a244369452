/*
 * Turns the stored fields of a packed stamp, which may name no real moment, into the date and time
 * they count on to. CarriedFields settles year and month first, adds the rest as one total of
 * seconds since 1970 and splits that total again. The two calendar helpers undo each other, and
 * both start the year on 1 March so that a leap day comes last.
 */
#include "platform/packed_date_time.h"

namespace orbcull::platform {

namespace {

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // March counts as month 0 here. For 3 May the month is 2, (306 + 2) / 5 gives the 61 days of
  // March and April, and the day of the year, from 0, is 63.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // Leap days come out before the division, so a leap year's last day stays in its year: day 1460
  // gives 1459 / 365 = 3, not 4.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// Floor division, for months before January.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

FileDate CarriedFields(PackedDateTime stamp) {
  const FileDate stored = UnpackDateTime(stamp);
  const int64_t month_index = int64_t{stored.month} - 1;  // from 0, may be -1
  // Month 0 has index -1, which floors to one year back and month 12; truncating division would
  // leave it at month 0.
  const int64_t first =
      DaysFromCivil(stored.year + FloorDivide(month_index, 12),
                    month_index - 12 * FloorDivide(month_index, 12) + 1, 1);
  const int64_t seconds = (first + stored.day - 1) * 86400 + int64_t{stored.hour} * 3600 +
                          int64_t{stored.minute} * 60 + stored.second;
  const int64_t days = FloorDivide(seconds, 86400);
  const int64_t of_day = seconds - days * 86400;
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  CivilFromDays(days, year, month, day);
  // At most 2108 and at least 1979: every field fits.
  FileDate fields;
  fields.year = static_cast<uint16_t>(year);
  fields.month = static_cast<uint8_t>(month);
  fields.day = static_cast<uint8_t>(day);
  fields.hour = static_cast<uint8_t>(of_day / 3600);
  fields.minute = static_cast<uint8_t>(of_day / 60 % 60);
  fields.second = static_cast<uint8_t>(of_day % 60);
  return fields;
}

}  // namespace orbcull::platform
