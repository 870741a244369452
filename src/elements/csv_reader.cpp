// OMM as CSV: a header row naming the columns (in any order), then one set
// per row. Fields as RFC 4180 writes them: a field in double quotes may
// hold commas, line ends and doubled quotes. Blank rows are skipped, and
// so are blank lines and lines that begin with `#` before the header.
#include <optional>
#include <string>
#include <vector>

#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

struct CsvRow {
  std::vector<std::string> fields;
  uint64_t line = 0;        // the row's first line
  bool too_long = false;    // more than kMaxLineLength bytes, the rest dropped
  bool open_quote = false;  // the input ended inside a quoted field
};

// The next byte, if it is `c`, taken.
bool TakeByte(Input& input, char c) {
  if (!HasByte(input) || input.buffer[input.start] != c) return false;
  ++input.start;
  if (c == '\n') ++input.next_line;
  return true;
}

// Reads the next row byte by byte, so that a quoted field keeps its
// meaning even where a row is too long to be kept; false at the end of
// the input or when it failed.
bool NextRow(Input& input, CsvRow& row) {
  if (!HasByte(input)) return false;
  row.fields.clear();
  row.line = input.next_line;
  row.too_long = false;
  row.open_quote = false;
  std::string field;
  size_t kept = 0;
  bool quoted = false;
  while (true) {
    if (!HasByte(input)) {
      if (input.failed) return false;
      row.open_quote = quoted;
      row.fields.push_back(std::move(field));
      return true;
    }
    char c = input.buffer[input.start++];
    if (c == '\n') ++input.next_line;
    if (quoted) {
      if (c == '"') {
        if (!TakeByte(input, '"')) {
          quoted = false;
          continue;
        }
      } else if (c == '\r' && TakeByte(input, '\n')) {
        c = '\n';
      }
    } else if (c == '"') {
      quoted = true;
      continue;
    } else if (c == ',' || c == '\n') {
      if (c == '\n' && !field.empty() && field.back() == '\r') field.pop_back();
      // The separators count towards the row's length too, so that a row
      // of nothing but commas cannot fill the memory with empty fields.
      if (!row.too_long) row.fields.push_back(std::move(field));
      field.clear();
      if (c == '\n') return true;
      if (kept < kMaxLineLength) {
        ++kept;
      } else {
        row.too_long = true;
      }
      continue;
    }
    if (kept < kMaxLineLength) {
      field += c;
      ++kept;
    } else {
      row.too_long = true;
    }
  }
}

bool IsBlankRow(const CsvRow& row) {
  return row.fields.size() == 1 && IsBlankLine(row.fields[0]);
}

}  // namespace

void SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      field += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
}

ReadOutcome ReadCsvSets(Input& input, const SetSink& sink) {
  CsvRow row;
  // The header: which key each column holds.
  std::vector<std::optional<OmmKey>> columns;
  Line comment;
  while (true) {
    if (HasByte(input) && input.buffer[input.start] == '#') {
      NextLine(input, comment);
      continue;
    }
    if (!NextRow(input, row)) break;
    if (IsBlankRow(row)) continue;
    if (row.too_long) {
      sink.on_rejected(row.line,
                       "header row is longer than 65,536 bytes; the rest of the file is "
                       "not read");
      return input.failed ? ReadOutcome::kReadFailed : ReadOutcome::kRead;
    }
    for (const std::string& name : row.fields) columns.push_back(FindOmmKey(Trim(name)));
    break;
  }
  OmmFields fields;
  while (!columns.empty() && NextRow(input, row)) {
    if (IsBlankRow(row)) continue;
    if (row.too_long) {
      sink.on_rejected(row.line, "row is longer than 65,536 bytes");
      continue;
    }
    if (row.open_quote) {
      sink.on_rejected(row.line, "a quoted field is not closed");
      continue;
    }
    if (row.fields.size() != columns.size()) {
      sink.on_rejected(row.line, "row has " + std::to_string(row.fields.size()) +
                                     " fields, the header " +
                                     std::to_string(columns.size()));
      continue;
    }
    ClearOmmFields(fields, row.line);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i]) SetOmmField(fields, *columns[i], row.fields[i]);
    }
    DeliverOmmSet(fields, sink);
  }
  return input.failed ? ReadOutcome::kReadFailed : ReadOutcome::kRead;
}

}  // namespace orbcull::elements
