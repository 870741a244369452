#include "calendar/epoch.h"

#include <cmath>

#include "calendar/day_number.h"
#include "calendar/text.h"

namespace orbcull::calendar {

namespace {

// The bounds between which truncation toward zero gives a 32-bit integer.
constexpr double kBelowInt32 = -2147483649.0;
constexpr double kAboveInt32 = 2147483648.0;

// Seconds of the day from a fraction of it in [0, 1): the product in double
// precision, rounded to the nearest integer with an exact half going to the
// even neighbour, whatever the floating-point rounding mode. Gives 0 to 86400.
uint32_t SecondsOfDay(double fraction) {
  const double product = fraction * 86400.0;
  const double below = std::floor(product);
  const double rest = product - below;  // exact, as is any fraction of a double
  auto seconds = static_cast<uint32_t>(below);
  if (rest > 0.5 || (rest == 0.5 && seconds % 2 == 1)) ++seconds;
  return seconds;
}

// Whether day `day_of_year` (1 is 1 January) lies within a year of the
// Gregorian calendar, where its date follows from a table of months
// without searching the calendar for it.
bool InGregorianYear(uint16_t year, int32_t day_of_year) {
  const bool leap = IsGregorianLeapYear(year);
  return year > 1752 && year <= 9999 && day_of_year >= 1 &&
         day_of_year <= (leap ? 366 : 365);
}

Date GregorianDate(uint16_t year, int32_t day_of_year) {
  const bool leap = IsGregorianLeapYear(year);
  constexpr uint8_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint8_t month = 1;
  int32_t day = day_of_year;
  for (; month < 12; ++month) {
    const int32_t length = kLength[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day <= length) break;
    day -= length;
  }
  return Date{static_cast<uint8_t>(day), month, year};
}

// DayNumber of day 0 of January of the year, kept in `start`.
int32_t StartOfYear(YearStart& start, uint16_t year) {
  YearStart::Kept& kept = start.years[year % 4];
  if (!kept.known || kept.year != year) {
    kept = YearStart::Kept{true, year, DayNumber(0, 1, year)};
  }
  return kept.day_number;
}

}  // namespace

int32_t EpochDayNumber(uint16_t epoch_year, double epoch_day) {
  YearStart start;
  return EpochDayNumber(start, epoch_year, epoch_day);
}

int32_t EpochDayNumber(YearStart& start, uint16_t epoch_year, double epoch_day) {
  if (!(epoch_day > kBelowInt32 && epoch_day < kAboveInt32)) return kLowestDayNumber;
  const auto whole = static_cast<int32_t>(epoch_day);
  const int64_t n = int64_t{StartOfYear(start, epoch_year)} + whole;
  if (n < INT32_MIN || n > INT32_MAX) return kLowestDayNumber;
  return static_cast<int32_t>(n);
}

DecodedEpoch DecodeEpoch(uint16_t epoch_year, double epoch_day) {
  YearStart start;
  return DecodeEpoch(start, epoch_year, epoch_day);
}

DecodedEpoch DecodeEpoch(YearStart& start, uint16_t epoch_year, double epoch_day) {
  const DecodedEpoch first_of_year{epoch_year, 1, 1, 0, 0, 0};
  // Rejects NaN and infinities along with negative and oversized days.
  if (!(epoch_day >= 0.0 && epoch_day < kAboveInt32)) return first_of_year;
  const auto whole = static_cast<int32_t>(epoch_day);
  // Day 0 of January is 31 December of the year before: epoch day 1 is
  // 1 January.
  const int64_t n = int64_t{StartOfYear(start, epoch_year)} + whole;
  if (n < kFirstDateDayNumber || n > INT32_MAX) return first_of_year;
  // Past the last date the calendar names, the date is the one DateOfDay
  // gives for it, and the time of day stays.
  const Date date = InGregorianYear(epoch_year, whole)
                        ? GregorianDate(epoch_year, whole)
                        : UnpackDate(DateOfDay(static_cast<int32_t>(n)));

  const uint32_t s = SecondsOfDay(epoch_day - static_cast<double>(whole));
  DecodedEpoch result = first_of_year;
  result.month = date.month;
  result.day = date.day;
  result.hour = static_cast<uint8_t>(s / 3600);
  result.minute = static_cast<uint8_t>(s / 60 % 60);
  result.second = static_cast<uint8_t>(s % 60);
  return result;
}

std::string EpochText(uint16_t epoch_year, double epoch_day) {
  std::string text;
  AppendEpochText(text, DecodeEpoch(epoch_year, epoch_day));
  return text;
}

size_t WriteEpochText(const DecodedEpoch& e, char (&text)[kEpochTextRoom]) {
  // Two digits of each field, as DigitText gives them, formed in place.
  size_t used = 0;
  const auto two = [&](uint32_t value) {
    text[used++] = static_cast<char>('0' + value / 10 % 10);
    text[used++] = static_cast<char>('0' + value % 10);
  };
  two(e.day);
  text[used++] = ' ';
  if (e.month >= 1 && e.month <= 12) {
    static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 3; ++i) text[used++] = kMonths[(e.month - 1) * 3 + i];
  } else {
    const std::string name = MonthName(e.month).substr(0, 3);
    for (const char c : name) text[used++] = c;
  }
  text[used++] = ' ';
  two(e.year / 100u);
  two(e.year);
  text[used++] = ' ';
  text[used++] = '@';
  text[used++] = ' ';
  two(e.hour);
  text[used++] = ':';
  two(e.minute);
  text[used++] = ':';
  two(e.second);
  text[used++] = 'z';
  return used;
}

void AppendEpochText(std::string& out, const DecodedEpoch& e) {
  char text[kEpochTextRoom];
  out.append(text, WriteEpochText(e, text));
}

}  // namespace orbcull::calendar
