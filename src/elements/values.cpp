/*
 * Turns the text of element values into numbers and dates, and checks a filled set before it is
 * taken. The parsers refuse only malformed text: a number beyond its type comes back as 0,
 * infinity or the 64-bit limit, so that a later range check can give the better reason.
 * ParseIsoEpoch takes its fixed-width parts from Digits and its seconds from ParseReal. Nothing is
 * kept between calls.
 */
#include "elements/values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "elements/input.h"

namespace orbcull::elements {

std::optional<double> ParseReal(std::string_view text) {
  text = Trim(text);
  // from_chars takes a leading "-" but no "+", so the plus is taken off here. A second sign must
  // be refused by hand, or "+-1" would be read as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
      return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::general);
  // A value too small or too large for a double is out of range, not
  // malformed: it parses as 0 or infinity for the checks to judge.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too small or too large for a double: 0 or infinity for the checks.
    const size_t exponent = text.find_first_of("eE");
    // from_chars leaves `value` alone when out of range, so the text has to tell which way it
    // went: "1e-400" gives 0, "1e400" infinity and "-1e400" minus infinity.
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return text.front() == '-' ? -magnitude : magnitude;
  }
  // The whole text must be used up: "1.5x" parses as far as the x and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseWhole(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before multiplying, as signed overflow is undefined. With
    // 922337203685477580 so far, a 7 still fits and gives the maximum, while an 8 sets the value
    // to the maximum. It then stays there, but the loop runs on, so that a later character that is
    // no digit is still found.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
    } else if (value != std::numeric_limits<int64_t>::max()) {
      value = value * 10 + digit;
    }
  }
  // The value is at most the maximum, so negating it cannot overflow.
  return negative ? -value : value;
}

namespace {

// `count` digits at `text[at]`, as a number; -1 when any is no digit.
int32_t Digits(std::string_view text, size_t at, size_t count) {
  // Callers may ask beyond the end of the text and get -1, which no run of digits can give since
  // signs are refused.
  if (at + count > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// For a common year; the caller adds the leap day for months after February.
constexpr int32_t kDaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                          181, 212, 243, 273, 304, 334};

// `month` must be 1 to 12, as it indexes the table.
int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// A malformed text is reported before an impossible date or time, and that before a year too
// early. `year` and `day` are written only on success.
EpochError ParseIsoEpoch(std::string_view text, int32_t& year, double& day) {
  text = Trim(text);
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const int32_t y = Digits(text, 0, 4);
  if (y < 0 || text.size() < 5 || text[4] != '-') return EpochError::kNotADate;
  // The date: month and day, or the day of the year.
  int32_t day_of_year = 0;
  size_t at = 0;
  // An impossible date is only noted here, because a malformed time further on must still give
  // kNotADate.
  bool real = true;
  // Position 7 tells the forms apart: a dash in "2008-09-20", the last digit of the day in
  // "2008-264".
  if (text.size() > 8 && text[7] == '-') {
    const int32_t month = Digits(text, 5, 2);
    const int32_t day_of_month = Digits(text, 8, 2);
    if (month < 0 || day_of_month < 0) return EpochError::kNotADate;
    // The month is tested first, so DaysInMonth never sees one outside its table.
    if (month < 1 || month > 12 || day_of_month < 1 ||
        day_of_month > DaysInMonth(y, month)) {
      real = false;
    } else {
      day_of_year = kDaysBeforeMonth[month - 1] + day_of_month +
                    (month > 2 && IsLeapYear(y) ? 1 : 0);
    }
    // `at` is where the "T" must stand: 10 after a month and day, 8 after a day of the year.
    at = 10;
  } else {
    day_of_year = Digits(text, 5, 3);
    if (day_of_year < 0) return EpochError::kNotADate;
    if (day_of_year < 1 || day_of_year > DaysInYear(y)) real = false;
    at = 8;
  }
  // The time: hh:mm:ss with an optional fraction of the second.
  if (text.size() < at + 9 || text[at] != 'T' || text[at + 3] != ':' ||
      text[at + 6] != ':') {
    return EpochError::kNotADate;
  }
  const int32_t hour = Digits(text, at + 1, 2);
  const int32_t minute = Digits(text, at + 4, 2);
  if (hour < 0 || minute < 0 || Digits(text, at + 7, 2) < 0) return EpochError::kNotADate;
  const std::string_view seconds_text = text.substr(at + 7);
  if (seconds_text.size() > 2) {
    // After two digits only a point with at least one digit may follow, which keeps exponents such
    // as "05.1e1" from reaching ParseReal.
    if (seconds_text[2] != '.' || seconds_text.size() == 3) return EpochError::kNotADate;
    for (const char c : seconds_text.substr(3)) {
      if (c < '0' || c > '9') return EpochError::kNotADate;
    }
  }
  const std::optional<double> seconds = ParseReal(seconds_text);
  if (!seconds) return EpochError::kNotADate;
  // A leap second, written as 60, is refused too.
  if (!real || hour > 23 || minute > 59 || *seconds >= 60) return EpochError::kNoSuchTime;
  // No satellite flew before 1957; the database reads a year below 1900 as
  // one of the 1900s, so such an epoch would be stored wrong.
  if (y < 1957) return EpochError::kTooEarly;
  year = y;
  // Days count from 1, so midnight on January 1 is 1.0. For 2024-03-01T18:00:00 the day is 59 + 1
  // + 1 = 61 and the time 64800 / 86400 = 0.75, giving 61.75.
  day = day_of_year + (hour * 3600.0 + minute * 60.0 + *seconds) / 86400.0;
  return EpochError::kNone;
}

std::string NotCatalogNumberReason(std::string_view field) {
  // The limits repeat those of IsCatalogNumber and must change with them.
  return std::string(field) + " is not 1 to 999,999,999";
}

std::string CheckElements(const ElementSet& set, const FieldNames& names) {
  const std::pair<double, std::string_view> numbers[] = {
      {set.inclination, names.inclination},
      {set.ascending_node, names.ascending_node},
      {set.eccentricity, names.eccentricity},
      {set.arg_of_perigee, names.arg_of_perigee},
      {set.mean_anomaly, names.mean_anomaly},
      {set.mean_motion, names.mean_motion},
      {set.mean_motion_dot, names.mean_motion_dot}};
  for (const auto& [value, name] : numbers) {
    // Stops "inf", "nan" and numbers too large for a double, all of which ParseReal lets through.
    if (!std::isfinite(value)) return std::string(name) + " is not a finite number";
  }
  if (!(set.eccentricity >= 0 && set.eccentricity < 1)) {
    return std::string(names.eccentricity) + " is not at least 0 and below 1";
  }
  // A mean motion too small for a double, such as "1e-400", was parsed as 0 and ends here.
  if (!(set.mean_motion > 0)) return std::string(names.mean_motion) + " is not above 0";
  return {};
}

}  // namespace orbcull::elements
