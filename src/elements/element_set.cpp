#include "elements/element_set.h"

#include <optional>

#include "elements/detection.h"
#include "elements/input.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {
// How much of its start an input may spend on blank and comment lines
// before it counts as of no known format.
constexpr size_t kMaxDetectionBytes = 1 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kUnknown:
      return "unknown";
    case Format::kTwoLine:
      return "TLE";
    case Format::kOmmCsv:
      return "OMM CSV";
    case Format::kOmmXml:
      return "OMM XML";
    case Format::kOmmJson:
      return "OMM JSON";
    case Format::kOmmKvn:
      return "OMM KVN";
  }
  // Reached only by a value outside the enum.
  return "unknown";
}

bool CanRead(Format format) {
  return format != Format::kUnknown && (format != Format::kOmmXml || ReadsXml());
}

ReadReport ReadElementSets(const ReadBytes& read, const SetSink& sink) {
  Input input(read);
  ReadReport report;
  while (Pending(input).size() < kByteOrderMark.size() && Fill(input)) {
  }
  if (Pending(input).starts_with(kByteOrderMark)) input.start += kByteOrderMark.size();
  std::optional<Format> format;
  while (!(format = DetectFormat(Pending(input), input.ended || input.failed))) {
    if (Pending(input).size() > kMaxDetectionBytes) {
      format = Format::kUnknown;
      break;
    }
    Fill(input);
  }
  // Where the input failed after its first lines, its reader still takes
  // the sets before the failure; but a format told only by the cut (a line
  // cut short, fewer lines than the detection looks at) is not reported as
  // found, so that a caller that cut the input itself reads on.
  if (input.failed && *format == Format::kUnknown) {
    report.outcome = ReadOutcome::kReadFailed;
    return report;
  }
  const bool found_at_cut = input.failed && !DetectFormat(Pending(input), false);
  report.format = *format;
  switch (*format) {
    case Format::kUnknown:
      report.outcome = ReadOutcome::kUnknownFormat;
      break;
    case Format::kTwoLine:
      report.outcome = ReadTwoLineSets(input, sink);
      break;
    case Format::kOmmCsv:
      report.outcome = ReadCsvSets(input, sink);
      break;
    case Format::kOmmXml: {
      bool found_omm = false;
      report.outcome = ReadXmlSets(input, sink, found_omm);
      // The parser, not the first bytes, found whether it is OMM.
      if (!found_omm) report.format = Format::kUnknown;
      break;
    }
    case Format::kOmmJson:
      report.outcome = ReadJsonSets(input, sink);
      break;
    case Format::kOmmKvn:
      report.outcome = ReadKvnSets(input, sink);
      break;
  }
  if (found_at_cut) report.format = Format::kUnknown;
  return report;
}

}  // namespace orbcull::elements
