#include "sheets/real_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace orbcull::sheets {
namespace {

constexpr int kSignificantDigits = 18;
constexpr int kMaxDecimals = 18;
// From this decimal exponent on the scientific form is used.
constexpr int kScientificExponent = 36;

// The significant digits of a magnitude: digits[0..count) as characters,
// the first of them standing for 10^exponent. Zero has no digits and
// exponent 0.
struct SignificantDigits {
  char digits[kSignificantDigits] = {};
  int count = 0;
  int exponent = 0;
};

// The 18 significant digits of a finite, nonzero magnitude, rounded half to
// even on its exact value. std::to_chars with a precision rounds the exact
// binary value correctly, and a rounding up to the next power of ten already
// shows there as 1.000... with the exponent one higher.
SignificantDigits DigitsOf(double magnitude) {
  // "d.ddddddddddddddddde-ddd" is 24 characters at most.
  char text[32];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                    kSignificantDigits - 1);
  SignificantDigits out;
  if (result.ec != std::errc{}) return out;  // cannot happen with this buffer
  const char* p = text;
  out.digits[0] = *p++;
  ++p;  // the point
  std::memcpy(out.digits + 1, p, kSignificantDigits - 1);
  out.count = kSignificantDigits;
  p += kSignificantDigits - 1;
  ++p;  // 'e'
  const bool negative_exponent = *p++ == '-';
  int exponent = 0;
  for (; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  out.exponent = negative_exponent ? -exponent : exponent;
  return out;
}

// Cuts the digits to the `kept` first ones, rounding half away from zero on
// the first digit dropped. A carry out of the first digit leaves the single
// digit 1 one place higher. Fewer than zero digits kept means the value
// shows as zero.
void RoundToDigits(SignificantDigits& d, int kept) {
  if (kept < 0) {
    d.count = 0;
    return;
  }
  if (kept >= d.count) return;
  const bool up = d.digits[kept] >= '5';
  d.count = kept;
  if (!up) return;
  int i = kept - 1;
  while (i >= 0 && d.digits[i] == '9') --i;
  if (i < 0) {
    d.digits[0] = '1';
    d.count = 1;
    ++d.exponent;
    return;
  }
  ++d.digits[i];
  d.count = i + 1;  // the nines after it became zeros
}

// Writes the fixed form into `out` (room for 1 + 36 + 1 + 18 characters) and
// returns its length.
int WriteFixed(bool negative, const SignificantDigits& d, int decimals, char* out) {
  auto digit = [&d](int i) { return i < d.count ? d.digits[i] : '0'; };
  int n = 0;
  if (negative) out[n++] = '-';
  int next = 0;  // index of the next digit to show
  if (d.exponent < 0) {
    out[n++] = '0';
  } else {
    for (; next <= d.exponent; ++next) out[n++] = digit(next);
  }
  if (decimals == 0) return n;
  out[n++] = '.';
  int shown = 0;
  if (d.exponent < 0) {
    const int zeros = std::min(decimals, -d.exponent - 1);
    for (; shown < zeros; ++shown) out[n++] = '0';
  }
  for (; shown < decimals; ++shown) out[n++] = digit(next++);
  return n;
}

int WriteScientific(bool negative, const SignificantDigits& d, char* out) {
  int n = 0;
  out[n++] = negative ? '-' : ' ';
  out[n++] = d.digits[0];
  out[n++] = '.';
  for (int i = 1; i < kSignificantDigits; ++i) out[n++] = d.digits[i];
  out[n++] = 'E';
  out[n++] = d.exponent < 0 ? '-' : '+';
  int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  for (int i = 3; i >= 0; --i) {
    out[n + i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return n + 4;
}

int WriteNonFinite(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "NAN", 3);
    return 3;
  }
  if (std::signbit(value)) {
    std::memcpy(out, "-INF", 4);
    return 4;
  }
  std::memcpy(out, "INF", 3);
  return 3;
}

}  // namespace

std::string RealText(double value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // Longest text: sign, 36 integer digits, point, 18 decimals.
  char text[64];
  int length = 0;
  if (!std::isfinite(value)) {
    length = WriteNonFinite(value, text);
  } else {
    const bool negative = std::signbit(value);
    SignificantDigits d;
    if (value != 0) d = DigitsOf(std::fabs(value));
    if (d.exponent >= kScientificExponent) {
      length = WriteScientific(negative, d, text);
    } else {
      RoundToDigits(d, d.exponent + 1 + decimals);
      length = WriteFixed(negative, d, decimals, text);
    }
  }
  const int padding = width > length ? width - length : 0;
  std::string result(static_cast<size_t>(padding + length), ' ');
  std::memcpy(result.data() + padding, text, static_cast<size_t>(length));
  return result;
}

}  // namespace orbcull::sheets
