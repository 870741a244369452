// Serial day numbers: one continuous signed count of days across the change
// from the Julian to the Gregorian calendar in September 1752, so that dates
// compare and subtract as plain integers.
#pragma once

#include <cstdint>

namespace orbcull::calendar {

// A calendar date as the calendar operations pass it. The day may lie
// outside its month where an operation says so: day 0 is the last day of
// the month before, a day past the month's end counts on into the next one.
struct Date {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// A leap year of the Gregorian calendar: every fourth, but only every
// fourth century.
inline bool IsGregorianLeapYear(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The lowest possible day number. It stands for "before every date": the
// cutoff that reaches back before year 0 and the epoch that names no day.
inline constexpr int32_t kLowestDayNumber = INT32_MIN;

// The range over which DateOfDay walks its month-by-month search. 23,920,640
// is 65,536 x 365.
inline constexpr int32_t kFirstSearchedDayNumber = -364;     // 1 April of year 0
inline constexpr int32_t kLastSearchedDayNumber = 23920639;  // 22 September 65493

// The first and last numbers of a date that lies within its month: 25 March
// of year 0 and 31 December 65535.
inline constexpr int32_t kFirstDateDayNumber = -371;
inline constexpr int32_t kLastDateDayNumber = 23936078;

// The day number of a date. From 14 September 1752 on it is the Julian Day
// Number minus 1,721,513 (1 January 2000 is 730,032); from 1 March to
// 3 September 1752 the same for the Julian calendar; 4 to 13 September 1752
// count as Gregorian dates and so repeat the numbers of 24 August to
// 2 September. Before 1752 years are Old Style: 1 January to 24 March belong
// to the year that began on the previous 25 March. January and February 1752
// count as the months that end the counting year 1752, without the 11-day
// drop.
//
// The month must be 1 to 12. Any day from 0 to 255 and any year is accepted:
// an overlong day counts on into the following months, except where the
// Old Style rule for 1 to 24 March before 1752 and the September 1752 rule
// look at the day itself. A month outside 1 to 12 names no date; it gives a
// defined but meaningless number.
int32_t DayNumber(uint8_t day, uint8_t month, uint16_t year);

// The date of a day number, packed as day + 256 x month + 65,536 x year; the
// day always lies within its month. From kFirstSearchedDayNumber to
// kLastSearchedDayNumber the date comes from a search that DayNumber undoes:
// September 1752 is named 1 to 3 and 15 to 30, January and February 1752 come
// out as January and February 1751, and in every earlier year 1 to 24 March
// carry the number of the year that began on the previous 25 March.
//
// Outside that range the result is given at once: the date whose number it
// is for kFirstDateDayNumber to kLastDateDayNumber (25 to 31 March of year 0,
// 23 September 65493 to 31 December 65535), otherwise 1 January of year 0.
uint32_t DateOfDay(int32_t n);

// The date held in a value packed as DateOfDay gives it.
Date UnpackDate(uint32_t packed);

}  // namespace orbcull::calendar
