/*
 * Month names come from a constant table and digit texts from a buffer of the final width, filled
 * right to left.
 */
#include "calendar/text.h"

#include <array>
#include <string_view>

namespace orbcull::calendar {

std::string MonthName(uint8_t month) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  if (month >= 1 && month <= 12) return std::string(kNames[month - 1]);
  std::string text(1, '?');
  // The uint8_t promotes to int in to_string, so month 13 appends the two characters "13".
  text.append(std::to_string(month));
  return text;
}

std::string DigitText(uint32_t value, uint8_t n) {
  const size_t width = n == 0 ? 1 : n;
  std::string text(width, '0');
  for (size_t i = width; i > 0; --i) {
    // Digits beyond the width are dropped: 12345 with width 2 writes 5, then 4, and leaves 123
    // unused.
    text[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

}  // namespace orbcull::calendar
