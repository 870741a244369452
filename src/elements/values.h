// Reading the values of an element set from text, without regard to the
// locale, and the checks every set must pass whatever its format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/element_set.h"

namespace orbcull::elements {

// A decimal number as C writes one ("15.5", "-.0002", "1e-5", a leading
// "+" allowed), blanks around it allowed; "inf" and "nan" are numbers
// here, which the checks then refuse as not finite.
std::optional<double> ParseReal(std::string_view text);

// Digits only (blanks around them allowed), with an optional sign. A
// number too large for 64 bits gives the largest value of its sign, so
// that a range check refuses it.
std::optional<int64_t> ParseWhole(std::string_view text);

inline bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
inline int32_t DaysInYear(int32_t year) {
  return IsLeapYear(year) ? 366 : 365;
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
};

// The first reason the set cannot be taken, or empty: every number finite, the
// eccentricity at least 0 and below 1, the mean motion above 0.
std::string CheckElements(const ElementSet& set, const FieldNames& names);

// A catalog number runs from 1 to 999,999,999; the reason for one that
// does not names its field.
inline bool IsCatalogNumber(int64_t number) {
  return number >= 1 && number <= 999'999'999;
}
std::string NotCatalogNumberReason(std::string_view field);

}  // namespace orbcull::elements
