// The readers' view of an input: the bytes read and not yet taken, pulled in
// chunks from a ReadBytes, so that a reader holds a chunk and one line (or
// one set) at a time, never the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "elements/element_set.h"

namespace orbcull::elements {

// The longest line a reader keeps; the rest of a longer line is dropped
// (and the line marked), so that one endless line cannot fill the memory.
inline constexpr size_t kMaxLineLength = 65536;

// The longest token (a JSON string or number, an XML name, attribute,
// comment or text, a CSV field) a reader lets its parser hold; a longer
// one rejects its set, or ends the file where the format cannot go on.
inline constexpr size_t kMaxTokenLength = 65536;

// The deepest nesting of JSON or XML a reader follows; deeper, the rest of
// the file is not read, so that the parser's stack of open values cannot
// fill the memory.
inline constexpr size_t kMaxNesting = 1000;

struct Input {
  explicit Input(const ReadBytes& read_bytes) : read(read_bytes) {}
  const ReadBytes& read;
  std::string buffer;  // bytes read, from `start` on not yet taken
  size_t start = 0;
  bool ended = false;      // the input has no more bytes
  bool failed = false;     // the input could not be read
  uint64_t next_line = 1;  // the line number of the next line NextLine gives
};

// The bytes read and not yet taken.
inline std::string_view Pending(const Input& input) {
  return std::string_view(input.buffer).substr(input.start);
}

// Reads one more chunk onto the pending bytes. False when nothing more
// came: at the end of the input, or when it failed (`failed` says which).
bool Fill(Input& input);

// Makes at least one pending byte available; false at the end or failure.
inline bool HasByte(Input& input) {
  return input.start < input.buffer.size() || Fill(input);
}

struct Line {
  std::string text;       // without its LF or CR LF
  uint64_t number = 0;    // from 1
  bool too_long = false;  // cut at kMaxLineLength
};

// Takes the next line (a last line without a line end included). False at
// the end of the input or when it failed (`failed` says which).
bool NextLine(Input& input, Line& line);

// Text helpers the readers share.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
std::string_view Trim(std::string_view text);
inline bool IsBlankLine(std::string_view text) {
  return Trim(text).empty();
}
// A line of a two-line set by its shape: its number ('1' or '2') and a
// blank.
inline bool IsTwoLineLine(std::string_view line, char number) {
  return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

}  // namespace orbcull::elements
