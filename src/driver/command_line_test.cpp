/*
 * Runs the two argument functions over tables of typed texts and expected results, with no
 * platform or file involved. An expected std::nullopt stands for a text that is not a number.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace orbcull::driver {
namespace {

TEST(MonthCount, NumberSyntax) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // The limit applies to the value and not to the count of digits, so leading zeros pass at any
  // length. It also applies before the sign: -2147483648 is refused in decimal, while -$80000000
  // reaches the same number.
  const Case cases[] = {
      {"12", 12},
      {"+012", 12},
      {"$C", 12},
      {"$c", 12},
      {"$0000000000C", 12},
      {"3", 3},
      {"2", 2},
      {"0", 0},
      {"-0", 0},
      {"-3", -3},
      {"-$5", -5},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"2147483647", 2147483647},
      {"0002147483647", 2147483647},
      {"$7FFFFFFF", 2147483647},
      {"-2147483647", -2147483647},
      {"  12", 12},
      {" -$a", -10},
      {"2147483648", std::nullopt},
      {"-2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"$123456789", std::nullopt},
      {"12x", std::nullopt},
      {"3.0", std::nullopt},
      {"1e2", std::nullopt},
      {"0x10", std::nullopt},
      {"+-3", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"$G", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12 ", std::nullopt},
      {"\t12", std::nullopt},
      {"$ C", std::nullopt},
      {"- 3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMonthCount(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(Directory, EndsInOneAddedBackslash) {
  // One trailing separator at most is replaced: of two backslashes one is dropped and one added,
  // so both remain. An empty path becomes a lone backslash, as "/" does.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\SAT", "C:\\SAT\\"},
      {"C:\\SAT\\", "C:\\SAT\\"},
      {"C:\\SAT/", "C:\\SAT\\"},
      {"C:\\SAT\\\\", "C:\\SAT\\\\"},
      {"C:", "C:\\"},
      {"\\", "\\"},
      {".", ".\\"},
      {"", "\\"},
      {"/data/my sats", "/data/my sats\\"},
      {"/", "\\"},
  };
  for (const auto& [typed, directory] : cases) {
    EXPECT_EQ(NormaliseDirectory(typed), directory) << typed;
  }
  const std::string long_name(300, 'd');
  EXPECT_EQ(NormaliseDirectory(long_name), long_name + "\\") << "never cut";
}

}  // namespace
}  // namespace orbcull::driver
