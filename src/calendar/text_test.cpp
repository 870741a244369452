/*
 * Checks both text functions against fixed tables, including the inputs at the edges: a width of
 * 0, a width far beyond ten digits, and month values outside 1 to 12.
 */
#include "calendar/text.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace orbcull::calendar {
namespace {

TEST(DigitTextTest, GivesTheLastDigitsZeroFilled) {
  struct Case {
    uint32_t value;
    uint8_t n;
    const char* text;
  };
  // The value -1 arrives as 4294967295, so its last two digits are 95 and a width of 12 puts two
  // zeros before its ten digits.
  const Case kCases[] = {
      {7, 2, "07"},
      {12345, 2, "45"},
      {1993, 4, "1993"},
      {0, 0, "0"},
      {5, 0, "5"},
      {123, 1, "3"},
      {static_cast<uint32_t>(int32_t{-1}), 2, "95"},
      {static_cast<uint32_t>(int32_t{-1}), 12, "004294967295"},
      {UINT32_MAX, 10, "4294967295"},
      {7530, 5, "07530"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DigitText(c.value, c.n), c.text) << c.value << " with " << int{c.n};
  }
  // 255 is the largest width a uint8_t can ask for: 251 zeros and four digits.
  EXPECT_EQ(DigitText(1993, 255), std::string(251, '0') + "1993");
}

TEST(MonthNameTest, NamesMonthsAndMarksOtherValues) {
  const char* const kNames[] = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};
  for (uint8_t month = 1; month <= 12; ++month) {
    EXPECT_EQ(MonthName(month), kNames[month - 1]);
  }
  EXPECT_EQ(MonthName(0), "?0");
  EXPECT_EQ(MonthName(13), "?13");
  EXPECT_EQ(MonthName(255), "?255");
}

}  // namespace
}  // namespace orbcull::calendar
