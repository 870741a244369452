// The readers of the formats, each given the input after its format was
// found (the byte-order mark taken off, nothing else), and the sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "elements/element_set.h"
#include "elements/input.h"

namespace orbcull::elements {

ReadOutcome ReadTwoLineSets(Input& input, const SetSink& sink);
ReadOutcome ReadCsvSets(Input& input, const SetSink& sink);
ReadOutcome ReadJsonSets(Input& input, const SetSink& sink);
ReadOutcome ReadKvnSets(Input& input, const SetSink& sink);
// XML is found by its first bytes; its parser judges the rest. ReadXmlSets
// gives kUnknownFormat, with nothing delivered, where the first element is
// no OMM or NDM or the text up to it is not XML; `found_omm` says whether
// it got as far as an OMM or NDM element (false where the input failed
// before one). Where the build has no XML parser, ReadXmlSets gives
// kUnsupportedFormat and ReadsXml is false.
ReadOutcome ReadXmlSets(Input& input, const SetSink& sink, bool& found_omm);
bool ReadsXml();

// The fields of one CSV line, quotes as RFC 4180 writes them; a quoted
// field left open runs to the line's end.
void SplitCsvLine(std::string_view line, std::vector<std::string>& fields);

}  // namespace orbcull::elements
