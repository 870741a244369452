#include "calendar/epoch.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

#include "calendar/day_number.h"

namespace orbcull::calendar {

void PrintTo(const DecodedEpoch& e, std::ostream* os) {
  *os << int{e.day} << "." << int{e.month} << "." << e.year << " " << int{e.hour} << ":"
      << int{e.minute} << ":" << int{e.second};
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct EpochCase {
  uint16_t year;
  double day;
  DecodedEpoch decoded;
  const char* text;
};

void ExpectEpochs(const EpochCase* begin, const EpochCase* end) {
  YearStart kept;  // across all the cases, as over the records of a run
  for (const EpochCase* c = begin; c != end; ++c) {
    EXPECT_EQ(DecodeEpoch(c->year, c->day), c->decoded)
        << "epoch " << c->year << " day " << c->day;
    EXPECT_EQ(DecodeEpoch(kept, c->year, c->day), c->decoded)
        << "epoch " << c->year << " day " << c->day;
    EXPECT_EQ(EpochText(c->year, c->day), c->text)
        << "epoch " << c->year << " day " << c->day;
  }
}

TEST(DecodeEpochTest, GivesDateAndTimeOfDay) {
  const EpochCase kCases[] = {
      {1993, 1.0, {1993, 1, 1, 0, 0, 0}, "01 Jan 1993 @ 00:00:00z"},
      {1993, 1.5, {1993, 1, 1, 12, 0, 0}, "01 Jan 1993 @ 12:00:00z"},
      {1993, 123.112, {1993, 5, 3, 2, 41, 17}, "03 May 1993 @ 02:41:17z"},
      {1993, 123.75, {1993, 5, 3, 18, 0, 0}, "03 May 1993 @ 18:00:00z"},
      {1993, 365.99999, {1993, 12, 31, 23, 59, 59}, "31 Dec 1993 @ 23:59:59z"},
      {1996, 366.5, {1996, 12, 31, 12, 0, 0}, "31 Dec 1996 @ 12:00:00z"},
      {1996, 60.0, {1996, 2, 29, 0, 0, 0}, "29 Feb 1996 @ 00:00:00z"},
      {2024, 245.25, {2024, 9, 1, 6, 0, 0}, "01 Sep 2024 @ 06:00:00z"},
      // A year above 9999 shows its last four digits.
      {12345, 32.0, {12345, 2, 1, 0, 0, 0}, "01 Feb 2345 @ 00:00:00z"},
  };
  ExpectEpochs(std::begin(kCases), std::end(kCases));
}

TEST(DecodeEpochTest, RoundsSecondsHalfToEven) {
  const EpochCase kCases[] = {
      // 3/256 of a day is exactly 1012.5 s and goes down to 1012.
      {1993, 123.01171875, {1993, 5, 3, 0, 16, 52}, "03 May 1993 @ 00:16:52z"},
      // 1/256 of a day is exactly 337.5 s and goes up to 338.
      {1993, 1.00390625, {1993, 1, 1, 0, 5, 38}, "01 Jan 1993 @ 00:05:38z"},
      // Just past a half rounds up.
      {1993, 1.0115804398148147, {1993, 1, 1, 0, 16, 41}, "01 Jan 1993 @ 00:16:41z"},
      // The double product is exactly 40010.5 and 40989.5 although the exact
      // products lie 1.8e-12 above and below: the double decides.
      {1993, 100.46308449074074, {1993, 4, 10, 11, 6, 50}, "10 Apr 1993 @ 11:06:50z"},
      {1993, 100.47441550925926, {1993, 4, 10, 11, 23, 10}, "10 Apr 1993 @ 11:23:10z"},
      // A fraction that rounds to the whole day stays on its date.
      {1993, 100.999999, {1993, 4, 10, 24, 0, 0}, "10 Apr 1993 @ 24:00:00z"},
      {1993, 0.999994212962963, {1993, 12, 31, 24, 0, 0}, "31 Dec 1993 @ 24:00:00z"},
      {1993, 0.99999421296296, {1993, 12, 31, 23, 59, 59}, "31 Dec 1993 @ 23:59:59z"},
  };
  ExpectEpochs(std::begin(kCases), std::end(kCases));
}

TEST(DecodeEpochTest, KeepsTheEpochYearForDaysOfNeighbouringYears) {
  const EpochCase kCases[] = {
      {1993, 366.2, {1993, 1, 1, 4, 48, 0}, "01 Jan 1993 @ 04:48:00z"},
      {1993, 0.25, {1993, 12, 31, 6, 0, 0}, "31 Dec 1993 @ 06:00:00z"},
      {1993, -0.0, {1993, 12, 31, 0, 0, 0}, "31 Dec 1993 @ 00:00:00z"},
      {1993, 400.0, {1993, 2, 4, 0, 0, 0}, "04 Feb 1993 @ 00:00:00z"},
  };
  ExpectEpochs(std::begin(kCases), std::end(kCases));
}

TEST(DecodeEpochTest, DecodesDaysPastTheSearchedRangeUpToTheLastDate) {
  const EpochCase kCases[] = {
      {65493, 300.25, {65493, 10, 27, 6, 0, 0}, "27 Oct 5493 @ 06:00:00z"},
      {65535, 365.5, {65535, 12, 31, 12, 0, 0}, "31 Dec 5535 @ 12:00:00z"},
      // Past the last date: the date DateOfDay gives, and the time of day.
      {65535, 366.5, {65535, 1, 1, 12, 0, 0}, "01 Jan 5535 @ 12:00:00z"},
      {1993, 24000000.75, {1993, 1, 1, 18, 0, 0}, "01 Jan 1993 @ 18:00:00z"},
  };
  ExpectEpochs(std::begin(kCases), std::end(kCases));
}

TEST(DecodeEpochTest, DamagedEpochDaysGiveFirstOfJanuaryAtMidnight) {
  const double kDays[] = {kNaN, -kNaN, kInfinity, -kInfinity,   1e300,       -1e300,
                          -1.0, -0.5,  -1e-300,   2147483648.0, 2147483647.5};
  for (double day : kDays) {
    EXPECT_EQ(DecodeEpoch(1993, day), (DecodedEpoch{1993, 1, 1, 0, 0, 0})) << day;
    EXPECT_EQ(EpochText(1993, day), "01 Jan 1993 @ 00:00:00z") << day;
  }
  EXPECT_EQ(DecodeEpoch(0, kNaN), (DecodedEpoch{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(EpochText(65535, kInfinity), "01 Jan 5535 @ 00:00:00z");
}

// Within a Gregorian year the date comes from a table of months: for every
// day it is the one the calendar's own search finds.
TEST(DecodeEpochTest, DatesWithinAYearAreTheCalendarsOwn) {
  for (const auto& [first, last] : {std::pair{1753, 2500}, std::pair{9990, 10010}}) {
    for (int year = first; year <= last; ++year) {
      const auto y = static_cast<uint16_t>(year);
      for (int day = 0; day <= 367; ++day) {
        const Date expected = UnpackDate(DateOfDay(DayNumber(0, 1, y) + day));
        const DecodedEpoch decoded = DecodeEpoch(y, day + 0.75);
        ASSERT_EQ(decoded.month, expected.month) << year << " day " << day;
        ASSERT_EQ(decoded.day, expected.day) << year << " day " << day;
        ASSERT_EQ(decoded.hour, 18);
      }
    }
  }
}

TEST(EpochDayNumberTest, AddsTheWholeDaysToTheYearStart) {
  const int32_t start_1993 = DayNumber(0, 1, 1993);
  struct Case {
    uint16_t year;
    double day;
    int32_t expected;
  };
  const Case kCases[] = {
      {1993, 1.0, DayNumber(1, 1, 1993)},
      {1993, 123.99, start_1993 + 123},
      {1993, 366.2, DayNumber(1, 1, 1994)},
      {1993, 0.0, DayNumber(31, 12, 1992)},
      // Negative days count back, their whole part truncated toward zero.
      {1993, -0.5, start_1993},
      {1993, -1.0, start_1993 - 1},
      {1993, -2147483000.0, start_1993 - 2147483000},
      // The widest whole parts whose sums still fit.
      {0, 2147483647.0, DayNumber(0, 1, 0) + 2147483647},
      {0, 2147483647.9, DayNumber(0, 1, 0) + 2147483647},
      {2000, -2147483648.5, INT32_MIN + DayNumber(0, 1, 2000)},
  };
  // One year start kept over all the cases, in turn and backwards, changes
  // nothing: it is that of the year asked for.
  YearStart kept;
  for (const Case& c : kCases) {
    EXPECT_EQ(EpochDayNumber(c.year, c.day), c.expected) << c.year << " day " << c.day;
    EXPECT_EQ(EpochDayNumber(kept, c.year, c.day), c.expected) << c.year;
  }
  for (size_t k = std::size(kCases); k-- > 0;) {
    EXPECT_EQ(EpochDayNumber(kept, kCases[k].year, kCases[k].day), kCases[k].expected);
  }
}

TEST(EpochDayNumberTest, EpochDaysThatNameNoDayGiveTheLowestNumber) {
  struct Case {
    uint16_t year;
    double day;
  };
  const Case kCases[] = {
      {1993, kNaN},          {1993, kInfinity},    {1993, -kInfinity},
      {1993, 1e300},         {1993, -1e300},       {1993, 2147483648.0},
      {1993, -2147483649.0}, {1993, 2147483647.0}, {0, -2147483648.0},
      {65535, 2147000000.0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EpochDayNumber(c.year, c.day), kLowestDayNumber)
        << c.year << " day " << c.day;
  }
}

}  // namespace
}  // namespace orbcull::calendar
