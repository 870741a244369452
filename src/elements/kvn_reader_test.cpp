/*
 * Checks that KVN text is split into messages at each CCSDS_OMM_VERS line, and that a bad message
 * is rejected without harming its neighbours. Both tests go through ReadText and compare sets and
 * rejections with the line on which each message starts.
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

TEST(KvnReader, ReadsEachMessageWithItsCommentsAndUnits) {
  const std::string expected =
      test::Describe(std::vector<ElementSet>{test::OmmFirst(1), test::OmmSecond(27)});
  for (const size_t piece : {size_t{1}, size_t{9}, size_t{65536}}) {
    for (const std::string& text : {test::kOmmKvn, test::WithCrLf(test::kOmmKvn)}) {
      const test::ReadResult result = ReadText(text, piece);
      EXPECT_EQ(result.report.format, Format::kOmmKvn);
      EXPECT_EQ(result.report.outcome, ReadOutcome::kRead);
      EXPECT_TRUE(result.rejections.empty());
      EXPECT_EQ(test::Describe(result.sets), expected) << piece;
    }
  }
}

// Good messages of nine lines alternate with bad ones, so the starts are 1, 10, 12, 21, 24, 33 and
// 35. A rejection carries the message's first line, while its reason names the faulty line, as in
// 21 and 22. After that fault the rest of the message is skipped, NORAD_CAT_ID = 7 included. The
// overlong line rejects its message although OBJECT_NAME is optional.
TEST(KvnReader, RejectsABadMessageByItsFirstLineAndGoesOn) {
  const std::string good =
      "CCSDS_OMM_VERS = 2.0\nNORAD_CAT_ID = 5\nEPOCH = 2020-01-01T00:00:00\n"
      "MEAN_MOTION = 10\nECCENTRICITY = 0.1\nINCLINATION = 30\nRA_OF_ASC_NODE = 40\n"
      "ARG_OF_PERICENTER = 50\nMEAN_ANOMALY = 60\n";                            // 9 lines
  const std::string text = good + "CCSDS_OMM_VERS = 2.0\nNORAD_CAT_ID = 6\n" +  // line 10
                           good +                                               // line 12
                           "CCSDS_OMM_VERS = 2.0\nNOT A KEY VALUE LINE\n" +     // line 21
                           "NORAD_CAT_ID = 7\n" + good +                        // line 24
                           "CCSDS_OMM_VERS = 2.0\n" + "OBJECT_NAME = " +        // line 33
                           std::string(70000, 'x') + "\n" + good;               // line 35
  const test::ReadResult result = ReadText(text);
  EXPECT_EQ(result.rejections,
            (std::vector<Rejection>{{10, "EPOCH is missing"},
                                    {21, "line 22 is not KEY = value"},
                                    {33, "line 34 is longer than 65,536 bytes"}}));
  ASSERT_EQ(result.sets.size(), 4u);
  EXPECT_EQ(result.sets[3].line, 35u);
}

}  // namespace
}  // namespace orbcull::elements
