// One element set as a source publishes it, in the source's own units, and
// the readers that find such sets in a file of any supported format.
//
// A reader never stops at a bad set: it reports the set's first line and the
// reason, and goes on with the next. It stops only when the input cannot be
// read or is of no known format, and in JSON or XML where the text is not
// well-formed (or nests deeper than 1,000 levels): one rejection at that
// line says so, and the sets before it stand, as the sets before the cut
// of a cut-short two-line file do. Inputs are streamed: a reader holds one
// set at a time, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orbcull::elements {

enum class Format {
  kUnknown,
  kTwoLine,  // two-line sets, with or without a name line before each
  kOmmCsv,
  kOmmXml,
  kOmmJson,
  kOmmKvn,
};

// The format's name as the import's report shows it ("TLE", "OMM CSV", ...).
std::string_view FormatName(Format format);

// Whether this build reads the format (the Windows build reads no XML).
bool CanRead(Format format);

struct ElementSet {
  uint64_t line = 0;            // the set's first line in its file, from 1
  std::string name;             // as the source gives it (UTF-8), trimmed; may be empty
  bool has_name = false;        // false without a name line or OBJECT_NAME, or when empty
  std::string catalog_field;    // a two-line set's columns 3 to 7 as written;
                                // OMM's NORAD_CAT_ID as written, trimmed
  uint32_t catalog_number = 0;  // 1 to 999,999,999
  int32_t epoch_year = 0;       // four digits
  double epoch_day = 0;         // day of the year from 1.0, fraction the time of day
  double inclination = 0;       // degrees
  double ascending_node = 0;    // right ascension of the ascending node, degrees
  double eccentricity = 0;      // 0 <= e < 1
  double arg_of_perigee = 0;    // degrees
  double mean_anomaly = 0;      // degrees
  double mean_motion = 0;       // revolutions per day, above 0
  double mean_motion_dot = 0;   // first derivative as the source gives it
  int32_t revolution_number = 0;
};

// Fills `buffer` with up to `size` bytes of the input; returns the count,
// 0 at the end of the input, -1 when the input cannot be read.
using ReadBytes = std::function<int64_t(char* buffer, size_t size)>;

struct SetSink {
  std::function<void(const ElementSet&)> on_set;
  // A set that cannot be taken: its first line and why ("checksum of line 2
  // fails", "MEAN_MOTION is not a number", ...).
  std::function<void(uint64_t line, std::string_view reason)> on_rejected;
};

enum class ReadOutcome {
  kRead,               // every set was delivered or rejected (the rest of a
                       // JSON or XML text that is not well-formed in one
                       // rejection)
  kUnknownFormat,      // nothing was delivered
  kReadFailed,         // the input failed part-way; what came before was delivered
  kUnsupportedFormat,  // the format was found, but this build cannot read it
                       // (see CanRead); nothing was delivered
};

struct ReadReport {
  Format format = Format::kUnknown;
  ReadOutcome outcome = ReadOutcome::kRead;
};

// Finds the format from the first bytes of the input (never from a file
// name) and delivers every set of it, in input order.
ReadReport ReadElementSets(const ReadBytes& read, const SetSink& sink);

}  // namespace orbcull::elements
