// Finding an input's format from its first bytes.
#pragma once

#include <optional>
#include <string_view>

#include "elements/element_set.h"

namespace orbcull::elements {

// The format of an input that begins with `start` (its byte-order mark
// already taken off), or none when `start` does not yet tell and more of
// the input may follow (`at_end` false). Blank lines may come first, and
// before two-line sets, CSV and KVN also lines that begin with `#`. The
// shape of the first lines decides first: a line 1 followed by a line 2
// makes two-line sets, whatever the lines before them look like. XML is
// found by its first bytes alone; the XML reader judges the rest.
std::optional<Format> DetectFormat(std::string_view start, bool at_end);

}  // namespace orbcull::elements
