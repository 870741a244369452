// The build for Windows has no XML parser to link (no package provides
// one built for it), so it finds XML but reads none.
#include "elements/readers.h"

namespace orbcull::elements {

bool ReadsXml() {
  return false;
}

ReadOutcome ReadXmlSets(Input&, const SetSink&, bool& found_omm) {
  found_omm = true;  // as far as this build can tell
  return ReadOutcome::kUnsupportedFormat;
}

}  // namespace orbcull::elements
