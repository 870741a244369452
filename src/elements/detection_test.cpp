/*
 * Checks format detection twice over: DetectFormat directly on whole texts and on every shorter
 * prefix, then ReadElementSets on inputs where finding the format is the hard part. Those are
 * inputs of no format, with a byte-order mark, failing early, or with an overlong run of comments.
 * The prefix check matters because the reader calls DetectFormat again and again on a growing
 * buffer and acts on the first answer it gets.
 */
#include "elements/detection.h"

#include <gtest/gtest.h>

#include <string>

#include "support/element_fixtures.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

using test::ReadText;

TEST(DetectFormat, FindsEachFormatFromItsFirstBytes) {
  const struct {
    std::string text;
    Format format;
  } cases[] = {
      {test::kTwoLineSets, Format::kTwoLine},
      {test::kIssLine1 + "\n" + test::kIssLine2 + "\n", Format::kTwoLine},
      {"0 NAME\n" + test::kIssLine1 + "\n" + test::kIssLine2, Format::kTwoLine},
      {"\n\n# a comment\n  \n" + test::kIssLine1 + "\r\n" + test::kIssLine2,
       Format::kTwoLine},
      {test::kOmmCsv, Format::kOmmCsv},
      {test::kOmmCsvReordered, Format::kOmmCsv},
      {"# comment\nNORAD_CAT_ID,EPOCH\n", Format::kOmmCsv},
      {test::kOmmXml, Format::kOmmXml},
      {"<omm><header/></omm>", Format::kOmmXml},
      {"<!DOCTYPE ndm [\n<!ENTITY a \"x\">\n]>\n<ndm>", Format::kOmmXml},
      {"\n <!-- a comment -->\n<!DOCTYPE ndm>\n<x:ndm xmlns:x=\"u\">", Format::kOmmXml},
      {test::kOmmJson, Format::kOmmJson},
      {" \n{\"NORAD_CAT_ID\": 5}", Format::kOmmJson},
      {test::kOmmKvn, Format::kOmmKvn},
      {"\n  CCSDS_OMM_VERS = 3.0\n", Format::kOmmKvn},
      // Nothing of any format.
      {"", Format::kUnknown},
      {"\n  \n# only comments\n", Format::kUnknown},
      {"hello\nworld\n", Format::kUnknown},
      {"a,b,c\n1,2,3\n", Format::kUnknown},
      {test::kIssLine1 + "\n" + "3 not line 2\n", Format::kUnknown},
      {"NAME\n1 25544U short\n", Format::kUnknown},
      {"<?xml version=\"1.0\"?><html></html>", Format::kUnknown},
      {"\x89PNG\r\n\x1a\n", Format::kUnknown},
      {"CCSDS_OEM_VERS = 2.0\n", Format::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectFormat(c.text, true), c.format) << c.text;
    // Every piece of the text that is not the whole either tells the same
    // or asks for more.
    for (size_t length = 0; length < c.text.size(); ++length) {
      // The substring is a temporary, but the result is a plain enum value and keeps no view into
      // it.
      const std::optional<Format> found = DetectFormat(c.text.substr(0, length), false);
      // No answer is acceptable at any length; only a wrong one fails. "# comment" and a CSV
      // header, for instance, stay undecided until the header's own line end arrives.
      if (found) {
        EXPECT_EQ(*found, c.format) << length << ": " << c.text;
      }
    }
  }
}

TEST(ReadElementSets, NamesTheFormatItFound) {
  EXPECT_EQ(FormatName(Format::kTwoLine), "TLE");
  EXPECT_EQ(FormatName(Format::kOmmCsv), "OMM CSV");
  EXPECT_EQ(FormatName(Format::kOmmXml), "OMM XML");
  EXPECT_EQ(FormatName(Format::kOmmJson), "OMM JSON");
  EXPECT_EQ(FormatName(Format::kOmmKvn), "OMM KVN");
  EXPECT_EQ(FormatName(Format::kUnknown), "unknown");
  // Only formats whose answer is the same in every build are asked about; XML depends on the
  // build.
  EXPECT_FALSE(CanRead(Format::kUnknown));
  EXPECT_TRUE(CanRead(Format::kTwoLine));
}

TEST(ReadElementSets, DeliversNothingFromAnInputOfNoKnownFormat) {
  // The last text looks like CSV, but none of its fields is an OMM key. It must end as an unknown
  // format, not as rows rejected one by one.
  for (const std::string text : {"", "just text\n", "garbage,1,2\n3,4,5\n"}) {
    const test::ReadResult result = ReadText(text);
    EXPECT_EQ(result.report.format, Format::kUnknown);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kUnknownFormat);
    EXPECT_TRUE(result.sets.empty());
    EXPECT_TRUE(result.rejections.empty());
  }
}

TEST(ReadElementSets, SkipsAByteOrderMarkAndKeepsTheLineNumbers) {
  const test::ReadResult plain = ReadText(test::kTwoLineSets);
  // Pieces of 1 and 2 bytes split the three-byte mark, so it is recognized only if the reader
  // gathers all three bytes before it looks.
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{65536}}) {
    const test::ReadResult marked = ReadText("\xEF\xBB\xBF" + test::kTwoLineSets, piece);
    EXPECT_EQ(marked.report.format, Format::kTwoLine);
    EXPECT_EQ(test::Describe(marked.sets), test::Describe(plain.sets));
  }
  // A mark alone, or before nothing known, is no format.
  EXPECT_EQ(ReadText("\xEF\xBB\xBF").report.outcome, ReadOutcome::kUnknownFormat);
}

TEST(ReadElementSets, ReportsAnInputThatCannotBeReadBeforeItsFormatShows) {
  // The read fails after 10 bytes, before two lines are complete, so no format is settled and no
  // reader ever runs.
  const test::ReadResult result =
      test::ReadFrom(test::BytesOf(test::kTwoLineSets, 1, 10));
  EXPECT_EQ(result.report.outcome, ReadOutcome::kReadFailed);
  EXPECT_TRUE(result.sets.empty());
  EXPECT_TRUE(result.rejections.empty());
}

TEST(ReadElementSets, GivesUpOnAStartOfNothingButComments) {
  std::string text;
  // Twice the 1 << 20 bytes that detection may spend, so the valid set added below lies far past
  // the point of giving up.
  while (text.size() <= (2u << 20))
    text += "# a comment line that never ends the start\n";
  text += test::kIssLine1 + "\n" + test::kIssLine2 + "\n";
  EXPECT_EQ(ReadText(text).report.outcome, ReadOutcome::kUnknownFormat);
}

}  // namespace
}  // namespace orbcull::elements
