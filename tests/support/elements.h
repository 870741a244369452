// Reading element-set files in the tests: inputs from text (in pieces, or
// failing part-way), a sink that keeps what it was given, the two OMM sets
// of the fixtures as values, and a text of a set that shows every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/element_set.h"

namespace orbcull::test {

// Gives `text` in pieces of at most `piece` bytes; once `fail_after` bytes
// were given, every further read fails (-1).
elements::ReadBytes BytesOf(std::string text,
                            size_t piece = std::numeric_limits<size_t>::max(),
                            size_t fail_after = std::numeric_limits<size_t>::max());

struct Rejection {
  uint64_t line = 0;
  std::string reason;
  bool operator==(const Rejection&) const = default;
};
// How a test failure shows a rejection.
void PrintTo(const Rejection& rejection, std::ostream* out);

struct ReadResult {
  elements::ReadReport report;
  std::vector<elements::ElementSet> sets;
  std::vector<Rejection> rejections;
};

// Reads `text` whole (or in pieces of `piece` bytes) with ReadElementSets.
ReadResult ReadText(const std::string& text,
                    size_t piece = std::numeric_limits<size_t>::max());
ReadResult ReadFrom(const elements::ReadBytes& read);

// Every field of a set, numbers to the last bit, for comparisons whose
// failures show what differs.
std::string Describe(const elements::ElementSet& set);
std::string Describe(const std::vector<elements::ElementSet>& sets);

// A two-line set's line with its column 69 set to the line's checksum
// (the line padded with blanks to 68 columns first).
std::string WithChecksum(std::string line);

// The text with every LF made CR LF.
std::string WithCrLf(std::string_view text);

// The two sets of the OMM fixtures, as read (line and catalog field
// included).
elements::ElementSet OmmFirst(uint64_t line);
elements::ElementSet OmmSecond(uint64_t line);

}  // namespace orbcull::test
