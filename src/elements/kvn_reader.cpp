// OMM in KVN: `KEY = value` lines, one message after another, each
// beginning with CCSDS_OMM_VERS. COMMENT lines and blank lines count for
// nothing, nor do lines that begin with `#` before the first message; a
// value may end in its units in square brackets ("15.49 [rev/day]").
#include <optional>
#include <string>

#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

constexpr std::string_view kVersionKey = "CCSDS_OMM_VERS";

bool IsComment(std::string_view line) {
  return line.starts_with("COMMENT") && (line.size() == 7 || IsBlank(line[7]));
}

// The value without its units.
std::string_view WithoutUnits(std::string_view value) {
  if (value.ends_with(']')) {
    const size_t open = value.rfind('[');
    if (open != std::string_view::npos) value = Trim(value.substr(0, open));
  }
  return value;
}

}  // namespace

ReadOutcome ReadKvnSets(Input& input, const SetSink& sink) {
  OmmFields fields;
  bool in_message = false;
  std::string reason;  // why the message cannot be read, beyond its fields
  auto finish = [&]() {
    if (!in_message) return;
    if (!reason.empty()) {
      sink.on_rejected(fields.line, reason);
    } else {
      DeliverOmmSet(fields, sink);
    }
  };
  Line line;
  while (NextLine(input, line)) {
    const std::string_view text = Trim(line.text);
    if (text.empty() || IsComment(text) || (!in_message && text.starts_with('#')))
      continue;
    const size_t equals = text.find('=');
    const std::string_view key = Trim(text.substr(0, equals));
    if (equals != std::string_view::npos && key == kVersionKey) {
      finish();
      in_message = true;
      ClearOmmFields(fields, line.number);
      reason.clear();
      continue;
    }
    if (!in_message) {
      // Only what comes before the first message: found as KVN, the input
      // begins with one, so this is a line the detection let pass.
      sink.on_rejected(line.number, "CCSDS_OMM_VERS is missing");
      continue;
    }
    if (!reason.empty()) continue;
    if (line.too_long) {
      reason = "line " + std::to_string(line.number) + " is longer than 65,536 bytes";
    } else if (equals == std::string_view::npos || key.empty()) {
      reason = "line " + std::to_string(line.number) + " is not KEY = value";
    } else if (const std::optional<OmmKey> found = FindOmmKey(key)) {
      SetOmmField(fields, *found, WithoutUnits(Trim(text.substr(equals + 1))));
    }
  }
  if (input.failed) return ReadOutcome::kReadFailed;
  finish();
  return ReadOutcome::kRead;
}

}  // namespace orbcull::elements
