// The build for Windows has no XML parser to link (no package provides
// one built for it), so it finds XML but reads none.
#include "elements/readers.h"

namespace orbcull::elements {

bool ReadsXml() {
  return false;
}

ReadOutcome ReadXmlSets(Input&, const SetSink&) {
  return ReadOutcome::kUnsupportedFormat;
}

}  // namespace orbcull::elements
