#include "elements/detection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "elements/input.h"
#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A CSV header names at least one OMM key among its fields.
bool IsOmmCsvHeader(std::string_view line) {
  std::vector<std::string> fields;
  SplitCsvLine(line, fields);
  // A lone field is no header, even when it is an OMM key.
  if (fields.size() < 2) return false;
  for (const std::string& field : fields) {
    if (FindOmmKey(Trim(field))) return true;
  }
  return false;
}

// XML as expat reads it: a first non-blank `<`, or the first bytes of
// UTF-16 (a byte-order mark, or `<` beside a zero byte). Whether its first
// element is an OMM or an NDM the XML reader's parser decides, so that
// whatever the document type declares is judged as XML, not by a guess.
bool LooksLikeXml(std::string_view start, size_t first) {
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return true;
  if (start.starts_with(std::string_view("\0<", 2))) return true;
  return start[first] == '<';
}

// How many of the first lines that are neither blank nor comments the
// shape of a two-line file is looked for in: two three-line sets, the
// first of them perhaps without its line 2.
constexpr size_t kShapeLines = 5;

}  // namespace

std::optional<Format> DetectFormat(std::string_view start, bool at_end) {
  size_t first = 0;
  while (first < start.size() && IsBlank(start[first])) ++first;
  if (first == start.size()) {
    return at_end ? std::optional<Format>(Format::kUnknown) : std::nullopt;
  }

  // The first lines that are neither blank nor comments. A line longer than
  // a reader keeps is no line of a two-line set, and ends the search.
  std::string_view lines[kShapeLines];
  size_t count = 0;
  size_t at = 0;
  bool lines_end = false;  // no line after lines[count - 1] is looked at
  while (count < kShapeLines) {
    if (at >= start.size()) {
      if (!at_end) return std::nullopt;
      lines_end = true;
      break;
    }
    size_t end = start.find('\n', at);
    const bool whole = end != std::string_view::npos;
    if (!whole) {
      if (start.size() - at <= kMaxLineLength && !at_end) return std::nullopt;
      end = start.size();
    }
    const size_t length = end - at;
    std::string_view line = start.substr(at, std::min(length, kMaxLineLength));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (!IsBlankLine(line) && line[0] != '#') lines[count++] = line;
    if (!whole || length > kMaxLineLength) {
      lines_end = true;
      break;
    }
  }

  // Two-line sets: a line 1 followed by a line 2, whatever comes before
  // (a name line that looks like JSON, XML, CSV or KVN is still a name), or
  // a name line and a whole line 1 where the input ends.
  for (size_t i = 0; i + 1 < count; ++i) {
    if (IsTwoLineLine(lines[i], '1') && IsTwoLineLine(lines[i + 1], '2'))
      return Format::kTwoLine;
  }
  if (count == 2 && lines_end && IsTwoLineLine(lines[1], '1') && lines[1].size() >= 69)
    return Format::kTwoLine;

  if (LooksLikeXml(start, first)) return Format::kOmmXml;
  if (start[first] == '[' || start[first] == '{') return Format::kOmmJson;
  if (count > 0) {
    if (StartsWith(Trim(lines[0]), "CCSDS_OMM_VERS")) return Format::kOmmKvn;
    if (IsOmmCsvHeader(lines[0])) return Format::kOmmCsv;
  }
  return Format::kUnknown;
}

}  // namespace orbcull::elements
