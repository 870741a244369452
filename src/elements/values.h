// Reading the values of an element set from text, without regard to the
// locale, and the checks every set must pass whatever its format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/day_number.h"
#include "elements/element_set.h"

namespace orbcull::elements {

// A decimal number as C writes one ("15.5", "-.0002", "1e-5", a leading
// "+" allowed), blanks around it allowed; "inf" and "nan" are numbers
// here, which the checks then refuse as not finite. A number too large
// for a double gives infinity of its sign (out of range, whatever its
// exponent's sign); one too small gives the nearest value, zero.
std::optional<double> ParseReal(std::string_view text);

// Digits only (blanks around them allowed), with an optional sign. A
// number too large for 64 bits gives the largest value of its sign, so
// that a range check refuses it.
std::optional<int64_t> ParseWhole(std::string_view text);

// The days of a year from 0 on (as the epochs of the sets name years).
inline int32_t DaysInYear(int32_t year) {
  return calendar::IsGregorianLeapYear(static_cast<uint32_t>(year)) ? 366 : 365;
}

enum class EpochError { kNone, kNotADate, kNoSuchTime, kTooEarly };

// An ISO 8601 UTC date and time, `YYYY-MM-DDThh:mm:ss[.f...][Z]` or with
// the day of the year (`YYYY-DDDThh:mm:ss...`), into epoch year and day.
EpochError ParseIsoEpoch(std::string_view text, int32_t& year, double& day);

// The names the checks use in their reasons, by format.
struct FieldNames {
  std::string_view inclination;
  std::string_view ascending_node;
  std::string_view eccentricity;
  std::string_view arg_of_perigee;
  std::string_view mean_anomaly;
  std::string_view mean_motion;
  std::string_view mean_motion_dot;
  std::string_view revolution_number = "revolution number";
};

// One bound a set's value must keep: the value, its name among the
// FieldNames, the range it must lie in and the words of the reason when it
// does not. A NaN is refused before any range; an infinity is in none.
struct ValueRange {
  double ElementSet::*value;
  std::string_view FieldNames::*name;
  double lowest;
  double highest;
  bool below_highest;  // the highest value itself is out of range
                       // (a subnormal mean motion is below its lowest)
  std::string_view reason;
};

// The ranges of a set's values, in the order their reasons are given; the
// manual page lists the same.
inline constexpr ValueRange kValueRanges[] = {
    {&ElementSet::eccentricity, &FieldNames::eccentricity, 0, 1, true,
     " is not at least 0 and below 1"},
    {&ElementSet::mean_motion, &FieldNames::mean_motion, 0.001, 100, false,
     " is not 0.001 to 100 revolutions a day"},
    {&ElementSet::inclination, &FieldNames::inclination, 0, 180, false,
     " is not 0 to 180 degrees"},
    {&ElementSet::ascending_node, &FieldNames::ascending_node, 0, 360, false,
     " is not 0 to 360 degrees"},
    {&ElementSet::arg_of_perigee, &FieldNames::arg_of_perigee, 0, 360, false,
     " is not 0 to 360 degrees"},
    {&ElementSet::mean_anomaly, &FieldNames::mean_anomaly, 0, 360, false,
     " is not 0 to 360 degrees"},
};

// Whether a value lies in its range.
bool InRange(const ValueRange& range, double value);

// The first reason the set cannot be taken, or empty: no number NaN, each
// within its range of kValueRanges (an infinity is in none), the first
// derivative finite, the revolution number not below 0.
std::string CheckElements(const ElementSet& set, const FieldNames& names);

// How far ahead of today an epoch may lie: a set dated years ahead would
// make every real set of its catalog number "not newer" for as long.
inline constexpr int32_t kMostDaysAhead = 30;

// The first day no epoch may reach: the start of the day that follows the
// 30th after today, as a serial day number.
int32_t FirstDayTooLate(int32_t year, int32_t month, int32_t day);

// The reason a set's epoch lies too far ahead, or empty. `first_too_late`
// is what FirstDayTooLate gives for today.
std::string CheckEpochAhead(const ElementSet& set, std::string_view epoch_name,
                            int32_t first_too_late);

// The name of the epoch in a format's reasons.
std::string_view EpochName(Format format);

// A catalog number runs from 1 to 999,999,999; the reason for one that
// does not names its field.
inline bool IsCatalogNumber(int64_t number) {
  return number >= 1 && number <= 999'999'999;
}
std::string NotCatalogNumberReason(std::string_view field);

}  // namespace orbcull::elements
