// The element sheet of one satellite: a small text file NNNNN.SAT beside
// the database, named by every digit of the catalog number (at least five),
// rewritten only when its file date no longer matches the record, and then
// stamped with the record's date.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A sheet written whole and closed, waiting for its stamp: its plain name
// in the database directory and the date and time it is to get.
struct SheetStamp {
  std::string name;
  platform::PackedDateTime stamp;
};

// What keeping the sheets current holds from one sheet to the next during
// the extraction pass: the database directory, the names that one listing
// of it, made when a sheet turned out to be missing, showed, and the
// sheets written so far, waiting unstamped.
struct SheetPass {
  std::string directory;
  // The database whose owner and group each sheet written gets, where the
  // run may give a file another owner; none to keep what the create gave.
  std::optional<platform::File> owner_of;
  bool listed = false;
  std::vector<bool> names_present;  // indexed by the sheet's five digits
  std::vector<SheetStamp> stamps;
  // For each five-digit sheet number, 1 + the index of its stamp waiting
  // in `stamps`, or 0: a sheet written earlier in the pass counts by the
  // stamp it is to get. Empty until the first sheet is written.
  std::vector<uint32_t> awaiting;
  // The same for the sheets of wider numbers, which are few.
  std::unordered_map<uint32_t, uint32_t> awaiting_wide;
};

// Writes the sheet unless it is current, step by step: the freshness test
// opens the sheet, a stale sheet that is the run's own is written over in
// place and cut to length, and the written text is closed unstamped; its stamp
// waits in the pass (StampWrittenSheets). Every failure stays with the
// sheet: nothing is reported and no file is left open.
//
// The first sheet of the pass that cannot be opened for the freshness test
// makes the pass list the directory's sheets, once. From then on a sheet
// that listing showed absent is created at once, exclusively, written and
// closed; a listed sheet, or one whose name has appeared since, goes
// through the steps above. What a run leaves on disk, and after any
// failure, is the same either way.
void UpdateElementSheet(platform::Platform& platform, SheetPass& pass,
                        const satdb::SatelliteRecord& record,
                        const calendar::DecodedEpoch& epoch);

// Stamps the sheets the pass wrote, once one sync has made all their texts
// durable: a stamp says "this sheet is current", which a power cut must
// never leave on a sheet whose text it took away. A failed sync leaves
// them all unstamped, so the next run writes them again. Each stamp is set
// by name on the name's own entry, never through a symbolic link.
void StampWrittenSheets(platform::Platform& platform, SheetPass& pass);

// The pass as stage 2's sheet keeper, its stamps set after the last
// record; `pass` must outlast the extraction.
satdb::SheetKeeper SheetKeeperOf(SheetPass& pass);

}  // namespace orbcull::sheets
