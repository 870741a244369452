// Stage 2: walks the retained list in name order, reads each record again,
// keeps its element sheet current, lists it and appends it to the new
// database; then closes both databases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/epoch.h"
#include "platform/platform.h"
#include "satdb/record.h"
#include "satdb/retained_list.h"

namespace orbcull::satdb {

// A sheet written whole and closed, waiting for its stamp: its plain name
// in the database directory and the date and time it is to get.
struct SheetStamp {
  std::string name;
  platform::PackedDateTime stamp;
};

// What the sheet updater keeps from one call to the next during the pass:
// the database directory, the names that one listing of it, made when
// the updater saw fit, showed, and the sheets written so far, unstamped.
struct SheetPass {
  std::string_view directory;
  bool listed = false;
  std::vector<bool> names_present;  // indexed as the updater numbers them
  std::vector<SheetStamp> stamps;
  // For each sheet number, 1 + the index of its stamp waiting in `stamps`,
  // or 0: a sheet written earlier in the pass counts by the stamp it is to
  // get. Empty until the first sheet is written.
  std::vector<uint32_t> awaiting;
};

// Stamps the written sheets, once one sync has made all their texts
// durable: a stamp says "this sheet is current", which a power cut must
// never leave on a sheet whose text it took away. A failed sync leaves
// them all unstamped, so the next run writes them again. Each stamp is set
// by name on the name's own entry, never through a symbolic link.
void StampWrittenSheets(platform::Platform& platform, std::string_view directory,
                        std::vector<SheetStamp>& stamps);

// Brings one record's element sheet up to date; reports nothing.
using SheetUpdater = void (*)(platform::Platform& platform, SheetPass& pass,
                              const SatelliteRecord& record,
                              const calendar::DecodedEpoch& epoch);

// Returns true when the new database is whole: every record was read again
// and written, and the file was flushed, synced and closed. Both databases
// are closed in any case. `update_sheet` may be null; the sheets it wrote
// are stamped after the last record (StampWrittenSheets).
bool ExtractValidSatellites(platform::Platform& platform, platform::File old_database,
                            platform::File new_database, const RetainedList& list,
                            std::string_view directory, SheetUpdater update_sheet);

// One listing row: catalog number, date, time and name, ended by CR LF.
void AppendListingRow(std::string& out, int32_t catalog_number,
                      std::string_view epoch_text, std::string_view name);

}  // namespace orbcull::satdb
