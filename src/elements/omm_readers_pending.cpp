// The OMM readers that are not written yet: their formats are found, and
// reported as not readable by this build.
#include "elements/readers.h"

namespace orbcull::elements {

ReadOutcome ReadJsonSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
ReadOutcome ReadXmlSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}
bool ReadsXml() {
  return false;
}

}  // namespace orbcull::elements
