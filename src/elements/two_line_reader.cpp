// Two-line element sets, each line 69 columns:
//
//   line 1: 1 (col 1), catalog number (3-7), classification (8),
//           international designator (10-17), epoch year (19-20),
//           epoch day of the year with its fraction (21-32), first
//           derivative of the mean motion (34-43), second derivative
//           (45-52), drag term (54-61), ephemeris type (63), element set
//           number (65-68), checksum (69);
//   line 2: 2 (col 1), catalog number (3-7), inclination (9-16), right
//           ascension of the ascending node (18-25), eccentricity with an
//           implied leading decimal point (27-33), argument of perigee
//           (35-42), mean anomaly (44-51), mean motion (53-63), revolution
//           number (64-68), checksum (69).
//
// A name line may come before line 1 (a three-line set), with or without
// a leading "0 ". Blank lines and lines that begin with `#` are ignored. A
// blank inside the eccentricity or the first derivative is a zero digit,
// as orbit libraries read these fixed columns (" 006703" is .0006703).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/readers.h"
#include "elements/values.h"

namespace orbcull::elements {

namespace {

constexpr size_t kLineLength = 69;

constexpr FieldNames kTwoLineNames = {
    .inclination = "inclination",
    .ascending_node = "right ascension of the ascending node",
    .eccentricity = "eccentricity",
    .arg_of_perigee = "argument of perigee",
    .mean_anomaly = "mean anomaly",
    .mean_motion = "mean motion",
    .mean_motion_dot = "first derivative of the mean motion",
};

// Columns `first` to `last` (from 1) of a line of at least 69 columns.
std::string_view Columns(std::string_view line, size_t first, size_t last) {
  return line.substr(first - 1, last - first + 1);
}

// What each byte adds to a line's checksum: a digit its value, a minus
// sign one, everything else nothing. Written without branches over a
// fixed length, so that the compiler sums many bytes at a time: a large
// import sums 200,000 lines.
bool ChecksumMatches(std::string_view line) {
  const char* text = line.data();
  unsigned sum = 0;
  for (size_t i = 0; i < kLineLength - 1; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned digit = static_cast<unsigned>(c - '0');
    sum += digit <= 9 ? digit : (c == '-' ? 1u : 0u);
  }
  const char check = line[kLineLength - 1];
  return check >= '0' && check <= '9' && static_cast<int>(sum % 10) == check - '0';
}

// Five digits, or Alpha-5: a letter for the first two digits (A = 10 to
// Z = 33, without I and O) and four digits. Leading blanks count as zeros.
std::optional<int64_t> CatalogNumber(std::string_view field) {
  size_t blanks = 0;
  while (blanks < field.size() && field[blanks] == ' ') ++blanks;
  if (blanks == field.size()) return std::nullopt;
  int64_t lead = 0;
  const char first = field[blanks];
  if (blanks == 0 && first >= 'A' && first <= 'Z') {
    if (first == 'I' || first == 'O') return std::nullopt;
    lead = 10 + (first - 'A') - (first > 'I' ? 1 : 0) - (first > 'O' ? 1 : 0);
    field.remove_prefix(1);
  } else {
    field.remove_prefix(blanks);
  }
  int64_t number = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return lead != 0 ? lead * 10'000 + number : number;
}

// A field whose digits stand at fixed places, as orbit libraries read it:
// a blank between its first and last character that is not a blank (or
// anywhere, with `leading` set, for a field whose decimal point is implied
// before its first column) is a zero digit. A field of blanks alone is
// left empty: it holds no number.
std::string BlanksAsZeros(std::string_view field, bool leading) {
  size_t first = 0;
  while (first < field.size() && IsBlank(field[first])) ++first;
  if (first == field.size()) return {};
  size_t last = field.size();
  while (IsBlank(field[last - 1])) --last;
  if (leading) first = 0;
  std::string digits(field.substr(first, last - first));
  std::replace(digits.begin(), digits.end(), ' ', '0');
  return digits;
}

// The first derivative of the mean motion: a sign (blank, + or -) and a
// number that may begin with its decimal point.
std::optional<double> SignedReal(std::string_view raw_field) {
  const std::string digits = BlanksAsZeros(raw_field, false);
  std::string_view field = digits;
  if (field.empty()) return std::nullopt;
  bool negative = false;
  if (field.front() == '-' || field.front() == '+') {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty() || field.front() == '-' || field.front() == '+') return std::nullopt;
  const std::optional<double> value = ParseReal(field);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The two lines' shape: whole, their checksums right, and one catalog
// number on both; false with the reason the set cannot be taken.
bool CheckLines(std::string_view line1, std::string_view line2, int64_t& catalog,
                std::string& reason) {
  if (line1.size() < kLineLength) {
    reason = "line 1 is shorter than 69 columns";
    return false;
  }
  if (line2.size() < kLineLength) {
    reason = "line 2 is shorter than 69 columns";
    return false;
  }
  if (!ChecksumMatches(line1)) {
    reason = "checksum of line 1 fails";
    return false;
  }
  if (!ChecksumMatches(line2)) {
    reason = "checksum of line 2 fails";
    return false;
  }
  const std::optional<int64_t> catalog1 = CatalogNumber(Columns(line1, 3, 7));
  if (!catalog1) {
    reason = "catalog number of line 1 is not a number";
    return false;
  }
  const std::optional<int64_t> catalog2 = CatalogNumber(Columns(line2, 3, 7));
  if (!catalog2) {
    reason = "catalog number of line 2 is not a number";
    return false;
  }
  if (*catalog1 != *catalog2) {
    reason = "catalog numbers of line 1 and line 2 differ";
    return false;
  }
  if (!IsCatalogNumber(*catalog1)) {
    reason = NotCatalogNumberReason("catalog number");
    return false;
  }
  catalog = *catalog1;
  return true;
}

// Line 1's epoch and first derivative of the mean motion.
bool ReadLine1(std::string_view line1, ElementSet& set, std::string& reason) {
  const std::string_view year_field = Columns(line1, 19, 20);
  const std::optional<double> day = ParseReal(Columns(line1, 21, 32));
  if (!AllDigits(year_field) || !day) {
    reason = "epoch is not a number";
    return false;
  }
  const int32_t two_digit_year = (year_field[0] - '0') * 10 + (year_field[1] - '0');
  set.epoch_year = two_digit_year >= 57 ? 1900 + two_digit_year : 2000 + two_digit_year;
  set.epoch_day = *day;
  if (!(*day >= 1 && *day < DaysInYear(set.epoch_year) + 1)) {
    reason = "epoch names no real date and time";
    return false;
  }
  const std::optional<double> mean_motion_dot = SignedReal(Columns(line1, 34, 43));
  if (!mean_motion_dot) {
    reason = "first derivative of the mean motion is not a number";
    return false;
  }
  set.mean_motion_dot = *mean_motion_dot;
  return true;
}

// Line 2's elements and revolution number.
bool ReadLine2(std::string_view line2, ElementSet& set, std::string& reason) {
  const std::pair<std::string_view, double*> reals[] = {
      {Columns(line2, 9, 16), &set.inclination},
      {Columns(line2, 18, 25), &set.ascending_node},
      {Columns(line2, 35, 42), &set.arg_of_perigee},
      {Columns(line2, 44, 51), &set.mean_anomaly},
      {Columns(line2, 53, 63), &set.mean_motion},
  };
  const std::string_view names[] = {
      kTwoLineNames.inclination, kTwoLineNames.ascending_node,
      kTwoLineNames.arg_of_perigee, kTwoLineNames.mean_anomaly,
      kTwoLineNames.mean_motion};
  for (size_t i = 0; i < std::size(reals); ++i) {
    const std::optional<double> value = ParseReal(reals[i].first);
    if (!value) {
      reason = std::string(names[i]) + " is not a number";
      return false;
    }
    *reals[i].second = *value;
  }
  const std::string eccentricity = BlanksAsZeros(Columns(line2, 27, 33), true);
  if (!AllDigits(eccentricity)) {
    reason = "eccentricity is not a number";
    return false;
  }
  set.eccentricity = *ParseReal("0." + eccentricity);
  const std::string_view revolution = Trim(Columns(line2, 64, 68));
  if (!revolution.empty()) {
    if (!AllDigits(revolution)) {
      reason = "revolution number is not a number";
      return false;
    }
    set.revolution_number = static_cast<int32_t>(*ParseWhole(revolution));
  }
  return true;
}

// Reads a set from its lines; false with the reason it cannot be taken.
bool ParseSet(const std::optional<Line>& name, const Line& first, const Line& second,
              ElementSet& set, std::string& reason) {
  int64_t catalog = 0;
  if (!CheckLines(first.text, second.text, catalog, reason)) return false;
  set = ElementSet{};
  set.line = name ? name->number : first.number;
  if (name) {
    std::string_view text = Trim(name->text);
    if (text == "0" || text.starts_with("0 ")) text = Trim(text.substr(1));
    set.name = std::string(text);
    set.has_name = !set.name.empty();
  }
  set.catalog_field = std::string(Columns(first.text, 3, 7));
  set.catalog_number = static_cast<uint32_t>(catalog);
  if (!ReadLine1(first.text, set, reason) || !ReadLine2(second.text, set, reason))
    return false;
  reason = CheckElements(set, kTwoLineNames);
  return reason.empty();
}

}  // namespace

ReadOutcome ReadTwoLineSets(Input& input, const SetSink& sink) {
  std::optional<Line> name;   // a name line waiting for its line 1
  std::optional<Line> first;  // a line 1 waiting for its line 2
  auto set_start = [&]() { return name ? name->number : first->number; };
  Line line;
  ElementSet set;
  std::string reason;
  while (NextLine(input, line)) {
    if (IsBlankLine(line.text) || line.text[0] == '#') continue;
    if (IsTwoLineLine(line.text, '2') && first) {
      if (ParseSet(name, *first, line, set, reason)) {
        sink.on_set(set);
      } else {
        sink.on_rejected(set_start(), reason);
      }
      name.reset();
      first.reset();
      continue;
    }
    if (first) {
      sink.on_rejected(set_start(), "line 2 is missing");
      name.reset();
      first.reset();
    }
    if (IsTwoLineLine(line.text, '1')) {
      first = line;
    } else if (IsTwoLineLine(line.text, '2')) {
      sink.on_rejected(name ? name->number : line.number, "line 1 is missing");
      name.reset();
    } else {
      if (name) sink.on_rejected(name->number, "line 1 is missing");
      name = line;
    }
  }
  if (input.failed) return ReadOutcome::kReadFailed;
  if (first) {
    sink.on_rejected(set_start(), "line 2 is missing");
  } else if (name) {
    sink.on_rejected(name->number, "line 1 is missing");
  }
  return ReadOutcome::kRead;
}

}  // namespace orbcull::elements
