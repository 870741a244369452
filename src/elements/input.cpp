#include "elements/input.h"

#include <algorithm>

namespace orbcull::elements {

namespace {
constexpr size_t kChunkSize = 65536;
}  // namespace

bool Fill(Input& input) {
  if (input.ended || input.failed) return false;
  // Bytes already taken are dropped once they are most of the buffer, so
  // that it holds about one chunk plus what is pending.
  if (input.start > 0 && input.start >= input.buffer.size() / 2) {
    input.buffer.erase(0, input.start);
    input.start = 0;
  }
  const size_t old_size = input.buffer.size();
  input.buffer.resize(old_size + kChunkSize);
  const int64_t count = input.read(input.buffer.data() + old_size, kChunkSize);
  if (count < 0 || static_cast<uint64_t>(count) > kChunkSize) {
    input.buffer.resize(old_size);
    input.failed = true;
    return false;
  }
  input.buffer.resize(old_size + static_cast<size_t>(count));
  if (count == 0) {
    input.ended = true;
    return false;
  }
  return true;
}

namespace {
// Appends up to `length` pending bytes to the line, as many as it may hold.
void TakeInto(Input& input, size_t length, Line& line) {
  const size_t room = kMaxLineLength - line.text.size();
  if (length > room) line.too_long = true;
  line.text.append(input.buffer, input.start, std::min(length, room));
  input.start += length;
}
}  // namespace

bool NextLine(Input& input, Line& line) {
  line.text.clear();
  line.too_long = false;
  size_t scanned = 0;  // pending bytes known to hold no line end
  while (true) {
    const size_t end = input.buffer.find('\n', input.start + scanned);
    if (end != std::string::npos) {
      TakeInto(input, end - input.start, line);
      ++input.start;
      break;
    }
    scanned = input.buffer.size() - input.start;
    if (line.text.size() + scanned > kMaxLineLength) {
      TakeInto(input, scanned, line);  // the line is too long: drop the rest
      scanned = 0;
    }
    if (!Fill(input)) {
      if (input.failed) return false;
      if (scanned == 0 && line.text.empty() && !line.too_long) return false;
      TakeInto(input, scanned, line);
      break;
    }
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  line.number = input.next_line++;
  return true;
}

std::string_view Trim(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace orbcull::elements
