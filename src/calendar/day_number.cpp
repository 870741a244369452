#include "calendar/day_number.h"

#include <array>

namespace orbcull::calendar {

namespace {

// Days from 1 March to the first day of each month, in a counting year that
// runs from 1 March to the end of the following February.
constexpr std::array<uint16_t, 12> kMonthStart = {306, 337, 0,   31,  61,  92,
                                                  122, 153, 184, 214, 245, 275};

// Anywhere in its range the search walks at most 43 years in one step and
// 13 months in the month step; these bounds only keep every loop finite.
constexpr int kYearStepBound = 128;
constexpr int kMonthStepBound = 32;

constexpr uint32_t kFirstOfJanuaryYear0 = 1u + 256u * 1u;

constexpr uint32_t Pack(uint32_t day, uint32_t month, uint32_t year) {
  return (day & 0xFFu) | ((month & 0xFFu) << 8) | ((year & 0xFFFFu) << 16);
}

// The search keeps its year in 32 bits and hands DayNumber the low 16 bits.
uint16_t Low16(int32_t year) {
  return static_cast<uint16_t>(static_cast<uint32_t>(year) & 0xFFFFu);
}

int32_t DayZero(uint8_t month, int32_t year) {
  return DayNumber(0, month, Low16(year));
}

uint8_t NextMonth(uint8_t month) {
  return month == 12 ? 1 : static_cast<uint8_t>(month + 1);
}
uint8_t PreviousMonth(uint8_t month) {
  return month == 1 ? 12 : static_cast<uint8_t>(month - 1);
}

// The month-by-month search, valid from kFirstSearchedDayNumber to
// kLastSearchedDayNumber.
uint32_t SearchDate(int32_t n) {
  int32_t year = n / 365;
  uint8_t month = 4;

  int steps = 0;
  while (n < DayZero(month, year)) {
    if (++steps > kYearStepBound) return kFirstOfJanuaryYear0;
    --year;
  }
  steps = 0;
  while (n - DayZero(month, year) > 370) {
    if (++steps > kYearStepBound) return kFirstOfJanuaryYear0;
    ++year;
  }
  steps = 0;
  while (n > DayZero(month, year)) {
    if (++steps > kMonthStepBound) return kFirstOfJanuaryYear0;
    month = NextMonth(month);
    if (month == 1 && year > 1751) ++year;
    if (month == 4 && year < 1752) ++year;
  }

  month = PreviousMonth(month);
  if (DayZero(month, year) > n) --year;
  // n - DayZero lies from 1 to 31 here; its low 8 bits are the day.
  uint32_t day = static_cast<uint32_t>(n - DayZero(month, year)) & 0xFFu;
  if (month == 3 && day > 24 && year < 1752) ++year;
  if (year == 1752 && month == 9 && day > 3) day = (day + 11u) & 0xFFu;
  return Pack(day, month, static_cast<uint32_t>(year));
}

uint32_t GregorianMonthLength(uint32_t month, uint32_t year) {
  constexpr std::array<uint8_t, 12> kLength = {31, 28, 31, 30, 31, 30,
                                               31, 31, 30, 31, 30, 31};
  if (month == 2 && IsGregorianLeapYear(year)) return 29;
  return kLength[month - 1];
}

// Day numbers past the search: the Gregorian dates from 23 September 65493
// to 31 December 65535, counted on from the last searched date.
uint32_t DateAfterSearch(int32_t n) {
  uint32_t day = 22;
  uint32_t month = 9;
  uint32_t year = 65493;
  uint32_t remaining = static_cast<uint32_t>(n - kLastSearchedDayNumber);
  // Whole years first, counted from 22 September to 22 September (the
  // February of the following year decides its length), then months.
  for (int steps = 0; steps < kYearStepBound; ++steps) {
    uint32_t length = IsGregorianLeapYear(year + 1) ? 366 : 365;
    if (remaining < length) break;
    remaining -= length;
    ++year;
  }
  for (int steps = 0; steps < kMonthStepBound; ++steps) {
    uint32_t to_next_month = GregorianMonthLength(month, year) - day + 1;
    if (remaining < to_next_month) break;
    remaining -= to_next_month;
    day = 1;
    month = month == 12 ? 1 : month + 1;
    if (month == 1) ++year;
  }
  return Pack(day + remaining, month, year);
}

}  // namespace

int32_t DayNumber(uint8_t day, uint8_t month, uint16_t year) {
  const int32_t d = day;
  const int32_t m = month;
  const int32_t month_start = (m >= 1 && m <= 12) ? kMonthStart[m - 1] : 0;
  int32_t result = month_start + d - 26;

  if (year < 1752) {
    // Old Style: days 0 to 24 of March close the year that began on the
    // previous 25 March and so start the next counting year.
    int32_t y = year;
    if (m == 3 && d < 25) ++y;
    result += 365 * (y - 100);
    if (y > 99) {
      result += (y - 97) / 4;
    } else {
      result -= (101 - y) / 4;
    }
  } else if (year == 1752) {
    result += (1752 - 100) / 4 + 365 * 1652;
    if ((m == 9 && d > 3) || m > 9) result -= 11;
  } else {
    int32_t y = static_cast<int32_t>(year) - 1600;
    if (m == 1 || m == 2) --y;
    result += y / 4 + 365 * y + 365 * 1501 - y / 100 + y / 400;
  }
  return result + 36155;
}

uint32_t DateOfDay(int32_t n) {
  if (n >= kFirstSearchedDayNumber && n <= kLastSearchedDayNumber) return SearchDate(n);
  if (n > kLastSearchedDayNumber && n <= kLastDateDayNumber) return DateAfterSearch(n);
  if (n >= kFirstDateDayNumber && n < kFirstSearchedDayNumber) {
    // 25 to 31 March of year 0, the days before 1 April of year 0.
    return Pack(static_cast<uint32_t>(n - kFirstDateDayNumber) + 25u, 3, 0);
  }
  return kFirstOfJanuaryYear0;
}

Date UnpackDate(uint32_t packed) {
  return Date{static_cast<uint8_t>(packed & 0xFFu),
              static_cast<uint8_t>((packed >> 8) & 0xFFu),
              static_cast<uint16_t>((packed >> 16) & 0xFFFFu)};
}

}  // namespace orbcull::calendar
