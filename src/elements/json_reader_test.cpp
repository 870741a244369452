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

const std::string kGoodObject =
    "{\"NORAD_CAT_ID\": 5, \"EPOCH\": \"2020-01-01T00:00:00\", \"MEAN_MOTION\": 10,"
    " \"ECCENTRICITY\": 0.1, \"INCLINATION\": 30, \"RA_OF_ASC_NODE\": 40,"
    " \"ARG_OF_PERICENTER\": 50, \"MEAN_ANOMALY\": 60}";

TEST(JsonReader, ReadsAnArrayOfObjectsWithNumbersAsNumbersOrStrings) {
  const std::string expected =
      test::Describe(std::vector<ElementSet>{test::OmmFirst(2), test::OmmSecond(16)});
  for (const size_t piece : {size_t{1}, size_t{13}, size_t{65536}}) {
    const test::ReadResult result = ReadText(test::kOmmJson, piece);
    EXPECT_EQ(result.report.format, Format::kOmmJson);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
    EXPECT_TRUE(result.rejections.empty());
    EXPECT_EQ(test::Describe(result.sets), expected) << piece;
  }
  EXPECT_EQ(test::Describe(ReadText(test::WithCrLf(test::kOmmJson)).sets), expected);
}

TEST(JsonReader, ReadsOneObjectAlone) {
  const test::ReadResult result = ReadText("\n\n" + kGoodObject + "\n");
  EXPECT_TRUE(result.rejections.empty());
  ASSERT_EQ(result.sets.size(), 1u);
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
  EXPECT_EQ(trailing.sets.size(), 1u);
  ASSERT_EQ(trailing.rejections.size(), 1u);
  EXPECT_EQ(trailing.rejections[0].line, 2u);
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

TEST(JsonReader, EndsTheTextAtAStringOrNumberLongerThan64KiB) {
  // The longest string and number held are taken; one byte more ends the
  // file where it is, in any pieces.
  const std::string longest_name(65536, 'N');
  std::string named = kGoodObject;
  named.insert(1, "\"OBJECT_NAME\": \"" + longest_name + "\", ");
  std::string long_number = kGoodObject;
  long_number.replace(long_number.find("10,"), 2, "10." + std::string(65533, '0'));
  for (const size_t piece : {size_t{1000}, size_t{65536}}) {
    const test::ReadResult held =
        ReadText("[\n" + named + ",\n" + long_number + "\n]\n", piece);
    EXPECT_TRUE(held.rejections.empty()) << piece;
    ASSERT_EQ(held.sets.size(), 2u) << piece;
    EXPECT_EQ(held.sets[0].name, longest_name);
    EXPECT_EQ(held.sets[1].mean_motion, 10.0);
  }
  const struct {
    std::string value;
    std::string key;
  } cases[] = {
      {"\"" + std::string(65537, 'N') + "\"", "OBJECT_NAME"},
      {"\"" + std::string(100000, '\\') + "\"", "OBJECT_NAME"},
      {"\"" + std::string(200000, 'x') + "\"", "UNUSED_KEY"},
      {"1" + std::string(65536, '0'), "MEAN_MOTION"},
      {"-" + std::string(70000, '1'), "REV_AT_EPOCH"},
  };
  for (const auto& c : cases) {
    std::string bad = kGoodObject;
    bad.insert(1, "\"" + c.key + "\": " + c.value + ", ");
    for (const size_t piece : {size_t{1000}, size_t{65536}}) {
      const test::ReadResult result =
          ReadText("[\n" + kGoodObject + ",\n" + bad + ",\n" + kGoodObject + "]", piece);
      EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
      EXPECT_EQ(result.sets.size(), 1u) << c.key << piece;
      EXPECT_EQ(result.rejections,
                (std::vector<Rejection>{
                    {3,
                     "JSON holds a string or number longer than 65,536 bytes; the rest "
                     "of the file is not read"}}))
          << c.key << piece;
    }
  }
  // A key is a string too.
  const test::ReadResult key = ReadText("{\"" + std::string(65537, 'K') + "\": 1}");
  EXPECT_EQ(key.rejections.size(), 1u);
}

}  // namespace
}  // namespace orbcull::elements
