/*
 * Feeds OMM documents in XML to the reader and compares the sets it gives, the rejections with
 * their lines, and the format and outcome reported. Two kinds of fault are told apart: one in a
 * set's fields costs that set alone, while one in the XML itself (malformed, nested too deep, a
 * token too long) ends the document and keeps the sets already delivered. Several tests therefore
 * put good sets around the fault and count what survives. Some repeat the reading with other piece
 * sizes, which must not change the result.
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

// Holds no line break, so a copy stays on one line and its reported line is easy to count. Tests
// below alter copies by searching for parts such as `<EPOCH>`, `>GOOD<` and `>10<`; if one were
// changed here, find would give npos and replace would throw.
const std::string kGoodOmm =
    "<omm><body><segment><metadata><OBJECT_NAME>GOOD</OBJECT_NAME></metadata><data>"
    "<meanElements><EPOCH>2020-01-01T00:00:00</EPOCH><MEAN_MOTION>10</MEAN_MOTION>"
    "<ECCENTRICITY>0.1</ECCENTRICITY><INCLINATION>30</INCLINATION>"
    "<RA_OF_ASC_NODE>40</RA_OF_ASC_NODE><ARG_OF_PERICENTER>50</ARG_OF_PERICENTER>"
    "<MEAN_ANOMALY>60</MEAN_ANOMALY></meanElements>"
    "<tleParameters><NORAD_CAT_ID>5</NORAD_CAT_ID></tleParameters>"
    "</data></segment></body></omm>";

TEST(XmlReader, ReadsEachOmmOfAnNdm) {
  EXPECT_TRUE(CanRead(Format::kOmmXml));
  const std::string expected =
      test::Describe(std::vector<ElementSet>{test::OmmFirst(3), test::OmmSecond(39)});
  // Pieces of one byte split every token at every place, so state that must survive between two
  // calls of the parser is put to use.
  for (const size_t piece : {size_t{1}, size_t{11}, size_t{65536}}) {
    const test::ReadResult result = ReadText(test::kOmmXml, piece);
    EXPECT_EQ(result.report.format, Format::kOmmXml);
    EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
    EXPECT_TRUE(result.rejections.empty());
    EXPECT_EQ(test::Describe(result.sets), expected) << piece;
  }
  EXPECT_EQ(test::Describe(ReadText(test::WithCrLf(test::kOmmXml)).sets), expected);
}

TEST(XmlReader, ReadsAnOmmAloneWithPrefixesAndTakesOnlyItsSections) {
  // Leading blank lines, a namespace prefix, and keys outside the three
  // sections (the header's, a user's) that count for nothing.
  const std::string text =
      "\n\n<?xml version=\"1.0\"?>\n"
      "<n:omm xmlns:n=\"urn:test\"><n:header><NORAD_CAT_ID>1</NORAD_CAT_ID></n:header>\n"
      "<n:body><n:segment><n:metadata><n:OBJECT_NAME> PREFIXED </n:OBJECT_NAME>"
      "</n:metadata><n:data><n:meanElements><n:EPOCH>2020-01-01T00:00:00Z</n:EPOCH>"
      "<n:MEAN_MOTION>10</n:MEAN_MOTION><n:ECCENTRICITY>0.1</n:ECCENTRICITY>"
      "<n:INCLINATION>30</n:INCLINATION><n:RA_OF_ASC_NODE>40</n:RA_OF_ASC_NODE>"
      "<n:ARG_OF_PERICENTER>50</n:ARG_OF_PERICENTER><n:MEAN_ANOMALY>60</n:MEAN_ANOMALY>"
      "</n:meanElements><n:tleParameters><n:NORAD_CAT_ID>7</n:NORAD_CAT_ID>"
      "</n:tleParameters><userDefinedParameters><REV_AT_EPOCH>9</REV_AT_EPOCH>"
      "</userDefinedParameters></n:data></n:segment></n:body></n:omm>\n";
  const test::ReadResult result = ReadText(text);
  EXPECT_TRUE(result.rejections.empty());
  ASSERT_EQ(result.sets.size(), 1u);
  EXPECT_EQ(result.sets[0].line, 4u);
  EXPECT_EQ(result.sets[0].name, "PREFIXED");
  // The header's number 1 is not in a section, so it neither wins over 7 nor makes the key count
  // as given twice. REV_AT_EPOCH is passed over likewise, which leaves the revolution number 0.
  EXPECT_EQ(result.sets[0].catalog_number, 7u);
  EXPECT_EQ(result.sets[0].revolution_number, 0);
}

TEST(XmlReader, RejectsABadOmmAndGoesOn) {
  std::string bad = kGoodOmm;
  bad.replace(bad.find("<MEAN_MOTION>10"), 15, "<MEAN_MOTION>ten");
  std::string twice = kGoodOmm;
  // Replacing zero characters inserts a second EPOCH before the first.
  twice.replace(twice.find("<EPOCH>"), 0, "<EPOCH>2020-01-02T00:00:00</EPOCH>");
  // Each set has its own line: good on 2, bad on 3, twice on 4 and good on 5.
  const test::ReadResult result = ReadText("<ndm>\n" + kGoodOmm + "\n" + bad + "\n" +
                                           twice + "\n" + kGoodOmm + "</ndm>");
  EXPECT_EQ(result.rejections, (std::vector<Rejection>{{3, "MEAN_MOTION is not a number"},
                                                       {4, "EPOCH is given twice"}}));
  ASSERT_EQ(result.sets.size(), 2u);
  EXPECT_EQ(result.sets[1].line, 5u);
}

TEST(XmlReader, StopsAtMalformedTextAndKeepsWhatCameBefore) {
  const std::string cut =
      test::kOmmXml.substr(0, test::kOmmXml.find("<MEAN_ANOMALY>180"));
  // The text ends with elements still open, which the parser reports when it is told that the
  // input is over. The outcome stays kRead, because the fault is given as a rejection.
  const test::ReadResult result = ReadText(cut);
  EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
  EXPECT_EQ(test::Describe(result.sets),
            test::Describe(std::vector<ElementSet>{test::OmmFirst(3)}));
  ASSERT_EQ(result.rejections.size(), 1u);
  EXPECT_EQ(result.rejections[0].reason,
            "XML is malformed (no element found); the rest of the file is not read");
  const test::ReadResult mismatched =
      ReadText("<ndm>\n" + kGoodOmm + "\n</omm>\n" + kGoodOmm);
  EXPECT_EQ(mismatched.sets.size(), 1u);
  EXPECT_EQ(mismatched.rejections,
            (std::vector<Rejection>{{3,
                                     "XML is malformed (mismatched tag); the rest of the "
                                     "file is not read"}}));
}

TEST(XmlReader, StopsAtElementsNestedTooDeep) {
  std::string text = "<ndm>\n" + kGoodOmm + "\n";
  for (int i = 0; i < 1200; ++i) text += "<a>";
  text += "<b/>";
  for (int i = 0; i < 1200; ++i) text += "</a>";
  text += "\n" + kGoodOmm + "\n</ndm>\n";
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.sets.size(), 1u);
  EXPECT_EQ(
      result.rejections,
      (std::vector<Rejection>{
          {3, "XML nests deeper than 1,000 levels; the rest of the file is not read"}}));
}

TEST(XmlReader, RefusesEntitiesThatWouldFillTheMemory) {
  // Nested entities that expand a thousand-fold per level.
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [\n<!ENTITY a \"aaaaaaaaaa\">\n";
  std::string previous = "a";
  for (const char* name : {"b", "c", "d", "e", "f", "g", "h"}) {
    text += std::string("<!ENTITY ") + name + " \"";
    // Each entity names the one before it ten times: `a` is 10 characters, `b` 100, and so on up
    // to `h` with 100,000,000.
    for (int i = 0; i < 10; ++i) text += "&" + previous + ";";
    text += "\">\n";
    previous = name;
  }
  text +=
      "]>\n<ndm><omm><body><segment><metadata><OBJECT_NAME>&h;</OBJECT_NAME>"
      "</metadata></segment></body></omm></ndm>\n";
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.report.format, Format::kOmmXml);
  EXPECT_TRUE(result.sets.empty());
  ASSERT_EQ(result.rejections.size(), 1u);
  // The words after the bracket are the parser's own, so the comparison stops before them. The
  // prefix still tells this stop from a rejection of the name for its length, which would let
  // reading go on.
  EXPECT_EQ(result.rejections[0].reason.substr(0, 18), "XML is malformed (")
      << result.rejections[0].reason;
}

TEST(XmlReader, EndsTheDocumentAtATokenLongerThan64KiB) {
  // A tag with its attributes, a comment, a declaration or a reference the
  // parser would keep whole past 64 KiB: the document ends there, with the
  // sets before it kept, in any pieces.
  const std::string big(70000, 'a');
  const std::string cases[] = {
      "<omm id=\"" + big + "\"/>",
      "<!--" + big + "-->",
      "<?pi " + big + "?>",
      "<" + big + "/>",
      "<omm " + std::string(10000, ' ') + std::string(60000, ' ') + "/>",
      "<omm><body><segment><metadata><OBJECT_NAME>&" + big + ";",
  };
  for (const std::string& token : cases) {
    // The bound must not depend on how the input arrives: ParsePiece cuts a large piece where the
    // pending token would pass the limit, and adds up small ones.
    for (const size_t piece : {size_t{4096}, size_t{65536}, size_t{1 << 20}}) {
      const test::ReadResult result = ReadText(
          "<ndm>\n" + kGoodOmm + "\n" + token + "\n" + kGoodOmm + "</ndm>", piece);
      EXPECT_EQ(result.sets.size(), 1u) << token.substr(0, 10) << piece;
      EXPECT_EQ(
          result.rejections,
          (std::vector<Rejection>{{3,
                                   "XML holds a token longer than 65,536 bytes; the "
                                   "rest of the file is not read"}}))
          << token.substr(0, 10) << piece;
    }
  }
  // Before the first element too.
  const test::ReadResult first = ReadText("<?xml version=\"1.0\"?>\n<!--" + big +
                                          "-->\n" + "<ndm>" + kGoodOmm + "</ndm>");
  // The comment ends the reading before a root element is seen, yet the format is still XML: the
  // parser reported no error, and the unknown format is for a parser error or a foreign first
  // element.
  EXPECT_EQ(first.report.format, Format::kOmmXml);
  EXPECT_EQ(first.rejections.size(), 1u);
  // The longest held still parses: an attribute and a comment of 64 KiB in
  // all, and text of any length, which the parser hands over in pieces.
  const std::string held = "<x a=\"" + std::string(65536 - 9, 'a') + "\"/>" + "<!--" +
                           std::string(65536 - 7, 'c') + "-->" +
                           std::string(1 << 20, 't');
  // The tag's own characters are 6 + 3 = 9 and the comment's 4 + 3 = 7, so each token is exactly
  // 65,536 bytes, the most that is taken.
  const test::ReadResult result = ReadText("<ndm>\n" + held + "\n" + kGoodOmm + "</ndm>");
  EXPECT_TRUE(result.rejections.empty());
  EXPECT_EQ(result.sets.size(), 1u);
}

TEST(XmlReader, RejectsASetWhoseFieldHoldsTextLongerThan64KiB) {
  std::string longest = kGoodOmm;
  longest.replace(longest.find(">GOOD<") + 1, 4, std::string(65536, 'N'));
  std::string too_long = kGoodOmm;
  // "10." and 65,534 zeros make 65,537 bytes, one too many. The text is still a number within
  // range, even when cut short, so its length alone can cause the rejection.
  too_long.replace(too_long.find(">10<") + 1, 2, "10." + std::string(65534, '0'));
  const test::ReadResult result =
      ReadText("<ndm>\n" + longest + "\n" + too_long + "\n" + kGoodOmm + "</ndm>", 4096);
  // Field text reaches the handler in parts and is no single long token, so the limit costs this
  // set and not the rest of the document.
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{3, "MEAN_MOTION is longer than 65,536 bytes"}}));
  ASSERT_EQ(result.sets.size(), 2u);
  EXPECT_EQ(result.sets[0].name, std::string(65536, 'N'));
  EXPECT_EQ(result.sets[1].line, 4u);
}

}  // namespace
}  // namespace orbcull::elements
