#include "sheets/real_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orbcull::sheets {
namespace {

struct Case {
  double value;
  int width;
  int decimals;
  const char* expected;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(RealText(c.value, c.width, c.decimals), c.expected)
        << "value " << c.value << " (" << std::hexfloat << c.value << std::defaultfloat
        << "), width " << c.width << ", decimals " << c.decimals;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(RealTextTest, SheetFieldsOfTheDemoRecord) {
  ExpectCases({
      {123.112, 10, 8, "123.11200000"},
      {12.3456, 12, 8, " 12.34560000"},
      {231.0415, 12, 8, "231.04150000"},
      {5.5, 12, 8, "  5.50000000"},
      {0.601, 12, 8, "  0.60100000"},
      {2.09727311, 12, 8, "  2.09727311"},
      {-0.00000032, 12, 8, " -0.00000032"},
      {145.825, 15, 6, "     145.825000"},
  });
}

TEST(RealTextTest, ZeroAndSign) {
  ExpectCases({
      {0.0, 0, 8, "0.00000000"},
      {-0.0, 0, 8, "-0.00000000"},
      {-0.000000004, 0, 8, "-0.00000000"},
      {-0.4, 0, 0, "-0"},
      {0.0, 0, 0, "0"},
      {-0.0, 3, 0, " -0"},
      {5e-324, 0, 18, "0.000000000000000000"},
      {-1e-320, 0, 18, "-0.000000000000000000"},
  });
}

// The last shown digit goes up when the first dropped one of the 18
// significant digits is 5 or more, away from zero and with the carry running
// through any nines, into a new leading digit if need be.
TEST(RealTextTest, RoundsHalfAwayFromZeroOnTheDroppedDigit) {
  ExpectCases({
      {0.000000005, 0, 8, "0.00000001"},
      {0.999999999, 0, 8, "1.00000000"},
      {9.9999999999, 0, 8, "10.00000000"},
      {0.001953125, 0, 8, "0.00195313"},
      {145.8203125, 0, 6, "145.820313"},
      {0.0625, 0, 3, "0.063"},
      {-0.0625, 0, 3, "-0.063"},
      {0.5, 0, 0, "1"},
      {2.5, 0, 0, "3"},
      {9.5, 0, 0, "10"},
      {-0.5, 3, 0, " -1"},
      {0.49999999999999994, 0, 0, "0"},
      {5e-19, 0, 18, "0.000000000000000001"},
      {4.9e-19, 0, 18, "0.000000000000000000"},
  });
}

// The decimal rounding looks at the 18 significant digits, not at the exact
// binary value: 145.825 lies just below its decimal and its digits say so,
// while 1000.005 lies so close below that its 18 digits end in ...500000.
TEST(RealTextTest, RoundsTheEighteenDigitsNotTheExactValue) {
  ExpectCases({
      {145.825, 0, 6, "145.825000"},
      {145.825, 0, 2, "145.82"},
      {1000.005, 0, 2, "1000.01"},
      {1000.005, 0, 15, "1000.005000000000000"},
  });
}

// The 18th digit itself is rounded half to even on the exact value:
// 1 + 2^-18 = 1.000003814697265625 and 1 + 3 * 2^-18 = 1.000011444091796875
// both end exactly halfway.
TEST(RealTextTest, EighteenthDigitRoundsHalfToEven) {
  ExpectCases({
      {1.000003814697265625, 0, 18, "1.000003814697265620"},
      {1.000011444091796875, 0, 18, "1.000011444091796880"},
      {1.000003814697265625, 0, 17, "1.00000381469726562"},
  });
}

TEST(RealTextTest, DigitsBeyondTheEighteenthShowAsZero) {
  ExpectCases({
      {12345678901.123456789, 0, 8, "12345678901.12345700"},
      {0.1, 0, 18, "0.100000000000000006"},
      {1e17, 0, 18, "100000000000000000.000000000000000000"},
      {123456789012345678.0, 0, 1, "123456789012345680.0"},
      {9.999999999999999e35, 0, 2, "999999999999999895000000000000000000.00"},
  });
}

TEST(RealTextTest, ScientificFromTenToThe36th) {
  ExpectCases({
      {1e36, 0, 8, " 1.00000000000000004E+0036"},
      {1e36, 0, 0, " 1.00000000000000004E+0036"},
      {1e36, 0, 18, " 1.00000000000000004E+0036"},
      {-1e36, 30, 18, "    -1.00000000000000004E+0036"},
      {-1e300, 0, 2, "-1.00000000000000005E+0300"},
      {std::numeric_limits<double>::max(), 12, 6, " 1.79769313486231571E+0308"},
  });
}

TEST(RealTextTest, NonFiniteValues) {
  ExpectCases({
      {kInf, 12, 8, "         INF"},
      {-kInf, 12, 8, "        -INF"},
      {kNan, 12, 8, "         NAN"},
      {-kNan, 12, 8, "         NAN"},
      {kInf, 0, 0, "INF"},
      {kNan, 2, 0, "NAN"},
  });
}

TEST(RealTextTest, WidthOnlyEverAddsSpacesOnTheLeft) {
  ExpectCases({
      {-123.45, 12, 8, "-123.45000000"},
      {-123.45, 13, 8, "-123.45000000"},
      {-123.45, 14, 8, " -123.45000000"},
      {123.0, 5, 0, "  123"},
      {123.0, 0, 0, "123"},
      {123.0, -4, 0, "123"},
      {1.5, 20, 1, "                 1.5"},
  });
}

// ---------------------------------------------------------------------------
// Randomized comparison with an independent exact computation.
//
// The reference expands the double into its exact decimal digits with a
// small base-10^9 big number, rounds that expansion to 18 significant digits
// half to even, and lays the digits out by decimal position to form the text.

// A finite nonzero magnitude as exactly digits * 10^(exponent - digits.size()
// + 1): the first digit stands for 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

class BigNumber {
 public:
  explicit BigNumber(uint64_t value) {
    do {
      limbs_.push_back(static_cast<uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }

  // factor * kBase must fit in 64 bits.
  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  std::string ToDecimal() const {
    std::string out = std::to_string(limbs_.back());
    for (size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string part = std::to_string(limbs_[i]);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

 private:
  static constexpr uint64_t kBase = 1000000000;
  std::vector<uint32_t> limbs_;  // least significant first
};

// The double is mantissa * 2^e exactly. For e >= 0 that is an integer; for
// e < 0 it equals mantissa * 5^-e * 10^e.
Decimal ExactDecimal(double magnitude) {
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;
  if (field != 0) {
    mantissa |= uint64_t{1} << 52;
    e = field - 1075;
  }
  BigNumber n(mantissa);
  int point_shift = 0;
  if (e >= 0) {
    for (int left = e; left > 0; left -= 29)
      n.MultiplyBy(uint32_t{1} << std::min(left, 29));
  } else {
    for (int left = -e; left > 0; left -= 13) {
      uint32_t power = 1;
      for (int i = 0; i < std::min(left, 13); ++i) power *= 5;
      n.MultiplyBy(power);
    }
    point_shift = e;
  }
  Decimal d;
  d.digits = n.ToDecimal();
  d.exponent = static_cast<int>(d.digits.size()) - 1 + point_shift;
  return d;
}

Decimal RoundToEighteenHalfEven(Decimal d) {
  if (d.digits.size() <= 18) {
    d.digits.append(18 - d.digits.size(), '0');
    return d;
  }
  const std::string rest = d.digits.substr(18);
  d.digits.resize(18);
  bool up = rest[0] > '5';
  if (rest[0] == '5') {
    const bool beyond_half = rest.find_first_not_of('0', 1) != std::string::npos;
    up = beyond_half || (d.digits[17] - '0') % 2 == 1;
  }
  if (up) {
    int i = 17;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits = "1" + std::string(17, '0');
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  }
  return d;
}

std::string ReferenceText(double value, int width, int decimals) {
  std::string text;
  if (std::isnan(value)) {
    text = "NAN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-INF" : "INF";
  } else {
    const bool negative = std::signbit(value);
    Decimal d;  // zero: no digits
    if (value != 0) d = RoundToEighteenHalfEven(ExactDecimal(std::fabs(value)));
    if (d.exponent >= 36) {
      std::string exponent = std::to_string(d.exponent);
      exponent.insert(0, 4 - std::min<size_t>(exponent.size(), 4), '0');
      text = std::string(negative ? "-" : " ") + d.digits[0] + "." + d.digits.substr(1) +
             "E+" + exponent;
    } else {
      // place[p + kLow] holds the digit for 10^p.
      constexpr int kLow = 20;
      std::array<int, kLow + 40> place{};
      for (size_t i = 0; i < d.digits.size(); ++i) {
        const int p = d.exponent - static_cast<int>(i);
        if (p >= -kLow) place[p + kLow] = d.digits[i] - '0';
      }
      if (place[-decimals - 1 + kLow] >= 5) {
        int p = -decimals;
        while (place[p + kLow] == 9) place[kLow + p++] = 0;
        ++place[p + kLow];
      }
      int top = 0;
      for (int p = 0; p + kLow < static_cast<int>(place.size()); ++p) {
        if (place[p + kLow] != 0) top = p;
      }
      if (negative) text += '-';
      for (int p = top; p >= 0; --p) text += static_cast<char>('0' + place[p + kLow]);
      if (decimals > 0) text += '.';
      for (int p = -1; p >= -decimals; --p)
        text += static_cast<char>('0' + place[p + kLow]);
    }
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Doubles of the kinds where fixed-point text goes wrong.
class ValueSource {
 public:
  explicit ValueSource(uint64_t seed) : rng_(seed) {}

  double Next() {
    const double v = Unsigned();
    return Below(2) == 0 ? v : -v;
  }

 private:
  uint64_t Below(uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_);
  }

  double FromBits(uint64_t field, uint64_t mantissa) {
    return std::bit_cast<double>((field << 52) | (mantissa & ((uint64_t{1} << 52) - 1)));
  }

  double Unsigned() {
    switch (Below(8)) {
      case 0:  // any bit pattern, infinities and NaNs included
        return std::bit_cast<double>(rng_());
      case 1:
      case 2: {  // the magnitudes the sheets show, 1e-21 to 1e37 and a bit beyond
        return FromBits(1023 - 72 + Below(200), rng_());
      }
      case 3: {  // next to a power of ten
        const std::string text = "1e" + std::to_string(static_cast<int>(Below(80)) - 30);
        double v = std::strtod(text.c_str(), nullptr);
        for (uint64_t steps = Below(7); steps > 0; --steps) v = std::nextafter(v, 0.0);
        for (uint64_t steps = Below(4); steps > 0; --steps) v = std::nextafter(v, kInf);
        return v;
      }
      case 4: {  // few decimal digits, as typed into an element set
        const std::string text =
            std::to_string(Below(10000000)) + "e-" + std::to_string(Below(13));
        return std::strtod(text.c_str(), nullptr);
      }
      case 5:  // odd multiples of 2^-n: exact halfway cases for the decimals
        return std::ldexp(static_cast<double>(2 * Below(1u << 20) + 1),
                          -static_cast<int>(Below(41)));
      case 6: {  // exactly 19 significant digits ending in 5: a tie at the 18th
        const int n = 5 + static_cast<int>(Below(14));
        uint64_t low = 1;
        for (int i = 0; i < 18 - n; ++i) low *= 10;
        const uint64_t whole = low + Below(9 * low);
        const uint64_t fraction = 2 * Below(uint64_t{1} << (n - 1)) + 1;
        return std::ldexp(static_cast<double>((whole << n) | fraction), -n);
      }
      default:  // tiny (subnormal included) and huge magnitudes
        return Below(2) == 0 ? FromBits(Below(60), rng_())
                             : FromBits(1987 + Below(60), rng_());
    }
  }

  std::mt19937_64 rng_;
};

TEST(RealTextTest, MatchesExactDecimalExpansion) {
  ValueSource values(0x5a7e11e5);
  std::mt19937_64 layout(20240611);
  std::uniform_int_distribution<int> small(0, 18);
  for (int i = 0; i < 30000; ++i) {
    const double v = values.Next();
    const int width = small(layout);
    const int decimals = small(layout);
    ASSERT_EQ(RealText(v, width, decimals), ReferenceText(v, width, decimals))
        << "value " << std::hexfloat << v << std::defaultfloat << " (" << v << "), width "
        << width << ", decimals " << decimals;
  }
}

}  // namespace
}  // namespace orbcull::sheets
