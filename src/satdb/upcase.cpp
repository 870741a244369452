/*
 * Upper-cases a copy of a name bytewise, keeping its length.
 */
#include "satdb/upcase.h"

namespace orbcull::satdb {

std::string UpcaseName(std::string_view text) {
  std::string result(text);
  // Where char is signed, 0x81 (-127) becomes index 129, giving 0x9A.
  for (char& c : result) c = static_cast<char>(UpcaseCp437(static_cast<uint8_t>(c)));
  return result;
}

}  // namespace orbcull::satdb
