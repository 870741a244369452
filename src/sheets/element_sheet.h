// The element sheet of one satellite: a small text file NNNNN.SAT beside
// the database, named by the last five digits of the catalog number,
// rewritten only when its file date no longer matches the record, and then
// stamped with the record's date.
#pragma once

#include <string>
#include <string_view>

#include "calendar/epoch.h"
#include "platform/platform.h"
#include "satdb/record.h"

namespace orbcull::sheets {

// The full name of a record's sheet in the database directory.
std::string SheetName(std::string_view directory, const satdb::SatelliteRecord& record);

// The sheet's text, 21 lines ended by CR LF.
std::string SheetText(const satdb::SatelliteRecord& record);

// Writes and stamps the sheet unless it is current. Every failure stays
// with the sheet: nothing is reported and no file is left open.
void UpdateElementSheet(platform::Platform& platform, std::string_view directory,
                        const satdb::SatelliteRecord& record,
                        const calendar::DecodedEpoch& epoch);

}  // namespace orbcull::sheets
