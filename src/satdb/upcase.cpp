#include "satdb/upcase.h"

namespace orbcull::satdb {

uint8_t UpcaseCp437(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  switch (c) {
    case 0x87:
      return 0x80;  // c cedilla
    case 0x81:
      return 0x9A;  // u umlaut
    case 0x82:
      return 0x90;  // e acute
    case 0x84:
      return 0x8E;  // a umlaut
    case 0x91:
      return 0x92;  // ae
    case 0x94:
      return 0x99;  // o umlaut
    case 0xA4:
      return 0xA5;  // n tilde
    default:
      return c;  // a ring (0x86) among them: no upper case here
  }
}

std::string UpcaseName(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(UpcaseCp437(static_cast<uint8_t>(c)));
  return result;
}

}  // namespace orbcull::satdb
