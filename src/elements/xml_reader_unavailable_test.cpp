/*
 * Holds for the build without an XML parser: XML is still recognised as a format, but reading ends
 * with kUnsupportedFormat and yields neither sets nor rejections, while the four other formats
 * stay readable.
 */
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orbcull::elements
