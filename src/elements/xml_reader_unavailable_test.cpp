#include <gtest/gtest.h>

#include <string>

#include "elements/element_set.h"
#include "support/element_fixtures.h"
#include "support/elements.h"

namespace orbcull::elements {
namespace {

TEST(XmlReaderUnavailable, FindsXmlAndSaysThisBuildReadsNone) {
  EXPECT_FALSE(CanRead(Format::kOmmXml));
  const test::ReadResult result = test::ReadText(test::kOmmXml);
  EXPECT_EQ(result.report.format, Format::kOmmXml);
  EXPECT_EQ(result.report.outcome, ReadOutcome::kUnsupportedFormat);
  EXPECT_TRUE(result.sets.empty());
  EXPECT_TRUE(result.rejections.empty());
  // Every other format is read.
  for (const Format format :
       {Format::kTwoLine, Format::kOmmCsv, Format::kOmmJson, Format::kOmmKvn}) {
    EXPECT_TRUE(CanRead(format));
  }
}

TEST(XmlReaderUnavailable, FindsTheFirstElementWithoutAParser) {
  // An OMM or NDM, past a declaration, comments and a document type whose
  // literals and comments hold `]` and `>`, is XML this build does not
  // read; a document of another kind is of no known format, as the parser
  // of the other build finds it.
  const std::string prolog =
      "<?xml version=\"1.0\"?>\n<!-- a > comment -->\n<!DOCTYPE ndm [\n<!-- ] > -->\n"
      "<!ENTITY a \"]>\">\n<!ENTITY b ']>'>\n]>\n";
  const struct {
    std::string text;
    Format format;
    ReadOutcome outcome;
  } cases[] = {
      {prolog + "<ndm><omm/></ndm>", Format::kOmmXml, ReadOutcome::kUnsupportedFormat},
      {prolog + "<x:omm xmlns:x=\"u\"/>", Format::kOmmXml,
       ReadOutcome::kUnsupportedFormat},
      {std::string("\xFF\xFE<\0n\0d\0m\0/\0>\0", 12), Format::kOmmXml,
       ReadOutcome::kUnsupportedFormat},
      {prolog + "<html><omm/></html>", Format::kUnknown, ReadOutcome::kUnknownFormat},
      {"<!-- only a comment -->\n", Format::kUnknown, ReadOutcome::kUnknownFormat},
      {"<<<>>>", Format::kUnknown, ReadOutcome::kUnknownFormat},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{65536}}) {
      const test::ReadResult result = test::ReadText(c.text, piece);
      EXPECT_EQ(result.report.format, c.format) << c.text << piece;
      EXPECT_EQ(result.report.outcome, c.outcome) << c.text << piece;
      EXPECT_TRUE(result.sets.empty() && result.rejections.empty());
    }
  }
}

}  // namespace
}  // namespace orbcull::elements
