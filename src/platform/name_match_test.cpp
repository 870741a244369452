#include "platform/name_match.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orbcull::platform {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view name;
  bool matches;
};

TEST(MatchesWildcardTest, FollowsTheEightDotThreeRules) {
  const MatchCase cases[] = {
      // '?' stands for one character of the padded field, the padding too.
      {"SATEL.B3?", "SATEL.B30", true},
      {"SATEL.B3?", "SATEL.B39", true},
      {"SATEL.B3?", "SATEL.B3X", true},
      {"SATEL.B3?", "SATEL.B3", true},
      {"SATEL.B3?", "SATEL.B40", false},
      {"SATEL.B3?", "SATEL.B", false},
      {"SATEL?.B30", "SATEL.B30", true},
      {"SATEL?.B30", "SATELL.B30", true},
      {"SATEL?.B30", "SATE.B30", false},
      {"????????.???", "ABCDEFGH.XYZ", true},
      // Letters compare without regard to case, on either side.
      {"SATEL.B3?", "satel.b3x", true},
      {"satel.b3?", "SATEL.B35", true},
      {"SATEL.DAT", "Satel.Dat", true},
      {"SATEL.B3?", "SATEL.C3X", false},
      // Names that are no 8.3 names never match.
      {"SATEL.B3?", "SATEL.B3XY", false},
      {"????????.???", "ABCDEFGHI.XYZ", false},
      {"SATEL.B3?", "SATEL.B30.OLD", false},
      {"*.*", "SATEL.B30.OLD", false},
      {"*.*", ".", false},
      {"*.*", "..", false},
      {"*.*", ".B30", false},
      {"*.*", "", false},
      {"*", "", false},
      // '*' takes the rest of its own field only.
      {"*.*", "SATEL.DAT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "SATEL.DAT", false},
      {"S*.DAT", "SATEL.DAT", true},
      {"S*.DAT", "TSAT.DAT", false},
      {"S*.DAT", "SATEL.DA", false},
      {"SAT*EL.DAT", "SATURN.DAT", true},
      {"SATEL.B*", "SATEL.BAK", true},
      {"SATEL.B*", "SATEL.B", true},
      {"SATEL.B*", "SATEL.C00", false},
      {"*.B3?", "X.B31", true},
      // A pattern that is no 8.3 name matches nothing.
      {"SATELLITE.DAT", "SATELLITE.DAT", false},
      {"SATEL.B3?X", "SATEL.B3XX", false},
      {"", "SATEL.DAT", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

}  // namespace
}  // namespace orbcull::platform
