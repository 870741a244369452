#include "calendar/cutoff.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "calendar/day_number.h"

namespace orbcull::calendar {
namespace {

struct CutoffCase {
  Date today;
  int32_t day_offset;
  int64_t month_offset;
  int32_t year_offset;
  int32_t expected;
};

void ExpectCutoffs(const CutoffCase* begin, const CutoffCase* end) {
  for (const CutoffCase* c = begin; c != end; ++c) {
    EXPECT_EQ(
        DayNumberFromToday(c->today, c->day_offset, c->month_offset, c->year_offset),
        c->expected)
        << "today " << int{c->today.day} << "." << int{c->today.month} << "."
        << c->today.year << ", offsets " << c->day_offset << ", " << c->month_offset
        << ", " << c->year_offset;
  }
}

TEST(DayNumberFromTodayTest, MovesTodayByDaysAndMonths) {
  const CutoffCase kCases[] = {
      {{15, 3, 1991}, 0, -3, 0, 726728},    // 15 December 1990
      {{15, 3, 1991}, 0, -5, 0, 726667},    // the month falls to -2 and borrows
      {{15, 3, 1991}, 0, -12, 0, 726453},   // 15 March 1990
      {{15, 3, 1991}, 0, -13, 0, 726425},   // 15 February 1990
      {{15, 3, 1991}, 0, -100, 0, 723776},  // 15 November 1982
      {{30, 6, 1991}, 0, -6, 0, 726743},    // the month falls to 0
      {{31, 1, 1992}, 0, -1, 0, 727109},    // 31 December 1991
      {{31, 12, 1991}, 0, -1, 0, 727079},   // 31 November is 1 December
      {{31, 3, 1991}, 0, -1, 0, 726806},    // 31 February is 3 March
      {{31, 3, 1992}, 0, -1, 0, 727171},    // 31 February is 2 March
      {{15, 3, 1991}, 0, 10, 0, 727124},    // the month reaches 13 and carries
      {{15, 3, 1991}, 0, 14, 0, 727245},    // 15 May 1992
      {{15, 3, 1991}, -15, 0, 0, 726803},   // day 0 of March, 28 February
      {{15, 3, 1991}, 20, 0, 0, 726838},    // 35 March is 4 April
      {{15, 3, 1991}, 0, 0, -1, DayNumber(15, 3, 1990)},
      {{15, 3, 1991}, 0, -24, 2, DayNumber(15, 3, 1991)},
  };
  ExpectCutoffs(std::begin(kCases), std::end(kCases));
}

TEST(DayNumberFromTodayTest, LongMonthCountsDoNotWrap) {
  const CutoffCase kCases[] = {
      // 40000 months, 3333 years and 4 months: as a 16-bit offset it would
      // turn into a cutoff in the future.
      {{23, 8, 5000}, 0, -40000, 0, DayNumber(23, 4, 1667)},
      {{23, 12, 2026}, 0, -40000, 0, kLowestDayNumber},
      {{23, 12, 2026}, 0, -65536, 0, kLowestDayNumber},
      {{23, 12, 2026}, 0, -2147483647, 0, kLowestDayNumber},
      {{23, 12, 2026}, 0, INT64_MIN, 0, kLowestDayNumber},
      // The last counts that stay in year 0, and one more month.
      {{15, 3, 2026}, 0, -24311, 0, DayNumber(15, 4, 0)},
      {{15, 3, 2026}, 0, -24314, 0, DayNumber(15, 1, 0)},
      {{15, 3, 2026}, 0, -24315, 0, kLowestDayNumber},
      {{15, 3, 1991}, 0, -23894, 0, DayNumber(15, 1, 0)},
      {{15, 3, 1991}, 0, -23895, 0, kLowestDayNumber},
      {{1, 1, 0}, 0, -1, 0, kLowestDayNumber},
      {{15, 3, 1991}, 0, 0, INT32_MIN, kLowestDayNumber},
  };
  ExpectCutoffs(std::begin(kCases), std::end(kCases));
  EXPECT_EQ(DayNumber(15, 4, 0), -350);
  EXPECT_EQ(DayNumber(15, 1, 0), -75);
}

TEST(DayNumberFromTodayTest, KeepsTheLowBitsOfDayAndOfYearsPast65535) {
  const CutoffCase kCases[] = {
      {{15, 3, 1991}, -16, 0, 0, DayNumber(255, 3, 1991)},
      {{15, 3, 1991}, 241, 0, 0, DayNumber(0, 3, 1991)},
      {{15, 3, 1991}, INT32_MIN, 0, 0, DayNumber(15, 3, 1991)},
      {{15, 3, 1991}, 0, 0, 65536, DayNumber(15, 3, 1991)},
      {{15, 3, 1991}, 0, 0, 63545, DayNumber(15, 3, 0)},
      {{15, 3, 1991}, 0, 12 * 63545, 0, DayNumber(15, 3, 0)},
      // 768614336404564650 years and 7 months on: year 45681 in 16 bits.
      {{15, 3, 1991}, 0, INT64_MAX, 0, DayNumber(15, 10, 45681)},
      {{15, 3, 1991}, 0, 0, INT32_MAX, DayNumber(15, 3, (1991u + INT32_MAX) & 0xFFFFu)},
  };
  ExpectCutoffs(std::begin(kCases), std::end(kCases));
}

}  // namespace
}  // namespace orbcull::calendar
