#include "calendar/day_number.h"

#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

namespace orbcull::calendar {

void PrintTo(const Date& date, std::ostream* os) {
  *os << int{date.day} << "." << int{date.month} << "." << date.year;
}

namespace {

Date DateOf(int32_t n) {
  return UnpackDate(DateOfDay(n));
}

bool IsGregorianLeap(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t MonthLength(uint32_t month, bool leap) {
  constexpr uint32_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap ? 29 : kLength[month - 1];
}

// The Gregorian date after `date`.
Date NextGregorianDay(Date date) {
  if (date.day < MonthLength(date.month, IsGregorianLeap(date.year))) {
    ++date.day;
  } else if (date.month < 12) {
    date.day = 1;
    ++date.month;
  } else {
    date = Date{1, 1, static_cast<uint16_t>(date.year + 1)};
  }
  return date;
}

// Whether the February written with an Old Style year has 29 days.
bool OldStyleFebruaryIsLong(uint32_t written_year) {
  return written_year < 100 ? written_year % 4 == 1 : written_year % 4 == 0;
}

// The date named after `date` on the Old Style scale before March 1752:
// the written year changes between 24 and 25 March, so January and February
// carry the year that began on the previous 25 March. After 28 February of
// the year written 1751 comes 1 March 1752.
Date NextOldStyleDay(Date date) {
  if (date.year == 1751 && date.month == 2 && date.day == 28) return Date{1, 3, 1752};
  const uint32_t length = date.month == 2 ? (OldStyleFebruaryIsLong(date.year) ? 29 : 28)
                                          : MonthLength(date.month, false);
  if (date.day < length) {
    ++date.day;
    if (date.month == 3 && date.day == 25) ++date.year;
  } else {
    date.day = 1;
    date.month = date.month == 12 ? 1 : static_cast<uint8_t>(date.month + 1);
  }
  return date;
}

struct DayCase {
  Date date;
  int32_t number;
};

TEST(DayNumberTest, GivesTheNumbersOfKnownDates) {
  const DayCase kCases[] = {
      // Gregorian dates, leap days and the missing 29 February 1900.
      {{1, 1, 2000}, 730032},
      {{29, 2, 2000}, 730091},
      {{1, 3, 2000}, 730092},
      {{31, 12, 1989}, 726379},
      {{29, 2, 1900}, 693567},
      {{1, 3, 1900}, 693567},
      // Day 0 is the last day of the month before, an overlong day counts on.
      {{0, 1, 1990}, 726379},
      {{31, 2, 1991}, 726806},
      {{3, 3, 1991}, 726806},
      {{0, 3, 1992}, 727169},
      {{29, 2, 1992}, 727169},
      // September 1752: 4 to 13 September repeat 24 August to 2 September.
      {{24, 8, 1752}, 639699},
      {{2, 9, 1752}, 639708},
      {{3, 9, 1752}, 639709},
      {{4, 9, 1752}, 639699},
      {{13, 9, 1752}, 639708},
      {{14, 9, 1752}, 639709},
      {{15, 9, 1752}, 639710},
      // January and February 1752 end the counting year 1752 with no drop.
      {{1, 1, 1752}, 639829},
      {{12, 1, 1753}, 639829},
      {{31, 12, 1752}, 639817},
      {{1, 1, 1753}, 639818},
      {{1, 3, 1752}, 639523},
      // Old Style: 1 to 24 March belong to the year that began on 25 March.
      {{1, 3, 1751}, 639523},
      {{25, 3, 1751}, 639182},
      {{31, 12, 1751}, 639463},
      {{1, 1, 1751}, 639464},
      {{28, 2, 1751}, 639522},
      {{29, 2, 1751}, 639523},
      {{29, 2, 1748}, 638427},
      {{1, 3, 1748}, 638428},
      // The start of the scale.
      {{31, 3, 1}, 0},
      {{1, 1, 1}, 276},
      {{1, 4, 0}, -364},
      {{25, 3, 0}, kFirstDateDayNumber},
      {{0, 1, 0}, -90},
      // The far end, and the widest inputs.
      {{22, 9, 65493}, kLastSearchedDayNumber},
      {{31, 12, 65535}, kLastDateDayNumber},
      {{255, 12, 65535}, 23936302},
  };
  for (const DayCase& c : kCases) {
    EXPECT_EQ(DayNumber(c.date.day, c.date.month, c.date.year), c.number)
        << testing::PrintToString(c.date);
  }
}

TEST(DayNumberTest, LeapFebruariesBefore1752FollowTheWrittenYear) {
  struct Case {
    uint16_t year;
    bool long_february;
  };
  const Case kCases[] = {{0, false},   {1, true},    {4, false},   {5, true},
                         {97, true},   {98, false},  {99, false},  {100, true},
                         {101, false}, {1700, true}, {1748, true}, {1751, false}};
  for (const Case& c : kCases) {
    const int32_t after_28 = DayNumber(28, 2, c.year) + 1;
    EXPECT_EQ(DayNumber(29, 2, c.year) == after_28 && DayNumber(1, 3, c.year) != after_28,
              c.long_february)
        << "year " << c.year;
  }
}

TEST(DateOfDayTest, NamesKnownDays) {
  const DayCase kCases[] = {
      {{1, 1, 2000}, 730032},     {{15, 9, 1752}, 639710},
      {{3, 9, 1752}, 639709},     {{2, 9, 1752}, 639708},
      {{1, 3, 1752}, 639523},     {{28, 2, 1751}, 639522},
      {{1, 1, 1751}, 639464},     {{31, 3, 1}, 0},
      {{1, 1, 1}, 276},           {{1, 4, 0}, -364},
      {{22, 9, 65493}, 23920639},
  };
  for (const DayCase& c : kCases) {
    EXPECT_EQ(DateOf(c.number), c.date) << "day number " << c.number;
  }
  // Day in the low 8 bits, month in the next 8, year in the high 16.
  EXPECT_EQ(DateOfDay(730032), 1u + 256u * 1u + 65536u * 2000u);
  EXPECT_EQ(DateOfDay(23920639), 22u + 256u * 9u + 65536u * 65493u);
}

TEST(DateOfDayTest, WalksTheOldStyleScaleDayByDayUpTo1752) {
  Date expected{1, 4, 0};
  for (int32_t n = kFirstSearchedDayNumber; n <= 639708; ++n) {
    const Date date = DateOf(n);
    if (date != expected) {
      FAIL() << "day number " << n << " gives " << testing::PrintToString(date)
             << ", not " << testing::PrintToString(expected);
    }
    if (DayNumber(date.day, date.month, date.year) != n) {
      FAIL() << testing::PrintToString(date) << " does not give " << n;
    }
    // From 1 March 1752 the months run on without a change of year.
    expected =
        expected.year == 1752 ? NextGregorianDay(expected) : NextOldStyleDay(expected);
  }
  EXPECT_EQ(expected, (Date{3, 9, 1752}));
}

// The Julian Day Number of a Gregorian date, by the formula of Fliegel and
// Van Flandern.
int64_t JulianDayNumber(int64_t day, int64_t month, int64_t year) {
  const int64_t a = (month - 14) / 12;  // -1 for January and February, else 0
  return (1461 * (year + 4800 + a)) / 4 + (367 * (month - 2 - 12 * a)) / 12 -
         (3 * ((year + 4900 + a) / 100)) / 4 + day - 32075;
}

// From 14 September 1752 on, day numbers are Julian Day Numbers less
// 1,721,513. Every day up to 9999 is numbered; the numbers are named back
// every day up to 2100 and every 29th day after that, which keeps the walk
// quick and still meets every day of the month and every month.
TEST(DateOfDayTest, MatchesTheJulianDayNumberOfEveryGregorianDate) {
  ASSERT_EQ(JulianDayNumber(1, 1, 2000), 2451545);
  const Date first{14, 9, 1752};
  int32_t skipped = 0;
  for (Date civil = first; civil.year <= 9999; civil = NextGregorianDay(civil)) {
    const int64_t n = JulianDayNumber(civil.day, civil.month, civil.year) - 1721513;
    const int32_t number = DayNumber(civil.day, civil.month, civil.year);
    if (number != n) {
      FAIL() << testing::PrintToString(civil) << " gives " << number << ", not " << n;
    }
    // 14 September shares its number with 3 September, which is the name given.
    if (civil == first || (civil.year > 2100 && ++skipped % 29 != 0)) continue;
    const Date named = DateOf(number);
    if (named != civil) {
      FAIL() << "day number " << n << " gives " << testing::PrintToString(named)
             << ", not " << testing::PrintToString(civil);
    }
  }
}

TEST(DateOfDayTest, DayNumberUndoesItAcrossTheSearchedRange) {
  auto undone = [](int32_t n) {
    const Date date = DateOf(n);
    const bool in_month =
        date.day >= 1 && date.month >= 1 && date.month <= 12 &&
        (date.year <= 1752 ||
         date.day <= MonthLength(date.month, IsGregorianLeap(date.year)));
    if (in_month && DayNumber(date.day, date.month, date.year) == n) return true;
    ADD_FAILURE() << "day number " << n << " gives " << testing::PrintToString(date);
    return false;
  };
  for (int32_t n = kFirstSearchedDayNumber; n <= kLastSearchedDayNumber; n += 101) {
    if (!undone(n)) return;
  }
  for (int32_t n = kLastSearchedDayNumber - 1000; n <= kLastSearchedDayNumber; ++n) {
    if (!undone(n)) return;
  }
}

TEST(DateOfDayTest, GivesTheTrueDatePastTheSearchedRange) {
  // After 22 September 65493 every day to 31 December 65535 gets its own date.
  Date expected{23, 9, 65493};
  for (int32_t n = kLastSearchedDayNumber + 1; n <= kLastDateDayNumber; ++n) {
    const Date date = DateOf(n);
    ASSERT_EQ(date, expected) << "day number " << n;
    ASSERT_EQ(DayNumber(date.day, date.month, date.year), n);
    if (n < kLastDateDayNumber) expected = NextGregorianDay(expected);
  }
  EXPECT_EQ(expected, (Date{31, 12, 65535}));
  EXPECT_EQ(DateOf(23920640), (Date{23, 9, 65493}));
  EXPECT_EQ(DateOf(23936078), (Date{31, 12, 65535}));
}

TEST(DateOfDayTest, GivesTheTrueDateBeforeTheSearchedRange) {
  // 25 to 31 March of year 0 lie before 1 April of year 0 (-364).
  for (int32_t n = kFirstDateDayNumber; n < kFirstSearchedDayNumber; ++n) {
    const Date date = DateOf(n);
    EXPECT_EQ(date, (Date{static_cast<uint8_t>(n + 396), 3, 0})) << "day number " << n;
    EXPECT_EQ(DayNumber(date.day, date.month, date.year), n);
  }
  EXPECT_EQ(DateOf(-365), (Date{31, 3, 0}));
}

TEST(DateOfDayTest, GivesFirstOfJanuaryOfYear0WhereNoDateHasTheNumber) {
  const int32_t kNumbers[] = {
      INT32_MIN, INT32_MIN + 1, -1000000, kFirstDateDayNumber - 1, kLastDateDayNumber + 1,
      23936302,  100000000,     INT32_MAX};
  for (int32_t n : kNumbers) {
    EXPECT_EQ(DateOfDay(n), 0x0101u) << "day number " << n;
  }
}

}  // namespace
}  // namespace orbcull::calendar
