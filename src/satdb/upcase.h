// Upper-casing of code page 437 text as the database uses it for names:
// a to z and seven accented pairs, nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbcull::satdb {

namespace detail {

constexpr std::array<uint8_t, 256> MakeUpcaseTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 32);
  table[0x87] = 0x80;  // c cedilla
  table[0x81] = 0x9A;  // u umlaut
  table[0x82] = 0x90;  // e acute
  table[0x84] = 0x8E;  // a umlaut
  table[0x91] = 0x92;  // ae
  table[0x94] = 0x99;  // o umlaut
  table[0xA4] = 0xA5;  // n tilde
  // a ring (0x86) and the other accented letters have no upper case here.
  return table;
}

inline constexpr std::array<uint8_t, 256> kUpcaseTable = MakeUpcaseTable();

}  // namespace detail

// Inline: every name byte of every record read passes through it.
inline uint8_t UpcaseCp437(uint8_t c) {
  return detail::kUpcaseTable[c];
}

std::string UpcaseName(std::string_view text);

}  // namespace orbcull::satdb
