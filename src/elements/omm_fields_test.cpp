/*
 * Checks the path from OMM text to ElementSet, mostly by altering one field of a good set at a
 * time, and the parsing of ISO epochs on its own. Finish gathers the pairs and returns what
 * FinishOmmSet says; With and Without supply the altered lists. Since the other fields stay good,
 * the reason that comes back is due to the altered one. Reasons are compared word for word, so a
 * change of wording in the code has to be made here too.
 */
#include "elements/omm_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "elements/values.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

// The fields of the fixtures' first set, as text.
std::vector<std::pair<std::string, std::string>> GoodFields() {
  // The name has blanks at both ends and two numbers start with the point, so the good set also
  // exercises trimming and the looser number forms.
  return {{"NORAD_CAT_ID", "25544"},        {"EPOCH", "2020-10-13T04:52:48.472320"},
          {"MEAN_MOTION", "15.49326599"},   {"ECCENTRICITY", ".0001831"},
          {"INCLINATION", "51.6443"},       {"RA_OF_ASC_NODE", "117.9651"},
          {"ARG_OF_PERICENTER", "72.5549"}, {"MEAN_ANOMALY", "57.7946"},
          {"OBJECT_NAME", " ISS (ZARYA) "}, {"MEAN_MOTION_DOT", ".1356E-4"},
          {"REV_AT_EPOCH", "24888"}};
}

// Gathers the fields (those of keys a set does not use dropped) and
// finishes the set.
bool Finish(const std::vector<std::pair<std::string, std::string>>& values,
            ElementSet& set, std::string& reason) {
  OmmFields fields;
  // An arbitrary line number that comes back as set.line; the expected set in the first test is
  // built with the same 7.
  ClearOmmFields(fields, 7);
  for (const auto& [key, value] : values) {
    if (const std::optional<OmmKey> found = FindOmmKey(key))
      SetOmmField(fields, *found, value);
  }
  return FinishOmmSet(fields, set, reason);
}

// Replaces the value in place. A key that GoodFields lacks changes nothing and hands back the good
// set, so the name has to be spelled as in that list.
std::vector<std::pair<std::string, std::string>> With(std::string key,
                                                      std::string value) {
  std::vector<std::pair<std::string, std::string>> fields = GoodFields();
  for (auto& field : fields) {
    if (field.first == key) field.second = value;
  }
  return fields;
}

// Leaves the key out altogether, where With and an empty text gives the key but no value; Value
// treats the two alike.
std::vector<std::pair<std::string, std::string>> Without(std::string key) {
  std::vector<std::pair<std::string, std::string>> fields = GoodFields();
  std::erase_if(fields, [&key](const auto& field) { return field.first == key; });
  return fields;
}

TEST(OmmFields, ReadsEveryKeyOfASet) {
  ElementSet set;
  std::string reason;
  ASSERT_TRUE(Finish(GoodFields(), set, reason)) << reason;
  EXPECT_EQ(test::Describe(set), test::Describe(test::OmmFirst(7)));
  // The keys taken where present default to 0, the name to none.
  ASSERT_TRUE(Finish(Without("MEAN_MOTION_DOT"), set, reason));
  // `set` still held 0.00001356 from the call before, so 0 also shows that FinishOmmSet starts
  // afresh.
  EXPECT_EQ(set.mean_motion_dot, 0.0);
  ASSERT_TRUE(Finish(Without("REV_AT_EPOCH"), set, reason));
  EXPECT_EQ(set.revolution_number, 0);
  ASSERT_TRUE(Finish(With("REV_AT_EPOCH", " "), set, reason));
  EXPECT_EQ(set.revolution_number, 0);
  ASSERT_TRUE(Finish(Without("OBJECT_NAME"), set, reason));
  EXPECT_FALSE(set.has_name);
  EXPECT_EQ(set.name, "");
  // Numbers as C writes them, in any locale: signs, exponents, no digits
  // before the point.
  ASSERT_TRUE(Finish(With("MEAN_MOTION_DOT", "-1.5e-3"), set, reason));
  EXPECT_EQ(set.mean_motion_dot, -0.0015);
  ASSERT_TRUE(Finish(With("INCLINATION", "+98"), set, reason));
  EXPECT_EQ(set.inclination, 98.0);
  // The largest number taken; one more, 1000000000, is refused in the next test.
  ASSERT_TRUE(Finish(With("NORAD_CAT_ID", "999999999"), set, reason));
  EXPECT_EQ(set.catalog_number, 999999999u);
  ASSERT_TRUE(Finish(With("NORAD_CAT_ID", "00005"), set, reason));
  EXPECT_EQ(set.catalog_number, 5u);
  EXPECT_EQ(set.catalog_field, "00005");
}

TEST(OmmFields, RejectsEachBadSetWithItsReason) {
  // The rows follow the order in which FinishOmmSet reads the keys, and tell text of the wrong
  // form from text that reads well but has a bad value. inf and 1e999 read as numbers, so a key
  // with a range refuses them by that range, while nan is reported as not finite. Likewise
  // 2021-02-29 and 2021-366 have the form of a date but name days that a year of 365 days lacks.
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string reason;
  } cases[] = {
      {Without("NORAD_CAT_ID"), "NORAD_CAT_ID is missing"},
      {With("NORAD_CAT_ID", ""), "NORAD_CAT_ID is missing"},
      {With("NORAD_CAT_ID", "25544.0"), "NORAD_CAT_ID is not a number"},
      {With("NORAD_CAT_ID", "0x10"), "NORAD_CAT_ID is not a number"},
      {With("NORAD_CAT_ID", "0"), "NORAD_CAT_ID is not 1 to 999,999,999"},
      {With("NORAD_CAT_ID", "-5"), "NORAD_CAT_ID is not 1 to 999,999,999"},
      {With("NORAD_CAT_ID", "1000000000"), "NORAD_CAT_ID is not 1 to 999,999,999"},
      {With("NORAD_CAT_ID", "99999999999999999999999"),
       "NORAD_CAT_ID is not 1 to 999,999,999"},
      {Without("EPOCH"), "EPOCH is missing"},
      {With("EPOCH", "2020-10-13"), "EPOCH is not an ISO 8601 date and time"},
      {With("EPOCH", "13/10/2020 04:52:48"), "EPOCH is not an ISO 8601 date and time"},
      {With("EPOCH", "2020-10-13T04:52:48."), "EPOCH is not an ISO 8601 date and time"},
      {With("EPOCH", "2020-10-13T04:52:48,5"), "EPOCH is not an ISO 8601 date and time"},
      {With("EPOCH", "2020-10-13T04:52:48+01:00"),
       "EPOCH is not an ISO 8601 date and time"},
      {With("EPOCH", "2020-13-01T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-00-01T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2021-02-29T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-02-30T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-04-31T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-10-13T24:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-10-13T23:60:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-10-13T23:59:60"), "EPOCH names no real date and time"},
      {With("EPOCH", "2021-366T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "2020-000T00:00:00"), "EPOCH names no real date and time"},
      {With("EPOCH", "1956-12-31T23:59:59"), "EPOCH is before 1957"},
      {Without("MEAN_MOTION"), "MEAN_MOTION is missing"},
      {With("MEAN_MOTION", "15,49"), "MEAN_MOTION is not a number"},
      {With("MEAN_MOTION", "fast"), "MEAN_MOTION is not a number"},
      {With("MEAN_MOTION", "0"), "MEAN_MOTION is not 0.001 to 100 revolutions a day"},
      {With("MEAN_MOTION", "-1"), "MEAN_MOTION is not 0.001 to 100 revolutions a day"},
      {With("MEAN_MOTION", "inf"), "MEAN_MOTION is not 0.001 to 100 revolutions a day"},
      {With("MEAN_MOTION", "1e999"), "MEAN_MOTION is not 0.001 to 100 revolutions a day"},
      {Without("ECCENTRICITY"), "ECCENTRICITY is missing"},
      {With("ECCENTRICITY", "--1"), "ECCENTRICITY is not a number"},
      {With("ECCENTRICITY", "1"), "ECCENTRICITY is not at least 0 and below 1"},
      {With("ECCENTRICITY", "-0.001"), "ECCENTRICITY is not at least 0 and below 1"},
      {With("ECCENTRICITY", "nan"), "ECCENTRICITY is not a finite number"},
      {Without("INCLINATION"), "INCLINATION is missing"},
      {With("INCLINATION", "51.6 deg"), "INCLINATION is not a number"},
      {With("INCLINATION", "inf"), "INCLINATION is not 0 to 180 degrees"},
      {Without("RA_OF_ASC_NODE"), "RA_OF_ASC_NODE is missing"},
      {With("RA_OF_ASC_NODE", "-nan"), "RA_OF_ASC_NODE is not a finite number"},
      {Without("ARG_OF_PERICENTER"), "ARG_OF_PERICENTER is missing"},
      {With("ARG_OF_PERICENTER", "-infinity"),
       "ARG_OF_PERICENTER is not 0 to 360 degrees"},
      {Without("MEAN_ANOMALY"), "MEAN_ANOMALY is missing"},
      {With("MEAN_ANOMALY", "1e400"), "MEAN_ANOMALY is not 0 to 360 degrees"},
      {With("MEAN_MOTION_DOT", "x"), "MEAN_MOTION_DOT is not a number"},
      {With("MEAN_MOTION_DOT", "inf"), "MEAN_MOTION_DOT is not a finite number"},
      {With("REV_AT_EPOCH", "12.5"), "REV_AT_EPOCH is not a whole number"},
      {With("REV_AT_EPOCH", "-1"), "REV_AT_EPOCH is not 0 to 2,147,483,647"},
      {With("REV_AT_EPOCH", "2147483648"), "REV_AT_EPOCH is not 0 to 2,147,483,647"},
  };
  for (const auto& c : cases) {
    // Both are new in each round, so a reason left by the case before cannot make this one pass.
    ElementSet set;
    std::string reason;
    EXPECT_FALSE(Finish(c.fields, set, reason)) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
  // A key given twice.
  std::vector<std::pair<std::string, std::string>> twice = GoodFields();
  // Added behind the EPOCH already in the list. Both are good epochs, so the repeat alone fails
  // the set.
  twice.emplace_back("EPOCH", "2020-10-14T00:00:00");
  ElementSet set;
  std::string reason;
  EXPECT_FALSE(Finish(twice, set, reason));
  EXPECT_EQ(reason, "EPOCH is given twice");
}

TEST(ParseIsoEpoch, GivesTheDayOfTheYearWithTheTimeOfDayAsItsFraction) {
  // Day 1.0 is midnight at the start of 1 January, and the fraction is the seconds since midnight
  // over 86400: 18:00 is 0.75, which on the last day of the leap year 2020 gives 366.75.
  // 04:52:48.47232 is 4 * 3600 + 52 * 60 + 48.47232 = 17568.47232 seconds. The form 2020-287 gives
  // the day of the year itself and must agree with 13 October.
  const struct {
    std::string text;
    int32_t year;
    double day;
  } cases[] = {
      {"2020-01-01T00:00:00", 2020, 1.0},
      {"2020-01-01T12:00:00Z", 2020, 1.5},
      {"2020-12-31T18:00:00", 2020, 366.75},
      {"2021-12-31T00:00:00", 2021, 365.0},
      {"2000-02-29T00:00:00", 2000, 60.0},
      {"2020-03-01T00:00:00", 2020, 61.0},
      {"2019-03-01T00:00:00", 2019, 60.0},
      {"1957-10-04T19:28:34", 1957, 277 + (19 * 3600.0 + 28 * 60.0 + 34) / 86400.0},
      {"2020-287T04:52:48.472320", 2020, 287 + 17568.47232 / 86400.0},
      {"2020-10-13T04:52:48.472320", 2020, 287 + 17568.47232 / 86400.0},
      {" 2020-10-13T04:52:48.5 ", 2020, 287 + 17568.5 / 86400.0},
  };
  for (const auto& c : cases) {
    int32_t year = 0;
    double day = 0;
    // ASSERT ends the test here, as year and day are worth comparing only after a successful
    // parse.
    ASSERT_EQ(ParseIsoEpoch(c.text, year, day), EpochError::kNone) << c.text;
    EXPECT_EQ(year, c.year) << c.text;
    // Compared without a tolerance: the parser has to reach the same double as the table's
    // expression.
    EXPECT_EQ(day, c.day) << c.text;
  }
}

}  // namespace
}  // namespace orbcull::elements
