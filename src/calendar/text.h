// Short texts of the calendar: month names and fixed-width digit texts.
#pragma once

#include <cstdint>
#include <string>

namespace orbcull::calendar {

// The English name of a month from 1 to 12 ("January" to "December"); for
// any other value "?" followed by the value in decimal, such as "?13".
std::string MonthName(uint8_t month);

// The last max(n, 1) decimal digits of `value`, zero-filled on the left:
// (7, 2) gives "07", (12345, 2) gives "45", (0, 0) gives "0". A signed
// 32-bit value is passed as its unsigned 32-bit form, so -1 with 12 digits
// gives "004294967295".
std::string DigitText(uint32_t value, uint8_t n);

}  // namespace orbcull::calendar
