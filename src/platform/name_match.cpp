/*
 * Pads pattern and name into the same form of 11 characters, then compares the two position by
 * position, so base and extension line up whatever their lengths. Both pass through the same
 * padding, which is why a malformed pattern matches nothing, just as a malformed name is matched
 * by nothing.
 */
#include "platform/name_match.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orbcull::platform {

namespace {

constexpr size_t kBaseWidth = 8;
constexpr size_t kExtensionWidth = 3;
constexpr size_t kFieldWidth = kBaseWidth + kExtensionWidth;

// A name in the blank-padded form of the directory entry: 8 characters of
// base followed by 3 of extension.
using PaddedName = std::array<char, kFieldWidth>;

// Pads `name` into `out`; false when it is no 8.3 name.
bool Pad(std::string_view name, PaddedName& out) {
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos &&
      name.find('.', dot + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseWidth || extension.size() > kExtensionWidth) {
    return false;
  }
  // The blanks make a short name differ from a longer one: `SATEL.B3` ends in a blank, which `?`
  // accepts and `0` does not.
  out.fill(' ');
  for (size_t i = 0; i < base.size(); ++i) out[i] = base[i];
  for (size_t i = 0; i < extension.size(); ++i) out[kBaseWidth + i] = extension[i];
  return true;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  PaddedName wanted;
  PaddedName actual;
  if (!Pad(pattern, wanted) || !Pad(name, actual)) return false;
  size_t i = 0;
  while (i < kFieldWidth) {
    const size_t field_end = i < kBaseWidth ? kBaseWidth : kFieldWidth;
    if (wanted[i] == '*') {
      // In `S*.DAT` the star at index 1 moves i to 8, where the extension starts; a star in the
      // extension moves it to 11 and ends the loop. What follows a star in its field is not
      // compared.
      i = field_end;
      continue;
    }
    if (wanted[i] != '?' && Upper(wanted[i]) != Upper(actual[i])) return false;
    ++i;
  }
  return true;
}

}  // namespace orbcull::platform
