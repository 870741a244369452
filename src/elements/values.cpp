#include "elements/values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "calendar/day_number.h"
#include "elements/input.h"

namespace orbcull::elements {

namespace {

// For a decimal number out of a double's range: whether it is too large
// (its first significant digit stands at a power of ten of 0 or more)
// rather than too small. Only the sign of that power matters, so the
// exponent saturates.
bool OverflowsDouble(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    text.remove_prefix(1);
  const size_t exponent_at = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, exponent_at);
  int64_t power = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = text.substr(exponent_at + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (const char c : digits) {
      if (power < 1'000'000'000) power = power * 10 + (c - '0');
    }
    if (negative) power = -power;
  }
  const size_t point = mantissa.find('.');
  const size_t whole_digits = point == std::string_view::npos ? mantissa.size() : point;
  int64_t position = static_cast<int64_t>(whole_digits);  // of the first digit, plus 1
  for (const char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') return position - 1 + power >= 0;
    --position;
  }
  return false;
}

}  // namespace

std::optional<double> ParseReal(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
      return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::general);
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too large for a double: infinity, which the checks refuse as out of
    // range; too small: the nearest value, zero.
    const double magnitude =
        OverflowsDouble(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return text.front() == '-' ? -magnitude : magnitude;
  }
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

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && calendar::IsGregorianLeapYear(static_cast<uint32_t>(year))
             ? 29
             : kDays[month - 1];
}

// The double nearest to `day` plus (`seconds` and the decimal `fraction`
// of a second) over 86,400, exactly as a two-line set's day of the year
// written with the same value reads: the quotient is written out in
// decimal by long division, far enough that its cut cannot move the
// rounding, and marked as inexact where a remainder is left; the reading
// of that text rounds once, correctly.
double NearestDay(int32_t day, int32_t seconds, std::string_view fraction) {
  constexpr int32_t kSecondsPerDay = 86'400;
  // Beyond the fraction's own digits: the gap between the exact value and
  // the nearest halfway point of two doubles is at least 10^-(22 + the
  // fraction's digits), when not zero.
  constexpr size_t kMoreDigits = 40;
  std::string text = std::to_string(day);
  text.push_back('.');
  int64_t remainder = seconds;  // below 86,400: the quotient starts after the point
  const auto next_digit = [&](int32_t digit) {
    remainder = remainder * 10 + digit;
    text.push_back(static_cast<char>('0' + remainder / kSecondsPerDay));
    remainder %= kSecondsPerDay;
  };
  for (const char c : fraction) next_digit(c - '0');
  for (size_t i = 0; i < kMoreDigits; ++i) next_digit(0);
  if (remainder != 0) text.push_back('1');
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

EpochError ParseIsoEpoch(std::string_view text, int32_t& year, double& day) {
  text = Trim(text);
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const int32_t y = Digits(text, 0, 4);
  if (y < 0 || text.size() < 5 || text[4] != '-') return EpochError::kNotADate;
  // The date: month and day, or the day of the year.
  int32_t day_of_year = 0;
  size_t at = 0;
  bool real = true;
  if (text.size() > 8 && text[7] == '-') {
    const int32_t month = Digits(text, 5, 2);
    const int32_t day_of_month = Digits(text, 8, 2);
    if (month < 0 || day_of_month < 0) return EpochError::kNotADate;
    if (month < 1 || month > 12 || day_of_month < 1 ||
        day_of_month > DaysInMonth(y, month)) {
      real = false;
    } else {
      day_of_year =
          kDaysBeforeMonth[month - 1] + day_of_month +
          (month > 2 && calendar::IsGregorianLeapYear(static_cast<uint32_t>(y)) ? 1 : 0);
    }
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
    if (seconds_text[2] != '.' || seconds_text.size() == 3) return EpochError::kNotADate;
    for (const char c : seconds_text.substr(3)) {
      if (c < '0' || c > '9') return EpochError::kNotADate;
    }
  }
  const std::optional<double> seconds = ParseReal(seconds_text);
  if (!seconds) return EpochError::kNotADate;
  if (!real || hour > 23 || minute > 59 || *seconds >= 60) return EpochError::kNoSuchTime;
  // No satellite flew before 1957; the database reads a year below 1900 as
  // one of the 1900s, so such an epoch would be stored wrong.
  if (y < 1957) return EpochError::kTooEarly;
  year = y;
  const std::string_view fraction =
      seconds_text.size() > 3 ? seconds_text.substr(3) : std::string_view();
  day = NearestDay(day_of_year, hour * 3600 + minute * 60 + Digits(text, at + 7, 2),
                   fraction);
  return EpochError::kNone;
}

std::string NotCatalogNumberReason(std::string_view field) {
  // The limits repeat those of IsCatalogNumber and must change with them.
  return std::string(field) + " is not 1 to 999,999,999";
}

bool InRange(const ValueRange& range, double value) {
  return value >= range.lowest &&
         (range.below_highest ? value < range.highest : value <= range.highest);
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
  // An infinity (a number too large for a double, or "inf") is out of
  // every range; it is no number at all only where a value has none.
  for (const auto& [value, name] : numbers) {
    if (std::isnan(value)) return std::string(name) + " is not a finite number";
  }
  for (const ValueRange& range : kValueRanges) {
    if (!InRange(range, set.*range.value))
      return std::string(names.*range.name) + std::string(range.reason);
  }
  if (!std::isfinite(set.mean_motion_dot))
    return std::string(names.mean_motion_dot) + " is not a finite number";
  if (set.revolution_number < 0)
    return std::string(names.revolution_number) + " is below 0";
  return {};
}

int32_t FirstDayTooLate(int32_t year, int32_t month, int32_t day) {
  return calendar::DayNumber(static_cast<uint8_t>(day), static_cast<uint8_t>(month),
                             static_cast<uint16_t>(year)) +
         kMostDaysAhead + 1;
}

std::string CheckEpochAhead(const ElementSet& set, std::string_view epoch_name,
                            int32_t first_too_late) {
  // The readers give a year from 1957 and a day from 1 to the year's end.
  const double day = calendar::DayNumber(1, 1, static_cast<uint16_t>(set.epoch_year)) +
                     set.epoch_day - 1;
  if (day < first_too_late) return {};
  return std::string(epoch_name) + " is more than " + std::to_string(kMostDaysAhead) +
         " days after today";
}

std::string_view EpochName(Format format) {
  return format == Format::kTwoLine ? "epoch" : "EPOCH";
}

}  // namespace orbcull::elements
