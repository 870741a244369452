#include "sheets/real_text.h"

#include <algorithm>
#include <bit>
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

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kPowersOfTen[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000};

int DigitCount(uint64_t n) {
  int count = 0;
  while (n > 0) {
    n /= 10;
    ++count;
  }
  return count;
}

// The fixed form straight from the binary value, where that gives the same
// text as going through the 18 digits: the value times 10^decimals is
// split exactly into its whole part and the rest, and the rounding is taken
// from the rest unless that lies so near one half that the rounding at
// the 18th digit could tip it. Fewer than 18 digits are shown, so none of
// them is one of the zeros past the 18th. Returns the length, or 0 where
// the digits must decide.
int WriteFixedDirectly(double value, int decimals, char* out) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF) return 0;  // zero, subnormal, not finite
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // value = mantissa / 2^shift
  if (shift <= 0 || shift > 120) return 0;
  const Wide scaled = Wide{mantissa} * kPowersOfTen[decimals];
  const Wide whole = scaled >> shift;
  if (whole >= kPowersOfTen[16]) return 0;  // near 18 digits, or more
  const Wide rest = scaled & ((Wide{1} << shift) - 1);
  const Wide half = Wide{1} << (shift - 1);
  const Wide off_half = rest >= half ? rest - half : half - rest;
  // The rounding at the 18th digit moves the value by at most half a unit
  // there: 10^(digits - 18) units of the last decimal shown, halved.
  const int digits = DigitCount(static_cast<uint64_t>(whole));
  if (off_half <= half / kPowersOfTen[18 - digits] + 1) return 0;
  const uint64_t units = static_cast<uint64_t>(whole) + (rest > half ? 1 : 0);
  int n = 0;
  if (std::signbit(value)) out[n++] = '-';
  const uint64_t integer = units / kPowersOfTen[decimals];
  uint64_t fraction = units % kPowersOfTen[decimals];
  const int integer_digits = std::max(1, DigitCount(integer));
  for (int i = integer_digits - 1, left = 0; i >= 0; --i, ++left) {
    out[n + i] = static_cast<char>('0' + (integer / kPowersOfTen[left]) % 10);
  }
  n += integer_digits;
  if (decimals == 0) return n;
  out[n++] = '.';
  for (int i = decimals - 1; i >= 0; --i) {
    out[n + i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return n + decimals;
}

void AppendPadded(std::string& out, const char* text, int length, int width) {
  if (width > length) out.append(static_cast<size_t>(width - length), ' ');
  out.append(text, static_cast<size_t>(length));
}

// The text as formed from the 18 significant digits, for every value.
std::string TextByDigits(double value, int width, int decimals) {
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
  std::string result;
  AppendPadded(result, text, length, width);
  return result;
}

}  // namespace

std::string RealText(double value, int width, int decimals) {
  std::string text;
  AppendRealText(text, value, width, decimals);
  return text;
}

void AppendRealText(std::string& out, double value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  char text[48];
  const int length = WriteFixedDirectly(value, decimals, text);
  if (length > 0) {
    AppendPadded(out, text, length, width);
  } else {
    out.append(TextByDigits(value, width, decimals));
  }
}

}  // namespace orbcull::sheets
