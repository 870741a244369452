// Element sets as the import's tests build them, and a stand-in for the
// format readers that turns a plain list of sets into them, so that the
// run's tests show the run, whatever the readers do.
#pragma once

#include <cstdint>
#include <string>

#include "elements/element_set.h"

namespace orbcull::test {

// A set of the given catalog number and epoch, named as given (no name
// line where `name` is empty), with element values that differ from one
// catalog number to the next.
elements::ElementSet TestSet(uint32_t catalog, int32_t year, double epoch_day,
                             const std::string& name = "");

// The ISS as the published description of the two-line format shows it:
// epoch 2008 day 264.51782528, 20 September 2008 12:25:40.104 UTC; line 1.
elements::ElementSet IssSet();

// The stand-in reader. Its input starts with the line "SETS" (found as
// two-line sets; anything else is of no known format), then one line per
// set: "catalog year day [name]" gives TestSet of them, "! reason" a
// rejected set, and "FAIL" a read that fails there.
elements::ReadReport ReadTestSets(const elements::ReadBytes& read,
                                  const elements::SetSink& sink);

// The line of a set for ReadTestSets.
std::string TestSetLine(uint32_t catalog, int32_t year, double epoch_day,
                        const std::string& name = "");

}  // namespace orbcull::test
