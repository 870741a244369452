/*
 * Runs the two-line reader over whole texts and compares the sets it hands out, the rejections
 * with their line numbers and the outcome. Most inputs start from one good ISS pair: Put
 * overwrites some columns, WithChecksum then makes column 69 fit the new text, and ReadText
 * gathers what the reader reports. The order matters, because the reader checks length and
 * checksum before it reads a field, so a stale checksum would mask the reason a case is meant to
 * reach.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/element_set.h"
#include "support/element_fixtures.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

using test::kIssLine1;
using test::kIssLine2;
using test::ReadText;
using test::Rejection;
using test::WithChecksum;

// Line `line` with columns `first` to `first + size - 1` (from 1) replaced.
std::string Put(std::string line, size_t first, std::string_view columns) {
  // The same number of characters goes out as comes in, so later columns keep their places as long
  // as `columns` ends within the line. The checksum is not updated here. `line` is a copy, so the
  // shared ISS constants stay as they are.
  line.replace(first - 1, columns.size(), columns);
  return line;
}

// The expected sets are written out by hand and compared through Describe, so a mismatch shows as
// text.
TEST(TwoLineReader, ReadsEveryFieldOfTwoAndThreeLineSets) {
  const test::ReadResult result = ReadText(test::kTwoLineSets);
  EXPECT_EQ(result.report.format, Format::kTwoLine);
  EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
  EXPECT_TRUE(result.rejections.empty());
  // An ASSERT, since the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(result.sets.size(), 3u);

  ElementSet iss;
  iss.line = 2;
  iss.name = "ISS (ZARYA)";
  iss.has_name = true;
  iss.catalog_field = "25544";
  iss.catalog_number = 25544;
  iss.epoch_year = 2008;
  iss.epoch_day = 264.51782528;
  iss.mean_motion_dot = -0.00002182;
  iss.inclination = 51.6416;
  iss.ascending_node = 247.4627;
  // Columns 27-33 hold 0006703 and the reader puts "0." before them.
  iss.eccentricity = 0.0006703;
  iss.arg_of_perigee = 130.5360;
  iss.mean_anomaly = 325.0288;
  iss.mean_motion = 15.72125391;
  // The revolution number starts at column 64, right after the mean motion ends at column 63, so
  // only the column positions separate the two numbers.
  iss.revolution_number = 56353;
  EXPECT_EQ(test::Describe(result.sets[0]), test::Describe(iss));

  ElementSet alpha;
  alpha.line = 6;
  alpha.name = "ALPHA FIVE";
  alpha.has_name = true;
  alpha.catalog_field = "A0001";
  // Alpha-5: A stands for 10, so A0001 is 10 * 10,000 + 1.
  alpha.catalog_number = 100001;
  alpha.epoch_year = 2024;
  alpha.epoch_day = 60.75;
  alpha.mean_motion_dot = 0.00012345;
  alpha.inclination = 97.4012;
  alpha.ascending_node = 123.4567;
  alpha.eccentricity = 0.0012345;
  alpha.arg_of_perigee = 234.5678;
  alpha.mean_anomaly = 125.4321;
  alpha.mean_motion = 15.20123456;
  alpha.revolution_number = 1234;
  EXPECT_EQ(test::Describe(result.sets[1]), test::Describe(alpha));

  ElementSet unnamed;
  unnamed.line = 9;
  unnamed.catalog_field = "00005";
  unnamed.catalog_number = 5;
  unnamed.epoch_year = 1999;
  // Day 1, the start of January 1, is the lowest epoch day the reader takes.
  unnamed.epoch_day = 1;
  unnamed.mean_motion_dot = 0.00000023;
  unnamed.inclination = 34.2682;
  unnamed.ascending_node = 348.7242;
  unnamed.eccentricity = 0.1859667;
  unnamed.arg_of_perigee = 331.7664;
  unnamed.mean_anomaly = 19.3264;
  unnamed.mean_motion = 10.82419157;
  unnamed.revolution_number = 41366;
  EXPECT_EQ(test::Describe(result.sets[2]), test::Describe(unnamed));
}

TEST(TwoLineReader, GivesTheSameSetsFromCrLfAndFromAnyPieces) {
  const std::string expected = test::Describe(ReadText(test::kTwoLineSets).sets);
  // A piece of 1 parts every CR from its LF. A full line with its LF is 70 bytes but 71 with CR
  // LF, so pieces of 70 drift against the line ends.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{70}}) {
    EXPECT_EQ(test::Describe(ReadText(test::kTwoLineSets, piece).sets), expected)
        << piece;
    EXPECT_EQ(test::Describe(ReadText(test::WithCrLf(test::kTwoLineSets), piece).sets),
              expected)
        << piece;
  }
  // A last line without a line end.
  const test::ReadResult result = ReadText(kIssLine1 + "\n" + kIssLine2);
  ASSERT_EQ(result.sets.size(), 1u);
  EXPECT_EQ(result.sets[0].revolution_number, 56353);
}

TEST(TwoLineReader, ReadsAlphaFiveCatalogNumbersAndTheYearsOfBothCenturies) {
  const struct {
    std::string catalog_field;
    uint32_t catalog_number;
  } catalogs[] = {{"00001", 1},      {"99999", 99999},  {"A0000", 100000},
                  {"H9999", 179999}, {"J0000", 180000}, {"N9999", 229999},
                  {"P0000", 230000}, {"Z9999", 339999}, {"  123", 123}};
  for (const auto& c : catalogs) {
    // Both lines get the new number, as the reader refuses a pair whose numbers differ, and each
    // needs its own new checksum.
    const std::string text = WithChecksum(Put(kIssLine1, 3, c.catalog_field)) + "\n" +
                             WithChecksum(Put(kIssLine2, 3, c.catalog_field)) + "\n";
    const test::ReadResult result = ReadText(text);
    ASSERT_EQ(result.sets.size(), 1u) << c.catalog_field;
    EXPECT_EQ(result.sets[0].catalog_number, c.catalog_number);
    // The field is kept as written: "  123" keeps its blanks although the number is 123.
    EXPECT_EQ(result.sets[0].catalog_field, c.catalog_field);
    EXPECT_FALSE(result.sets[0].has_name);
  }
  const struct {
    // Two-digit years from 57 up belong to the 1900s and those below to the 2000s, so 57 and 56
    // are the two sides of the switch. Day 264 of the ISS line exists in each of these years.
    std::string year;
    int32_t epoch_year;
  } years[] = {{"57", 1957}, {"99", 1999}, {"00", 2000}, {"56", 2056}};
  for (const auto& y : years) {
    const std::string text =
        WithChecksum(Put(kIssLine1, 19, y.year)) + "\n" + kIssLine2 + "\n";
    const test::ReadResult result = ReadText(text);
    ASSERT_EQ(result.sets.size(), 1u) << y.year;
    EXPECT_EQ(result.sets[0].epoch_year, y.epoch_year);
  }
}

TEST(TwoLineReader, ReadsSignsAndBlankFieldsAsTheyAreWritten) {
  const test::ReadResult result =
      ReadText(WithChecksum(Put(kIssLine1, 34, "+.00012345")) + "\n" +
               WithChecksum(Put(kIssLine2, 64, "    7")) + "\n" +
               WithChecksum(Put(kIssLine1, 34, " .00000000")) + "\n" +
               WithChecksum(Put(kIssLine2, 64, "     ")) + "\n");
  ASSERT_EQ(result.sets.size(), 2u);
  EXPECT_EQ(result.sets[0].mean_motion_dot, 0.00012345);
  EXPECT_EQ(result.sets[0].revolution_number, 7);
  EXPECT_EQ(result.sets[1].mean_motion_dot, 0.0);
  // A blank revolution field is not parsed, so the value is the one a fresh ElementSet has. The 7
  // of the set before must not show here, although the reader uses one ElementSet for all sets.
  EXPECT_EQ(result.sets[1].revolution_number, 0);
}

TEST(TwoLineReader, ReadsABlankInsideAFixedColumnNumberAsAZeroDigit) {
  // As orbit libraries read these columns: the eccentricity's point is
  // implied before column 27, so a leading blank is a zero digit and not
  // padding; inside the first derivative a blank is a zero as well.
  const struct {
    size_t column;
    // For the eccentricity, "000670 " is read as 0006700 and "      1" as 0000001. For the
    // derivative, blanks before the first character are dropped, but "- .0002182" has its blank
    // after the sign and becomes "-0.0002182".
    std::string field;
    double ElementSet::*value;
    double expected;
  } cases[] = {
      {27, " 006703", &ElementSet::eccentricity, 0.0006703},
      {27, "  06703", &ElementSet::eccentricity, 0.0006703},
      {27, "0 06703", &ElementSet::eccentricity, 0.0006703},
      {27, "00067 3", &ElementSet::eccentricity, 0.0006703},
      {27, "000670 ", &ElementSet::eccentricity, 0.000670},
      {27, "      1", &ElementSet::eccentricity, 0.0000001},
      {34, "-.000 2182", &ElementSet::mean_motion_dot, -0.00002182},
      {34, "- .0002182", &ElementSet::mean_motion_dot, -0.0002182},
      {34, " .0001 345", &ElementSet::mean_motion_dot, 0.00010345},
      {34, "  .0001234", &ElementSet::mean_motion_dot, 0.0001234},
  };
  for (const auto& c : cases) {
    const bool on_line_1 = c.column == 34;
    const std::string line1 =
        on_line_1 ? WithChecksum(Put(kIssLine1, c.column, c.field)) : kIssLine1;
    const std::string line2 =
        on_line_1 ? kIssLine2 : WithChecksum(Put(kIssLine2, c.column, c.field));
    const test::ReadResult result = ReadText(line1 + "\n" + line2 + "\n");
    ASSERT_EQ(result.sets.size(), 1u) << c.field;
    // Exact equality holds because the reader's parse and the literal both round the same decimal
    // value to the nearest double.
    EXPECT_EQ(result.sets[0].*c.value, c.expected) << c.field;
  }
  // A field of blanks alone holds no number.
  EXPECT_EQ(
      ReadText(kIssLine1 + "\n" + WithChecksum(Put(kIssLine2, 27, "       "))).rejections,
      (std::vector<Rejection>{{1, "eccentricity is not a number"}}));
  EXPECT_EQ(ReadText(WithChecksum(Put(kIssLine1, 34, "          ")) + "\n" + kIssLine2)
                .rejections,
            (std::vector<Rejection>{
                {1, "first derivative of the mean motion is not a number"}}));
}

TEST(TwoLineReader, RejectsEachBadSetWithItsFirstLineAndGoesOn) {
  const std::string line1 = kIssLine1;
  const std::string line2 = kIssLine2;
  const struct {
    std::string set;  // the lines of one set, each ending in LF
    std::string reason;
  } cases[] = {
      {Put(line1, 69, "8") + "\n" + line2 + "\n", "checksum of line 1 fails"},
      {line1 + "\n" + Put(line2, 69, "0") + "\n", "checksum of line 2 fails"},
      {Put(line1, 69, "x") + "\n" + line2 + "\n", "checksum of line 1 fails"},
      {line1.substr(0, 68) + "\n" + line2 + "\n", "line 1 is shorter than 69 columns"},
      {line1 + "\n" + line2.substr(0, 60) + "\n", "line 2 is shorter than 69 columns"},
      {line1 + "\n", "line 2 is missing"},
      {"NAME ONLY\n", "line 1 is missing"},
      {line2 + "\n", "line 1 is missing"},
      {WithChecksum(Put(line1, 3, "25545")) + "\n" + line2 + "\n",
       "catalog numbers of line 1 and line 2 differ"},
      {WithChecksum(Put(line1, 3, "I0001")) + "\n" +
           WithChecksum(Put(line2, 3, "I0001")) + "\n",
       "catalog number of line 1 is not a number"},
      {WithChecksum(Put(line1, 3, "O0001")) + "\n" +
           WithChecksum(Put(line2, 3, "O0001")) + "\n",
       "catalog number of line 1 is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 3, "2554x")) + "\n",
       "catalog number of line 2 is not a number"},
      {WithChecksum(Put(line1, 3, "00000")) + "\n" +
           WithChecksum(Put(line2, 3, "00000")) + "\n",
       "catalog number is not 1 to 999,999,999"},
      {WithChecksum(Put(line1, 19, "0x")) + "\n" + line2 + "\n", "epoch is not a number"},
      {WithChecksum(Put(line1, 21, "264.5178252x")) + "\n" + line2 + "\n",
       "epoch is not a number"},
      {WithChecksum(Put(line1, 21, "000.51782528")) + "\n" + line2 + "\n",
       "epoch names no real date and time"},
      {WithChecksum(Put(line1, 19, "23366.00000000")) + "\n" + line2 + "\n",
       "epoch names no real date and time"},
      {WithChecksum(Put(line1, 34, "-.000x2182")) + "\n" + line2 + "\n",
       "first derivative of the mean motion is not a number"},
      {WithChecksum(Put(line1, 34, "--00002182")) + "\n" + line2 + "\n",
       "first derivative of the mean motion is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 9, " 51.64x6")) + "\n",
       "inclination is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 18, "        ")) + "\n",
       "right ascension of the ascending node is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 27, "-006703")) + "\n",
       "eccentricity is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 35, "130.53.0")) + "\n",
       "argument of perigee is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 44, "3e5.0288")) + "\n",
       "mean anomaly is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 53, "15.72125.91")) + "\n",
       "mean motion is not a number"},
      {line1 + "\n" + WithChecksum(Put(line2, 53, " 0.00000000")) + "\n",
       "mean motion is not 0.001 to 100 revolutions a day"},
      {line1 + "\n" + WithChecksum(Put(line2, 53, "-1.00000000")) + "\n",
       "mean motion is not 0.001 to 100 revolutions a day"},
      {line1 + "\n" + WithChecksum(Put(line2, 64, "5x353")) + "\n",
       "revolution number is not a number"},
  };
  for (const auto& c : cases) {
    // A good set before and after: the bad one's first line is line 4.
    const std::string good = "GOOD\n" + line1 + "\n" + line2 + "\n";
    const test::ReadResult result = ReadText(good + c.set + good);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
    // Exactly one rejection, so the bad set neither spoils its neighbours nor is reported twice.
    EXPECT_EQ(result.rejections, (std::vector<Rejection>{{4, c.reason}})) << c.set;
    ASSERT_EQ(result.sets.size(), 2u) << c.set;
    EXPECT_EQ(
        result.sets[1].line,
        4 + static_cast<uint64_t>(std::count(c.set.begin(), c.set.end(), '\n')) + 0u);
  }
}

TEST(TwoLineReader, KeepsTheNameOfTheSetThatALineBelongsTo) {
  // A name line whose set lacks its line 2: the rejection names the name's
  // line, and the next set keeps its own name.
  const std::string text = "FIRST\n" + kIssLine1 + "\nSECOND\n" + kIssLine1 + "\n" +
                           kIssLine2 + "\n#\n" + kIssLine1 + "\n" + kIssLine1 + "\n" +
                           kIssLine2 + "\n";
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{1, "line 2 is missing"}, {7, "line 2 is missing"}}));
  ASSERT_EQ(result.sets.size(), 2u);
  EXPECT_EQ(result.sets[0].name, "SECOND");
  EXPECT_EQ(result.sets[0].line, 3u);
  // SECOND was dropped once its set was handed out, so it does not pass to this one.
  EXPECT_FALSE(result.sets[1].has_name);
  EXPECT_EQ(result.sets[1].line, 8u);
}

TEST(TwoLineReader, NamesTrimmedAndANameOfNothingIsNoName) {
  const test::ReadResult result =
      ReadText("  \t 0 SPACED  NAME \t\n" + kIssLine1 + "\n" + kIssLine2 + "\n" + "0 \n" +
               kIssLine1 + "\n" + kIssLine2 + "\n");
  ASSERT_EQ(result.sets.size(), 2u);
  // The ends are trimmed first, which brings the "0 " to the front; then the 0 goes and the rest
  // is trimmed again. The two blanks inside the name stay.
  EXPECT_EQ(result.sets[0].name, "SPACED  NAME");
  EXPECT_TRUE(result.sets[0].has_name);
  EXPECT_EQ(result.sets[1].name, "");
  // "0 " is trimmed to "0", which leaves an empty name once the 0 is removed. The set is still
  // accepted, only without a name.
  EXPECT_FALSE(result.sets[1].has_name);
}

}  // namespace
}  // namespace orbcull::elements
