/*
 * Parses the month count in one pass from left to right, where the first character that does not
 * fit ends the parse with no value, and gives a directory its closing backslash by text alone,
 * without looking at the file system.
 */
#include "driver/command_line.h"

namespace orbcull::driver {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseMonthCount(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hexadecimal = i < text.size() && text[i] == '$';
  if (hexadecimal) ++i;
  if (i == text.size()) return std::nullopt;  // no digits
  const uint64_t limit = hexadecimal ? 0xFFFFFFFFu : 2147483647u;
  const uint64_t base = hexadecimal ? 16 : 10;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hexadecimal
                          ? HexDigit(text[i])
                          : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    // The old value is at most the limit, so the result stays below 2^36 and cannot wrap in 64
    // bits before the check.
    value = value * base + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  auto bits = static_cast<uint32_t>(value);
  // Unsigned negation wraps without overflow: 5 becomes 0xFFFFFFFB, read back as -5, and
  // 0x80000000 stays itself, giving INT32_MIN.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string NormaliseDirectory(std::string_view path) {
  std::string directory(path);
  if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  directory.push_back('\\');
  return directory;
}

}  // namespace orbcull::driver
