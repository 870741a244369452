// The OMM readers that are not written yet: their formats are found, and
// reported as not readable by this build.
#include "elements/readers.h"

namespace orbcull::elements {

ReadOutcome ReadCsvSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
ReadOutcome ReadJsonSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
ReadOutcome ReadKvnSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
ReadOutcome ReadXmlSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
bool ReadsXml() {
  return false;
}

void SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
}

}  // namespace orbcull::elements
