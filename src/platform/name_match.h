// Wildcard matching of plain file names under the 8.3 name rules of the
// directory search: the backup rotation asks whether any file of a decade
// (`SATEL.B3?`) exists. Pure text, shared by every platform.
#pragma once

#include <string_view>

namespace orbcull::platform {

// True when `name` (a plain file name, no directory) matches `pattern`.
//
// Both are split at their last '.' into a base of at most 8 and an extension
// of at most 3 characters and padded with blanks to 8 + 3. A name that does
// not fit that form (a longer base or extension, an empty base, more than one
// '.', "." and "..") never matches, and neither does anything under such a
// pattern. In the pattern '?' matches any one character, the padding
// included (so `B3?` matches `B3` as well as `B30`), and '*' matches the rest
// of its field. Letters compare without regard to case.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// A full name split at its last backslash: the directory, backslash
// included, and the last component (the whole name where there is none).
struct SplitName {
  std::string_view directory;
  std::string_view last;
};
inline SplitName SplitFullName(std::string_view name) {
  const size_t backslash = name.rfind('\\');
  if (backslash == std::string_view::npos) return SplitName{{}, name};
  return SplitName{name.substr(0, backslash + 1), name.substr(backslash + 1)};
}

// True when a last component holds a wildcard, so that it names no one
// file.
inline bool HasWildcard(std::string_view last) {
  return last.find_first_of("?*") != std::string_view::npos;
}

}  // namespace orbcull::platform
