// The two command-line arguments: the month count with its number syntax
// and the database directory with its closing backslash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbcull::driver {

// Leading blanks, an optional sign, then decimal digits (magnitude up to
// 2147483647) or "$" and hexadecimal digits (up to 32 bits, two's
// complement); nothing else. Empty when the text is not a number.
std::optional<int32_t> ParseMonthCount(std::string_view text);

// Drops one trailing "/" or "\" and appends "\".
std::string NormaliseDirectory(std::string_view path);

}  // namespace orbcull::driver
