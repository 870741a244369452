// Upper-casing of code page 437 text as the database uses it for names:
// a to z and seven accented pairs, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbcull::satdb {

uint8_t UpcaseCp437(uint8_t c);
std::string UpcaseName(std::string_view text);

}  // namespace orbcull::satdb
