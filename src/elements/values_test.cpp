/*
 * Holds the range checks, the limit on future epochs and the number and date readers to tables of
 * cases, with many values right at the edge of a rule. The range tests start from a valid set,
 * change one member and compare the whole reason, so its wording is fixed along with the verdict.
 * The epoch limit comes from FirstDayTooLate and is then handed to CheckEpochAhead, so no clock is
 * needed. The parsing tests compare doubles for exact equality, and ParseReal supplies the
 * expected days for ParseIsoEpoch.
 */
#include "elements/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "elements/element_set.h"
#include "support/element_sets.h"

namespace orbcull::elements {
namespace {

// The revolution number keeps its default name from FieldNames, which the test of a negative one
// relies on. The names differ from one another, so a reason that names the wrong field fails.
constexpr FieldNames kNames = {
    .inclination = "inclination",
    .ascending_node = "node",
    .eccentricity = "eccentricity",
    .arg_of_perigee = "perigee",
    .mean_anomaly = "anomaly",
    .mean_motion = "mean motion",
    .mean_motion_dot = "derivative",
};

TEST(CheckElements, EachRangeAtItsEdgesAndJustBeyond) {
  // The smallest positive double; negated, it is the closest value below 0 and shows that the
  // eccentricity's lower bound has no tolerance.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double ElementSet::*field;
    double value;
    std::string reason;  // empty: taken
  };
  // nextafter gives the neighbouring double: the one above 180 is refused and the one below 1
  // taken, which fixes the inclination's upper bound as inclusive and the eccentricity's as
  // exclusive. The derivative has no entry in kValueRanges, so -1e300 passes and an infinity meets
  // the finiteness check instead.
  const Case kCases[] = {
      {&ElementSet::inclination, 0, ""},
      {&ElementSet::inclination, 180, ""},
      {&ElementSet::inclination, 999.9999, "inclination is not 0 to 180 degrees"},
      {&ElementSet::inclination, -51.6416, "inclination is not 0 to 180 degrees"},
      {&ElementSet::inclination, std::nextafter(180.0, 181.0),
       "inclination is not 0 to 180 degrees"},
      {&ElementSet::ascending_node, 360, ""},
      {&ElementSet::ascending_node, -720, "node is not 0 to 360 degrees"},
      {&ElementSet::arg_of_perigee, 0, ""},
      {&ElementSet::arg_of_perigee, 360.0001, "perigee is not 0 to 360 degrees"},
      {&ElementSet::mean_anomaly, -0.0001, "anomaly is not 0 to 360 degrees"},
      {&ElementSet::mean_motion, 0.001, ""},
      {&ElementSet::mean_motion, 100, ""},
      {&ElementSet::mean_motion, 0.0009,
       "mean motion is not 0.001 to 100 revolutions a day"},
      {&ElementSet::mean_motion, 100.0001,
       "mean motion is not 0.001 to 100 revolutions a day"},
      {&ElementSet::mean_motion, 1e-320,
       "mean motion is not 0.001 to 100 revolutions a day"},
      {&ElementSet::mean_motion, tiny,
       "mean motion is not 0.001 to 100 revolutions a day"},
      {&ElementSet::mean_motion, 0, "mean motion is not 0.001 to 100 revolutions a day"},
      {&ElementSet::eccentricity, 0, ""},
      {&ElementSet::eccentricity, std::nextafter(1.0, 0.0), ""},
      {&ElementSet::eccentricity, 1, "eccentricity is not at least 0 and below 1"},
      {&ElementSet::eccentricity, -tiny, "eccentricity is not at least 0 and below 1"},
      {&ElementSet::mean_motion_dot, -1e300, ""},
      {&ElementSet::mean_motion_dot, inf, "derivative is not a finite number"},
      {&ElementSet::inclination, std::nan(""), "inclination is not a finite number"},
      // An infinity (a number too large for a double) is out of range.
      {&ElementSet::mean_anomaly, -inf, "anomaly is not 0 to 360 degrees"},
      {&ElementSet::eccentricity, std::nan(""), "eccentricity is not a finite number"},
  };
  for (const Case& c : kCases) {
    // A fresh set for each case keeps one case's bad value from causing the next one's reason.
    ElementSet set = test::IssSet();
    set.*c.field = c.value;
    EXPECT_EQ(CheckElements(set, kNames), c.reason) << c.value;
  }
}

TEST(CheckElements, TheTableCoversEveryElementOnce) {
  // Each element with a range appears once, so that the manual's list,
  // drawn from the same table, names each range once.
  int found = 0;
  for (const auto field : {&ElementSet::inclination, &ElementSet::ascending_node,
                           &ElementSet::eccentricity, &ElementSet::arg_of_perigee,
                           &ElementSet::mean_anomaly, &ElementSet::mean_motion}) {
    int times = 0;
    for (const ValueRange& range : kValueRanges) times += range.value == field ? 1 : 0;
    EXPECT_EQ(times, 1);
    found += times;
  }
  // Each of the six elements adds 1. A table entry for some other member would match none of them
  // and leave `found` short of the table's size.
  EXPECT_EQ(found, static_cast<int>(std::size(kValueRanges)));
}

TEST(CheckElements, ARevolutionNumberBelowZeroIsRefused) {
  ElementSet set = test::IssSet();
  set.revolution_number = 0;
  EXPECT_EQ(CheckElements(set, kNames), "");
  set.revolution_number = -1;
  EXPECT_EQ(CheckElements(set, kNames), "revolution number is below 0");
}

TEST(CheckEpochAhead, ThirtyDaysAfterTodayIsTheLastDayTaken) {
  // Today 4 January 2027: 3 February is the 30th day after it.
  const int32_t first_too_late = FirstDayTooLate(2027, 1, 4);
  struct Case {
    int32_t year;
    double day;
    bool taken;
  };
  // Day 1.0 is the start of 1 January, so 3 February is day 31 + 3 = 34 and lasts until just
  // before 35.0, the first moment refused. The limit is one-sided: an epoch in 1957 is taken.
  const Case kCases[] = {
      {2027, 4.5, true},       {2027, 34.999999, true},  // 3 February, its last moment
      {2027, 35.0, false},     {2099, 1.0, false},       // 4 February, and decades ahead
      {2026, 365.99999, true}, {1957, 300.0, true},
  };
  for (const Case& c : kCases) {
    ElementSet set = test::IssSet();
    set.epoch_year = c.year;
    set.epoch_day = c.day;
    EXPECT_EQ(CheckEpochAhead(set, "epoch", first_too_late),
              c.taken ? "" : "epoch is more than 30 days after today")
        << c.year << " " << c.day;
  }
  // Across a year's end, and in a leap year's February.
  ElementSet set = test::IssSet();
  // The 30th day after 31 December 2024 falls in the next year, so the check has to count days
  // across the year's end, not compare days of the year.
  set.epoch_year = 2025;
  set.epoch_day = 30.5;  // 30 January 2025
  EXPECT_EQ(CheckEpochAhead(set, "EPOCH", FirstDayTooLate(2024, 12, 31)), "");
  set.epoch_day = 31.5;  // 31 January 2025, the 31st day after
  EXPECT_EQ(CheckEpochAhead(set, "EPOCH", FirstDayTooLate(2024, 12, 31)),
            "EPOCH is more than 30 days after today");
  EXPECT_EQ(EpochName(Format::kTwoLine), "epoch");
  EXPECT_EQ(EpochName(Format::kOmmJson), "EPOCH");
}

TEST(ParseReal, OverflowIsInfiniteAndUnderflowIsZeroWhateverTheNotation) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
  };
  // The largest double is about 1.8e308 and the smallest positive one about 4.9e-324, so 10^309
  // overflows and 10^-325 rounds to zero. The exponents of twenty digits do not fit 64 bits
  // themselves.
  const Case kCases[] = {
      {"1" + std::string(310, '0') + "e-1",
       inf},  // 10^309, though its exponent is negative
      {"-1" + std::string(310, '0') + "e-1", -inf},
      {"1e400", inf},
      {"0." + std::string(324, '0') + "1", 0.0},  // 10^-325, without an exponent
      {"-0." + std::string(324, '0') + "1", -0.0},
      {"1e-400", 0.0},
      {"0.001e-99999999999999999999", 0.0},
      {"12345e99999999999999999999", inf},
      {"1e-320", 1e-320},  // subnormal: the nearest value itself
  };
  for (const Case& c : kCases) {
    const std::optional<double> value = ParseReal(c.text);
    ASSERT_TRUE(value.has_value()) << c.text.substr(0, 20);
    EXPECT_EQ(*value, c.value) << c.text.substr(0, 20);
    // 0.0 and -0.0 compare equal, so the sign bit is what shows that an underflow keeps its minus.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text.substr(0, 20);
  }
}

TEST(ParseIsoEpoch, TheDayIsTheDoubleNearestItsExactValue) {
  // The same epoch as a two-line set's day and as an ISO time: the two must
  // be the same double, which the sum of rounded parts is not always.
  struct Case {
    std::string iso;
    std::string day;
  };
  // In the first case 12:21:14.586624 is 44,474.586624 seconds; divided by 86,400 that is
  // 0.51475216, on day 6.
  const Case kCases[] = {
      {"2024-01-06T12:21:14.586624", "6.51475216"},
      {"2020-10-13T04:52:48.472320", "287.20333880"},
      {"2024-12-31T23:59:59.999136", "366.99999999"},
      {"2024-01-01T00:00:00.000864", "1.00000001"},
      {"2024-02-29T06:00:00", "60.25"},
      {"2024-100T01:02:03.456789", "100.04309556468750"},
  };
  for (const Case& c : kCases) {
    int32_t year = 0;
    double day = 0;
    ASSERT_EQ(ParseIsoEpoch(c.iso, year, day), EpochError::kNone) << c.iso;
    EXPECT_EQ(day, *ParseReal(c.day)) << c.iso;
  }
  // Times of day that a two-line set's eight decimals name exactly
  // (a multiple of 0.000864 s): each must give the double that set reads.
  for (int64_t hundred_millionths = 0; hundred_millionths < 100'000'000;
       hundred_millionths += 99'991) {
    // A day has 86,400,000,000 microseconds, so a hundred-millionth of it is 864. The second pass,
    // 99,991, gives 86,392,224 microseconds: the time 00:01:26.392224 and the day 6.00099991.
    // Later products outgrow 32 bits, hence int64_t until the parts are split off.
    const int64_t micro = hundred_millionths * 864;
    char iso[64];
    std::snprintf(iso, sizeof iso, "2024-01-06T%02d:%02d:%02d.%06d",
                  static_cast<int>(micro / 3'600'000'000),
                  static_cast<int>(micro / 60'000'000 % 60),
                  static_cast<int>(micro / 1'000'000 % 60),
                  static_cast<int>(micro % 1'000'000));
    char two_line_day[32];
    // The leading zeros carry the value: without them 99,991 would be written 6.99991.
    std::snprintf(two_line_day, sizeof two_line_day, "6.%08d",
                  static_cast<int>(hundred_millionths));
    int32_t year = 0;
    double day = 0;
    ASSERT_EQ(ParseIsoEpoch(iso, year, day), EpochError::kNone) << iso;
    EXPECT_EQ(day, *ParseReal(two_line_day)) << iso;
  }
}

}  // namespace
}  // namespace orbcull::elements
