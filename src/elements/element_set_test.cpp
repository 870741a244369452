/*
 * Checks that an input's format is told correctly from its first bytes, and that the sets,
 * rejections and outcome do not depend on how the bytes arrive. The detection is called directly
 * with a text and the at_end flag. The whole reading runs through the ReadText and ReadFrom
 * helpers, which can serve a text in small pieces or fail after a given number of bytes. Expected
 * sets often come from reading the same fixture whole, so these tests compare two readings rather
 * than spell out every field. The last two tests share one table of formats, which holds XML only
 * where the build reads it.
 */
#include "elements/detection.h"
#include "elements/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/element_fixtures.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

using test::ReadText;

TEST(DetectFormat, FindsEachFormatFromItsFirstBytes) {
  const struct {
    // A std::string with an explicit length where needed: the UTF-16 cases hold zero bytes, which
    // would end a plain C string.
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
      // Found as XML; its parser then judges what the first element is
      // (ReadElementSets.LetsTheXmlParserJudgeTheDocument).
      {"<?xml version=\"1.0\"?><html></html>", Format::kOmmXml},
      {"\x89PNG\r\n\x1a\n", Format::kUnknown},
      {"CCSDS_OEM_VERS = 2.0\n", Format::kUnknown},
      // The shape of the lines decides: a line 1 followed by a line 2 makes
      // two-line sets, whatever their name lines look like or the first
      // set's damage.
      {"[+] ISS (ZARYA)\n" + test::kIssLine1 + "\n" + test::kIssLine2, Format::kTwoLine},
      {"{ISS}\n" + test::kIssLine1 + "\n" + test::kIssLine2, Format::kTwoLine},
      {"<ISS>\n" + test::kIssLine1 + "\n" + test::kIssLine2, Format::kTwoLine},
      {"ISS, NORAD_CAT_ID 25544\n" + test::kIssLine1 + "\n" + test::kIssLine2,
       Format::kTwoLine},
      {"CCSDS_OMM_VERS ISS\n" + test::kIssLine1 + "\n" + test::kIssLine2,
       Format::kTwoLine},
      {"ISS\n1 25544U short\n" + test::kIssLine2 + "\n", Format::kTwoLine},
      {"ISS\n" + test::kIssLine1 + "\n" + "2 25544 short\n", Format::kTwoLine},
      {test::kIssLine1 + "\n" + test::kIssLine1 + "\n" + test::kIssLine2,
       Format::kTwoLine},
      {"FIRST\n" + test::kIssLine1 + "\nSECOND\n" + test::kIssLine1 + "\n" +
           test::kIssLine2,
       Format::kTwoLine},
      // XML by its first bytes, UTF-16 too; the parser judges the rest.
      {"<!DOCTYPE ndm [<!ENTITY x \"]>\">]>\n<ndm>", Format::kOmmXml},
      {std::string("\xFF\xFE<\0n\0d\0m\0>\0", 10), Format::kOmmXml},
      {std::string("\xFE\xFF\0<\0n\0d\0m\0>", 10), Format::kOmmXml},
      {std::string("<\0n\0d\0m\0>\0", 8), Format::kOmmXml},
      {std::string("\0<\0n\0d\0m\0>", 8), Format::kOmmXml},
  };
  for (const auto& c : cases) {
    // With at_end true there is nothing left to wait for, so an undecided answer fails here too:
    // an empty optional equals no format.
    EXPECT_EQ(DetectFormat(c.text, true), c.format) << c.text;
    // Every piece of the text that is not the whole either tells the same
    // or asks for more.
    for (size_t length = 0; length < c.text.size(); ++length) {
      // The temporary substring lives until the end of this statement, long enough for the view
      // taken of it; the result is a value and keeps no reference to it.
      const std::optional<Format> found = DetectFormat(c.text.substr(0, length), false);
      // No answer is accepted for any prefix, a wrong one for none. "{ISS}" alone could pass for
      // JSON, yet the whole text is two-line sets, so the detection has to hold back until the
      // following lines settle it.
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
  // XML is left out of these checks because its answer differs between builds.
  EXPECT_FALSE(CanRead(Format::kUnknown));
  EXPECT_TRUE(CanRead(Format::kTwoLine));
}

TEST(ReadElementSets, DeliversNothingFromAnInputOfNoKnownFormat) {
  for (const std::string text : {"", "just text\n", "garbage,1,2\n3,4,5\n"}) {
    const test::ReadResult result = ReadText(text);
    EXPECT_EQ(result.report.format, Format::kUnknown);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kUnknownFormat);
    EXPECT_TRUE(result.sets.empty());
    // An unknown format is told by the outcome alone; its lines are not reported as bad sets.
    EXPECT_TRUE(result.rejections.empty());
  }
}

TEST(ReadElementSets, SkipsAByteOrderMarkAndKeepsTheLineNumbers) {
  const test::ReadResult plain = ReadText(test::kTwoLineSets);
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{65536}}) {
    const test::ReadResult marked = ReadText("\xEF\xBB\xBF" + test::kTwoLineSets, piece);
    EXPECT_EQ(marked.report.format, Format::kTwoLine);
    EXPECT_EQ(test::Describe(marked.sets), test::Describe(plain.sets));
  }
  // A mark alone, or before nothing known, is no format.
  EXPECT_EQ(ReadText("\xEF\xBB\xBF").report.outcome, ReadOutcome::kUnknownFormat);
}

TEST(ReadElementSets, ReportsAnInputThatCannotBeReadBeforeItsFormatShows) {
  // One byte at a time, failing after ten. A failure also ends the detection, but must not pass
  // for a normal end: with the format still unknown the outcome is kReadFailed, not
  // kUnknownFormat.
  const test::ReadResult result =
      test::ReadFrom(test::BytesOf(test::kTwoLineSets, 1, 10));
  EXPECT_EQ(result.report.outcome, ReadOutcome::kReadFailed);
  EXPECT_TRUE(result.sets.empty());
  EXPECT_TRUE(result.rejections.empty());
}

TEST(ReadElementSets, NamesNoFormatThatOnlyTheCutOfAFailedInputTold) {
  // Cut inside the name line, "[+] ISS" would look like JSON, and before a
  // line 2 the name and line 1 like a set cut short: neither is named, so
  // that a caller that cut the input reads more of it before it judges.
  const std::string text =
      "[+] ISS (ZARYA)\n" + test::kIssLine1 + "\n" + test::kIssLine2 + "\n";
  for (const size_t cut : {size_t{5}, text.find("2 25544")}) {
    const test::ReadResult result = test::ReadFrom(test::BytesOf(text, 1000, cut));
    EXPECT_EQ(result.report.format, Format::kUnknown) << cut;
    EXPECT_EQ(result.report.outcome, ReadOutcome::kReadFailed) << cut;
  }
  // The same text uncut is named, so it is the cut and not the odd name line that withholds the
  // format above.
  EXPECT_EQ(ReadText(text).report.format, Format::kTwoLine);
}

TEST(ReadElementSets, GivesUpOnAStartOfNothingButComments) {
  std::string text;
  // 2 MiB, twice the limit of 1,048,576 bytes. The limit is tested between fills, so the pending
  // text can pass it by what one fill adds; the margin keeps the sets below out of reach.
  while (text.size() <= (2u << 20))
    text += "# a comment line that never ends the start\n";
  // Good sets at the end show that the reader gave up, and did not merely find nothing.
  text += test::kIssLine1 + "\n" + test::kIssLine2 + "\n";
  EXPECT_EQ(ReadText(text).report.outcome, ReadOutcome::kUnknownFormat);
}

// What every reader does alike, on each format's fixture.
TEST(DetectFormat, LooksNoFurtherThanALineTooLongForATwoLineSet) {
  // A JSON or CSV file of one long line is found without waiting for its
  // end: no name line or line 1 is that long.
  const std::string json = "[{\"OBJECT_NAME\": \"" + std::string(kMaxLineLength, 'x');
  // The opening is 18 bytes, so this unfinished line is 18 longer than kMaxLineLength and can no
  // longer be a name line.
  EXPECT_EQ(DetectFormat(json, false), Format::kOmmJson);
  // Ten bytes under the limit the line could still turn out to be a name such as "[+] ISS
  // (ZARYA)", so the answer has to wait.
  EXPECT_EQ(DetectFormat(json.substr(0, kMaxLineLength - 10), false), std::nullopt);
  const std::string csv = "NORAD_CAT_ID,EPOCH," + std::string(kMaxLineLength, 'x');
  EXPECT_EQ(DetectFormat(csv, false), Format::kOmmCsv);
}

// Text as UTF-16, little- or big-endian, with its byte-order mark.
std::string Utf16(std::string_view ascii, bool little_endian) {
  std::string text = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) {
    // The braces make a string of exactly these two characters; parentheses would mean a count and
    // a fill character. For '<' this gives 3C 00 little-endian and 00 3C big-endian.
    text += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return text;
}

TEST(ReadElementSets, LetsTheXmlParserJudgeTheDocument) {
  if (!CanRead(Format::kOmmXml)) GTEST_SKIP() << "this build reads no XML";
  const std::vector<ElementSet> expected = ReadText(test::kOmmXml).sets;
  ASSERT_EQ(expected.size(), 2u);
  const std::string body = test::kOmmXml.substr(test::kOmmXml.find("<ndm"));
  // The line on which the root element stands in the fixture: the newlines before it, plus one.
  const size_t body_line =
      1 +
      static_cast<size_t>(std::count(
          test::kOmmXml.begin(),
          test::kOmmXml.begin() + static_cast<std::ptrdiff_t>(test::kOmmXml.find("<ndm")),
          '\n'));
  // A document type whose literals and comments hold `]` and `>`.
  const std::string doctype =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [\n<!-- ] > -->\n"
      "<!ENTITY a \"]>\">\n<!ENTITY b ']]>'>\n]>\n";
  const test::ReadResult declared = ReadText(doctype + body);
  EXPECT_EQ(declared.report.format, Format::kOmmXml);
  EXPECT_TRUE(declared.rejections.empty());
  ASSERT_EQ(declared.sets.size(), 2u);
  EXPECT_EQ(declared.sets[0].line, expected[0].line - body_line + 7);
  EXPECT_EQ(declared.sets[1].name, expected[1].name);
  // UTF-16 either way round.
  for (const bool little_endian : {true, false}) {
    // This declaration names no encoding, so the byte-order mark has to tell it.
    const std::string ascii = "<?xml version=\"1.0\"?>\n" + body;
    const test::ReadResult wide = ReadText(Utf16(ascii, little_endian));
    EXPECT_EQ(wide.report.format, Format::kOmmXml) << little_endian;
    EXPECT_TRUE(wide.rejections.empty()) << little_endian;
    // Compared with the same text in ASCII, not with the fixture, because the shorter prologue can
    // move the sets to other lines.
    EXPECT_EQ(test::Describe(wide.sets), test::Describe(ReadText(ascii).sets))
        << little_endian;
    ASSERT_EQ(wide.sets.size(), 2u) << little_endian;
    EXPECT_EQ(wide.sets[1].name, expected[1].name) << little_endian;
  }
  // Another first element, or no XML up to one: of no known format, and
  // nothing read or rejected.
  for (const std::string& text :
       {std::string("<?xml version=\"1.0\"?><html><omm/></html>"), std::string("<<<>>>"),
        std::string("<!-- only a comment -->\n"), "<oem>" + body + "</oem>"}) {
    // The detection calls these XML; the format goes back to unknown once the parser reports no
    // OMM root. The last text holds good sets, but inside another root element, so they must not
    // be delivered.
    const test::ReadResult other = ReadText(text);
    EXPECT_EQ(other.report.format, Format::kUnknown) << text;
    EXPECT_EQ(other.report.outcome, ReadOutcome::kUnknownFormat) << text;
    EXPECT_TRUE(other.sets.empty() && other.rejections.empty()) << text;
  }
}

TEST(ReadElementSets, ADamagedFirstSetIsOneRejectionLikeAnyOther) {
  const std::string good = "GOOD\n" + test::kIssLine1 + "\n" + test::kIssLine2 + "\n";
  const struct {
    std::string first;  // the lines of the first set
    std::string reason;
  } cases[] = {
      {"ISS\n1 25544U short\n" + test::kIssLine2 + "\n",
       "line 1 is shorter than 69 columns"},
      {"ISS\n" + test::kIssLine1 + "\n2 25544\n", "line 2 is shorter than 69 columns"},
      {"[+] ISS\n" + test::kIssLine1.substr(0, 68) + "1\n" + test::kIssLine2 + "\n",
       "checksum of line 1 fails"},
      {"ISS\n" + test::kIssLine1 + "\n", "line 2 is missing"},
  };
  for (const auto& c : cases) {
    const test::ReadResult result = ReadText(c.first + good);
    EXPECT_EQ(result.report.format, Format::kTwoLine) << c.first;
    EXPECT_EQ(result.rejections, (std::vector<test::Rejection>{{1, c.reason}}))
        << c.first;
    ASSERT_EQ(result.sets.size(), 1u) << c.first;
    EXPECT_EQ(result.sets[0].name, "GOOD");
  }
}

struct FormatCase {
  const char* name;
  // Points at the fixture, not a copy, so the fixture has to outlive the case.
  const std::string* text;
  // Looked up by its first occurrence, so it must not also appear earlier in the fixture.
  std::string fail_before;  // the read fails just before this text
  size_t sets_before;       // the sets wholly read before it
};

std::vector<FormatCase> FormatCases() {
  // Each failure falls after the first set and before the second is complete, so there is always
  // one set to keep and one half-read set to drop.
  std::vector<FormatCase> cases = {
      {"two-line", &test::kTwoLineSets, "125.4321 15.20123456", 1},
      {"CSV", &test::kOmmCsv, "1.00271,0,0.05", 1},
      {"CSV reordered", &test::kOmmCsvReordered, "\"0.05\"", 1},
      {"JSON", &test::kOmmJson, "\"ARG_OF_PERICENTER\": \"0\"", 1},
      {"KVN", &test::kOmmKvn, "NORAD_CAT_ID = 123456789", 1},
  };
  if (CanRead(Format::kOmmXml))
    cases.push_back({"XML", &test::kOmmXml, "<MEAN_ANOMALY>180", 1});
  return cases;
}

TEST(ReadElementSets, GivesTheSameFromPiecesOfOneByteAsFromTheWhole) {
  for (const FormatCase& c : FormatCases()) {
    const test::ReadResult whole = ReadText(*c.text);
    EXPECT_EQ(whole.report.outcome, ReadOutcome::kRead) << c.name;
    // The std::string makes this compare the characters; two plain C strings would compare their
    // addresses.
    EXPECT_EQ(whole.sets.size(), c.name == std::string("two-line") ? 3u : 2u) << c.name;
    // One-byte pieces split every line end, number and keyword; two and three move the splits to
    // other places.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}}) {
      const test::ReadResult pieces = ReadText(*c.text, piece);
      EXPECT_EQ(pieces.report.format, whole.report.format) << c.name;
      EXPECT_EQ(test::Describe(pieces.sets), test::Describe(whole.sets))
          << c.name << piece;
      EXPECT_EQ(pieces.rejections, whole.rejections) << c.name << piece;
    }
  }
}

TEST(ReadElementSets, StopsWhereTheInputFailsAndKeepsTheSetsBefore) {
  for (const FormatCase& c : FormatCases()) {
    const std::vector<ElementSet> all = ReadText(*c.text).sets;
    const std::vector<ElementSet> before(all.begin(), all.begin() + c.sets_before);
    const size_t fail_after = c.text->find(c.fail_before);
    // Without this stop, a fixture that lost the text would give npos as the failure point, and
    // the read would never fail.
    ASSERT_NE(fail_after, std::string::npos) << c.name;
    for (const size_t piece : {size_t{1}, size_t{100}, size_t{65536}}) {
      const test::ReadResult result =
          test::ReadFrom(test::BytesOf(*c.text, piece, fail_after));
      EXPECT_EQ(result.report.outcome, ReadOutcome::kReadFailed) << c.name << piece;
      EXPECT_EQ(test::Describe(result.sets), test::Describe(before)) << c.name << piece;
      EXPECT_TRUE(result.rejections.empty()) << c.name << piece;
    }
  }
}

}  // namespace
}  // namespace orbcull::elements
