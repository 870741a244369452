/*
 * Reads CSV texts from format detection through to delivered sets, and compares the sets, the
 * rejections and the report with what is expected. Line numbers matter throughout: a set or
 * rejection carries the first line of its row, counted from 1 with the header, comments and blank
 * lines included. A bad row costs only itself, whereas a header too long to keep ends the reading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/element_set.h"
#include "support/element_fixtures.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

using test::ReadText;
using test::Rejection;

// Both fixture sets in file order; only the lines they were read from vary with the caller.
std::string Expected(uint64_t first_line, uint64_t second_line) {
  return test::Describe({test::OmmFirst(first_line), test::OmmSecond(second_line)});
}

TEST(CsvReader, ReadsTheColumnsTheHeaderNamesInAnyOrder) {
  // The piece size must not show in the result, even at 1, where a pair such as a doubled quote or
  // CR LF cannot arrive together.
  for (const size_t piece : {size_t{1}, size_t{5}, size_t{65536}}) {
    test::ReadResult result = ReadText(test::kOmmCsv, piece);
    EXPECT_EQ(result.report.format, Format::kOmmCsv);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
    EXPECT_TRUE(result.rejections.empty());
    EXPECT_EQ(test::Describe(result.sets), Expected(2, 3)) << piece;

    // The header decides which key each column holds, so moving the columns must give the very
    // same sets.
    result = ReadText(test::kOmmCsvReordered, piece);
    EXPECT_EQ(result.report.format, Format::kOmmCsv);
    EXPECT_TRUE(result.rejections.empty());
    EXPECT_EQ(test::Describe(result.sets), Expected(2, 3)) << piece;
  }
  // The reader drops the CR before an unquoted line end; left in, it would become part of the last
  // field and of the last column's name.
  EXPECT_EQ(test::Describe(ReadText(test::WithCrLf(test::kOmmCsv)).sets), Expected(2, 3));
}

TEST(CsvReader, TakesQuotedLineEndsAndSkipsBlankRowsAndLeadingComments) {
  const std::string text =
      "# from a catalog, \"quoted\"\n\n"
      "NORAD_CAT_ID,OBJECT_NAME,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_"
      "NODE,"
      "ARG_OF_PERICENTER,MEAN_ANOMALY\r\n"
      "\r\n"
      "5,\"TWO\r\nLINES, \"\"QUOTED\"\"\",2020-01-01T00:00:00,10,0.1,30,40,50,60\r\n"
      "6,PLAIN,2020-01-01T00:00:00,10,0.1,30,40,50,60\r\n";
  const test::ReadResult result = ReadText(text, 3);
  EXPECT_TRUE(result.rejections.empty());
  ASSERT_EQ(result.sets.size(), 2u);
  // Inside quotes CR LF becomes a single LF, a doubled quote becomes one, and the comma does not
  // split the field.
  EXPECT_EQ(result.sets[0].name, "TWO\nLINES, \"QUOTED\"");
  EXPECT_EQ(result.sets[0].line, 5u);
  EXPECT_EQ(result.sets[1].name, "PLAIN");
  EXPECT_EQ(result.sets[1].line, 7u);
}

TEST(CsvReader, RejectsBadRowsWithTheirFirstLineAndGoesOn) {
  const std::string header =
      "NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
      "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY\n";
  const std::string good = "5,2020-01-01T00:00:00,10,0.1,30,40,50,60\n";
  const std::string text =
      header + good + "6,2020-01-01T00:00:00,10,0.1,30,40,50\n" +  // line 3
      "7,2020-01-01T00:00:00,10,1.5,30,40,50,60\n" +               // line 4
      "8,2020-01-01T00:00:00,10,0.1,30,40,50,60,extra\n" +         // line 5
      ",2020-01-01T00:00:00,10,0.1,30,40,50,60\n" +                // line 6
      "9,2020-02-30T00:00:00,10,0.1,30,40,50,60\n" + good +        // line 7
      "10,\"" + std::string(70000, 'x') + "\",1,1,1,1,1,1\n" +     // line 9
      good + "11,\"open\n" + good;                                 // line 11
  const test::ReadResult result = ReadText(text);
  // Rejected rows do not make the read fail; only failing input does.
  EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{3, "row has 7 fields, the header 8"},
                                    {4, "ECCENTRICITY is not at least 0 and below 1"},
                                    {5, "row has 9 fields, the header 8"},
                                    {6, "NORAD_CAT_ID is missing"},
                                    {7, "EPOCH names no real date and time"},
                                    {9, "row is longer than 65,536 bytes"},
                                    {11, "a quoted field is not closed"}}));
  ASSERT_EQ(result.sets.size(), 3u);
  EXPECT_EQ(result.sets[2].line, 10u);
}

// Such a header is still recognized as CSV, since one known key among two or more fields is
// enough. Each row is then rejected once, for one missing key, although others are missing too.
TEST(CsvReader, AHeaderWithoutANeededColumnRejectsEveryRow) {
  const test::ReadResult result =
      ReadText("NORAD_CAT_ID,EPOCH\n5,2020-01-01T00:00:00\n6,2020-01-01T00:00:00\n");
  EXPECT_EQ(result.report.format, Format::kOmmCsv);
  EXPECT_EQ(result.rejections, (std::vector<Rejection>{{2, "MEAN_MOTION is missing"},
                                                       {3, "MEAN_MOTION is missing"}}));
  // A header given twice names its key twice.
  EXPECT_EQ(ReadText("NORAD_CAT_ID,NORAD_CAT_ID\n5,5\n").rejections,
            (std::vector<Rejection>{{2, "NORAD_CAT_ID is given twice"}}));
}

TEST(CsvReader, BoundsARowByItsSeparatorsToo) {
  const std::string header =
      "NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
      "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY\n";
  const std::string good = "5,2020-01-01T00:00:00,10,0.1,30,40,50,60\n";
  // A row of nothing but commas is too long once its commas are; so is a
  // row of empty quoted fields.
  std::string empty_quoted;
  // Quotes do not count towards the length, but each comma does: 70,000 commas pass the limit of
  // 65,536 although every field is empty.
  for (int i = 0; i < 70000; ++i) empty_quoted += "\"\",";
  const test::ReadResult result = ReadText(header + good + std::string(1 << 20, ',') +
                                           "\n" + good + empty_quoted + "\n" + good);
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{3, "row is longer than 65,536 bytes"},
                                    {5, "row is longer than 65,536 bytes"}}));
  EXPECT_EQ(result.sets.size(), 3u);
  // A header too long to keep ends the file: no row could be matched to it.
  const test::ReadResult long_header =
      ReadText("NORAD_CAT_ID,EPOCH," + std::string(70000, ',') + "\n" + good);
  // Detection looks only at the first 65,536 bytes of the line, and the known keys at its start
  // are enough to name the format.
  EXPECT_EQ(long_header.report.format, Format::kOmmCsv);
  EXPECT_TRUE(long_header.sets.empty());
  EXPECT_EQ(
      long_header.rejections,
      (std::vector<Rejection>{{1,
                               "header row is longer than 65,536 bytes; the rest of "
                               "the file is not read"}}));
}

}  // namespace
}  // namespace orbcull::elements
