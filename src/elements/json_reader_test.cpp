/*
 * Feeds whole JSON documents through ReadText and compares the sets, rejection reasons and line
 * numbers that come back. Bad input usually stands on its own line beside good objects, so that
 * one result shows both where the fault is placed and whether reading went on. A bad element or an
 * overlong string costs only its own set, while malformed text, an overlong number or too deep
 * nesting ends the reading and keeps the sets before it. Where the outcome is checked it stays
 * kRead, since bad text is not a failed read.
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

// Holds no line end, so that each copy fills one line of a test's text. Tests add a member by
// inserting at index 1, just after the brace, and one finds the mean motion by its "10,", so both
// must stay findable when this text changes.
const std::string kGoodObject =
    "{\"NORAD_CAT_ID\": 5, \"EPOCH\": \"2020-01-01T00:00:00\", \"MEAN_MOTION\": 10,"
    " \"ECCENTRICITY\": 0.1, \"INCLINATION\": 30, \"RA_OF_ASC_NODE\": 40,"
    " \"ARG_OF_PERICENTER\": 50, \"MEAN_ANOMALY\": 60}";

TEST(JsonReader, ReadsAnArrayOfObjectsWithNumbersAsNumbersOrStrings) {
  const std::string expected =
      test::Describe(std::vector<ElementSet>{test::OmmFirst(2), test::OmmSecond(16)});
  // One byte at a time splits every token between reads; 65536 is the full chunk that Fill asks
  // for.
  for (const size_t piece : {size_t{1}, size_t{13}, size_t{65536}}) {
    const test::ReadResult result = ReadText(test::kOmmJson, piece);
    EXPECT_EQ(result.report.format, Format::kOmmJson);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
    EXPECT_TRUE(result.rejections.empty());
    EXPECT_EQ(test::Describe(result.sets), expected) << piece;
  }
  // Only the LF is counted as a line end, so CR LF must leave the line numbers as they were.
  EXPECT_EQ(test::Describe(ReadText(test::WithCrLf(test::kOmmJson)).sets), expected);
}

TEST(JsonReader, ReadsOneObjectAlone) {
  const test::ReadResult result = ReadText("\n\n" + kGoodObject + "\n");
  EXPECT_TRUE(result.rejections.empty());
  ASSERT_EQ(result.sets.size(), 1u);
  // Two line ends come before the brace, and a set takes the count plus one when its object opens:
  // 3.
  EXPECT_EQ(result.sets[0].line, 3u);
  EXPECT_EQ(result.sets[0].catalog_number, 5u);
  EXPECT_EQ(ReadText("[]").sets.size(), 0u);
  EXPECT_EQ(ReadText("[]").report.outcome, ReadOutcome::kRead);
}

TEST(JsonReader, RejectsBadElementsAndKeysAndGoesOn) {
  const std::string text = "[\n" + kGoodObject + ",\n" +          // line 2
                           "42,\n" +                              // line 3
                           "[" + kGoodObject + "],\n" +           // line 4
                           "{\"NORAD_CAT_ID\": {\"x\": 1}},\n" +  // line 5
                           "{\"NORAD_CAT_ID\": true},\n" +        // line 6
                           "{\"NORAD_CAT_ID\": 5.5},\n" +         // line 7
                           "{\"NORAD_CAT_ID\": 1e3},\n" +         // line 8
                           "{\"NORAD_CAT_ID\": -2},\n" +          // line 9
                           "{\"NORAD_CAT_ID\": null},\n" +        // line 10
                           kGoodObject + "\n]\n";                 // line 11
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{3, "an element of the array is not an object"},
                                    {4, "an element of the array is not an object"},
                                    {5, "NORAD_CAT_ID is not a number"},
                                    {6, "NORAD_CAT_ID is not a number"},
                                    {7, "NORAD_CAT_ID is not a number"},
                                    {8, "NORAD_CAT_ID is not a number"},
                                    {9, "NORAD_CAT_ID is not 1 to 999,999,999"},
                                    {10, "NORAD_CAT_ID is missing"}}));
  ASSERT_EQ(result.sets.size(), 2u);
  EXPECT_EQ(result.sets[1].line, 11u);
}

TEST(JsonReader, StopsAtMalformedTextAndKeepsWhatCameBefore) {
  // Cut short inside the second object, as a broken download leaves it.
  const std::string cut =
      test::kOmmJson.substr(0, test::kOmmJson.find("\"MEAN_ANOMALY\": \"180"));
  const test::ReadResult result = ReadText(cut, 1);
  EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
  // A set is delivered at its closing brace, so the first is out before the text breaks off, and
  // the second never gets there.
  EXPECT_EQ(test::Describe(result.sets),
            test::Describe(std::vector<ElementSet>{test::OmmFirst(2)}));
  ASSERT_EQ(result.rejections.size(), 1u);
  EXPECT_EQ(result.rejections[0].line, 19u);
  EXPECT_EQ(
      result.rejections[0].reason,
      "JSON is malformed (syntax error while parsing object key - unexpected end of "
      "input; expected string literal); the rest of the file is not read");
  // Text after the top value.
  const test::ReadResult trailing = ReadText(kGoodObject + "\n{}");
  // The object was delivered before the parser looked for the end of the text and met the second
  // brace.
  EXPECT_EQ(trailing.sets.size(), 1u);
  ASSERT_EQ(trailing.rejections.size(), 1u);
  EXPECT_EQ(trailing.rejections[0].line, 2u);
}

TEST(JsonReader, ShowsOnlyAShortPrintableExcerptOfWhatItLastRead) {
  // The parser's message quotes the token it stopped in: the file's own
  // bytes, up to 64 KiB of them, a terminal's control sequence among them.
  for (const std::string& token :
       {"\"" + std::string(5000, 'A') + "\xC2\x9B" + "31m\xFF\"",
        std::string("tru\x1B]0;X\x07")}) {
    const test::ReadResult result = ReadText("[\n" + kGoodObject + ",\n" + token + "]");
    EXPECT_EQ(result.sets.size(), 1u);
    ASSERT_EQ(result.rejections.size(), 1u);
    const std::string& reason = result.rejections[0].reason;
    // The first token has over 5,000 bytes, of which the message may show 32 and three dots.
    EXPECT_LT(reason.size(), 300u) << reason;
    EXPECT_EQ(reason.find_first_not_of(
                  " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                  "abcdefghijklmnopqrstuvwxyz{|}~"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("; last read: '"), std::string::npos) << reason;
  }
  // A number too large for a double is quoted as well.
  const test::ReadResult overflow =
      ReadText("[\n" + kGoodObject + ",\n1" + std::string(5000, '0') + "]");
  // The 5,001 digits are below the token limit, so the parser gets them whole and fails on the
  // value. The excerpt keeps 32 bytes: the 1 and 31 zeros.
  EXPECT_EQ(overflow.rejections,
            (std::vector<Rejection>{{3, "JSON is malformed (number overflow parsing '1" +
                                            std::string(31, '0') +
                                            "...'); the rest of the file is not read"}}));
}

TEST(JsonReader, StopsAtValuesNestedTooDeep) {
  const std::string text = "[\n" + kGoodObject + ",\n" + std::string(5000, '[') +
                           std::string(5000, ']') + ",\n" + kGoodObject + "]\n";
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.sets.size(), 1u);
  EXPECT_EQ(
      result.rejections,
      (std::vector<Rejection>{
          {3, "an element of the array is not an object"},
          {3, "JSON nests deeper than 1,000 levels; the rest of the file is not read"}}));
}

TEST(JsonReader, RejectsASetWithAStringLongerThan64KiBAndGoesOn) {
  // The longest string held is taken whole; one byte more rejects its set,
  // and the sets after it are read, in any pieces.
  const std::string longest_name(65536, 'N');
  std::string named = kGoodObject;
  named.insert(1, "\"OBJECT_NAME\": \"" + longest_name + "\", ");
  const struct {
    std::string value;  // a string of more than 64 KiB, quotes included
    std::string key;
    std::string reason;
  } cases[] = {
      {"\"" + std::string(65537, 'N') + "\"", "OBJECT_NAME",
       "OBJECT_NAME is longer than 65,536 bytes"},
      {"\"" + std::string(70000, 'N') + "\\\"" + std::string(10, 'M') + "\"", "EPOCH",
       "EPOCH is longer than 65,536 bytes"},
      {"\"" + std::string(200001, '\\') + "\"" + std::string(10, 'M') + "\"",
       "OBJECT_NAME", "OBJECT_NAME is longer than 65,536 bytes"},
      {"\"" + std::string(65535, 'x') +
           [] {
             std::string text;
             // The 65,535 bytes before this put the limit between the two bytes of the first
             // character, so the cut waits one byte and falls before the u escape.
             for (int i = 0; i < 20000; ++i) text += "\xC3\xA9\\u00e9\\ud83d\\ude00";
             return text;
           }() +
           "\"",
       "OBJECT_NAME", "OBJECT_NAME is longer than 65,536 bytes"},
      // Escapes alone are cut too.
      {"\"" + std::string(200000, '\\') + "\"", "OBJECT_NAME",
       "OBJECT_NAME is longer than 65,536 bytes"},
      {"\"" +
           [] {
             std::string text;
             // Each escape has six bytes, so the limit falls inside the 10,923rd (10,922 * 6 =
             // 65,532), and the cut waits for its end at 65,538.
             for (int i = 0; i < 20000; ++i) text += "\\u0041";
             return text;
           }() +
           "\"",
       "OBJECT_NAME", "OBJECT_NAME is longer than 65,536 bytes"},
      {"\"" + std::string(300000, 'x') + "\"", "UNUSED_KEY",
       "a string is longer than 65,536 bytes"},
      {"{\"A\": [\"" + std::string(70000, 'x') + "\"]}", "USER_DEFINED",
       "a string is longer than 65,536 bytes"},
  };
  for (const auto& c : cases) {
    std::string bad = kGoodObject;
    // The overlong member comes first, so for EPOCH a good value follows under the same key; the
    // set must be rejected all the same.
    bad.insert(1, "\"" + c.key + "\": " + c.value + ", ");
    for (const size_t piece : {size_t{1}, size_t{1000}, size_t{65536}}) {
      const test::ReadResult result =
          ReadText("[\n" + named + ",\n" + bad + ",\n" + kGoodObject + "]", piece);
      EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
      EXPECT_EQ(result.rejections, (std::vector<Rejection>{{3, c.reason}}))
          << c.key << piece;
      ASSERT_EQ(result.sets.size(), 2u) << c.key << piece;
      EXPECT_EQ(result.sets[0].name, longest_name);
      EXPECT_EQ(result.sets[1].line, 4u);
    }
  }
  // A key is a string too.
  std::string long_key = kGoodObject;
  long_key.insert(1, "\"" + std::string(65537, 'K') + "\": 1, ");
  EXPECT_EQ(ReadText(long_key).rejections,
            (std::vector<Rejection>{{1, "a string is longer than 65,536 bytes"}}));
}

TEST(JsonReader, EndsTheTextAtANumberLongerThan64KiB) {
  // A number cannot be cut and stay one: the file ends there.
  std::string longest = kGoodObject;
  // "10." and 65,533 zeros make exactly 65,536 bytes, the longest number still read.
  longest.replace(longest.find("10,"), 2, "10." + std::string(65533, '0'));
  for (const std::string& number :
       {"1" + std::string(65536, '0'), "-" + std::string(70000, '1')}) {
    std::string bad = kGoodObject;
    bad.insert(1, "\"MEAN_MOTION\": " + number + ", ");
    const test::ReadResult result =
        ReadText("[\n" + longest + ",\n" + bad + ",\n" + kGoodObject + "]", 1000);
    ASSERT_EQ(result.sets.size(), 1u);
    EXPECT_EQ(result.sets[0].mean_motion, 10.0);
    // The text ends inside the number, and whatever error the parser then raises is replaced by
    // this one reason.
    EXPECT_EQ(
        result.rejections,
        (std::vector<Rejection>{{3,
                                 "JSON holds a number longer than 65,536 bytes; the "
                                 "rest of the file is not read"}}));
  }
}

}  // namespace
}  // namespace orbcull::elements
