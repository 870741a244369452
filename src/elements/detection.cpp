/*
 * Tells the format from a growing prefix of the input. The first non-blank character settles XML
 * or JSON; otherwise the first one or two telling lines decide between KVN, CSV and two-line sets.
 * While more bytes could still change the answer, nullopt asks the caller for a longer prefix, and
 * with at_end true there is always an answer. Nothing is kept between calls, so each one starts
 * again at the first byte.
 */
#include "elements/detection.h"

#include <string>
#include <vector>

#include "elements/input.h"
#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}
bool IsTwoLineLine(std::string_view line, char number) {
  return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

// XML: past the declaration, comments and a document type, the first
// element is an OMM or the NDM that holds OMMs (prefixed or not).
std::optional<Format> DetectXml(std::string_view text, bool at_end) {
  size_t at = 0;
  while (true) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::string_view rest = text.substr(at);
    if (rest.empty()) break;
    if (rest[0] != '<') return Format::kUnknown;
    std::string_view close;
    if (StartsWith(rest, "<?")) {
      close = "?>";
    } else if (StartsWith(rest, "<!--")) {
      close = "-->";
    } else if (StartsWith(rest, "<!")) {
      if (rest.size() < 4 && !at_end) return std::nullopt;  // perhaps a comment
      close = ">";
    }
    // No closing mark was chosen, so this is the first element's tag and its name decides.
    if (close.empty()) {
      size_t name_end = 1;
      while (name_end < rest.size() && !IsBlank(rest[name_end]) &&
             rest[name_end] != '>' && rest[name_end] != '/') {
        ++name_end;
      }
      // A name that reaches the end of the prefix may go on: omm could still become ommx.
      if (name_end == rest.size() && !at_end) return std::nullopt;
      std::string_view name = rest.substr(1, name_end - 1);
      if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
      }
      return name == "ndm" || name == "omm" ? Format::kOmmXml : Format::kUnknown;
    }
    size_t from = 0;
    if (StartsWith(rest, "<!DOCTYPE")) {
      // An internal subset in brackets holds declarations of its own.
      const size_t bracket = rest.find_first_of("[>");
      // Whichever of the two characters comes first tells whether there is a subset. With one, the
      // search for the end starts at its closing bracket; otherwise the end of an inner ENTITY
      // declaration would be taken for the end of the document type.
      if (bracket != std::string_view::npos && rest[bracket] == '[')
        from = rest.find(']');
      if (from == std::string_view::npos) break;
    }
    const size_t end = rest.find(close, from);
    if (end == std::string_view::npos) break;
    // end counts from the start of rest, not of text, so it is added to at.
    at += end + close.size();
  }
  return at_end ? std::optional<Format>(Format::kUnknown) : std::nullopt;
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

}  // namespace

std::optional<Format> DetectFormat(std::string_view start, bool at_end) {
  size_t first = 0;
  while (first < start.size() && IsBlank(start[first])) ++first;
  if (first == start.size()) {
    return at_end ? std::optional<Format>(Format::kUnknown) : std::nullopt;
  }
  if (start[first] == '<') return DetectXml(start.substr(first), at_end);
  // One character is enough here; whether the JSON is well-formed is left to its reader.
  if (start[first] == '[' || start[first] == '{') return Format::kOmmJson;

  // The line formats: the first two lines that are neither blank nor
  // comments tell.
  std::string_view lines[2];
  size_t count = 0;
  size_t at = 0;
  while (count < 2 && at < start.size()) {
    size_t end = start.find('\n', at);
    if (end == std::string_view::npos) {
      if (!at_end) break;
      end = start.size();
    }
    std::string_view line = start.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (IsBlankLine(line) || line[0] == '#') continue;
    lines[count++] = line;
    // KVN and CSV show in their first line alone; two-line sets need a second line to tell.
    if (count == 1) {
      if (StartsWith(Trim(line), "CCSDS_OMM_VERS")) return Format::kOmmKvn;
      if (IsOmmCsvHeader(line)) return Format::kOmmCsv;
    }
    if (count == 2 && IsTwoLineLine(lines[0], '1')) {
      return IsTwoLineLine(lines[1], '2') ? Format::kTwoLine : Format::kUnknown;
    }
    // A name line, then a whole line 1.
    if (count == 2) {
      return IsTwoLineLine(lines[1], '1') && lines[1].size() >= 69 ? Format::kTwoLine
                                                                   : Format::kUnknown;
    }
  }
  return at_end ? std::optional<Format>(Format::kUnknown) : std::nullopt;
}

}  // namespace orbcull::elements
