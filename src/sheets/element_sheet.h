// The element sheet of one satellite: a small text file NNNNN.SAT beside
// the database, named by every digit of the catalog number (at least five),
// rewritten only when its file date no longer matches the record, and then
// stamped with the record's date.
#pragma once

#include <string>
#include <string_view>

#include "calendar/epoch.h"
#include "platform/platform.h"
#include "satdb/extraction.h"
#include "satdb/record.h"

namespace orbcull::sheets {

// Every digit of a catalog number taken as unsigned, at least five:
// 07530, 123456, 4294967295 for -1. The sheet's name and its
// "NASA Catalog:" line.
std::string CatalogText(uint32_t catalog_number);

// The full name of a record's sheet in the database directory.
std::string SheetName(std::string_view directory, const satdb::SatelliteRecord& record);

// The sheet's text, 21 lines ended by CR LF.
std::string SheetText(const satdb::SatelliteRecord& record);

// Writes and stamps the sheet unless it is current, step by step: the
// freshness test opens the sheet, and the stamp is set through the sheet
// opened again once the written text is closed. Every failure stays with
// the sheet: nothing is reported and no file is left open.
void UpdateElementSheet(platform::Platform& platform, std::string_view directory,
                        const satdb::SatelliteRecord& record,
                        const calendar::DecodedEpoch& epoch);

// The same during the extraction pass, with what the pass keeps. The first
// sheet that cannot be opened for the freshness test makes the pass list
// the directory's sheets, once. From then on a sheet that listing showed
// absent is created at once, exclusively, written, closed and, only when
// the close succeeded, stamped by its name; a listed sheet, or one whose
// name has appeared since, goes through the steps above. What a run leaves
// on disk, and after any failure, is the same either way.
void UpdateElementSheet(platform::Platform& platform, satdb::SheetPass& pass,
                        const satdb::SatelliteRecord& record,
                        const calendar::DecodedEpoch& epoch);

}  // namespace orbcull::sheets
