// Stage 2: walks the retained list in name order, reads each record again,
// keeps its element sheet current, lists it and appends it to the new
// database; then closes both databases. The records are read again in one
// pass over the database in file order, each put at its place in the name
// order: the list is freed first, so the run needs no more memory for
// them than stage 1 held.
#pragma once

#include <cstdint>
#include <string_view>

#include "calendar/epoch.h"
#include "platform/platform.h"
#include "satdb/record.h"
#include "satdb/retained_list.h"

namespace orbcull::satdb {

// Keeps each retained record's element sheet current as stage 2 reaches
// it; reports nothing. `keep` works on `state`, which the keeper's owner
// made and which lasts the pass; a keeper without `keep` writes no sheet.
// `finish`, where set, comes once after the last record, when the new
// database's last bytes have been handed to the system: a keeper that
// holds its sheets' stamps until their texts are durable sets them then.
struct SheetKeeper {
  void (*keep)(void* state, platform::Platform& platform, const SatelliteRecord& record,
               const calendar::DecodedEpoch& epoch) = nullptr;
  void* state = nullptr;
  void (*finish)(void* state, platform::Platform& platform) = nullptr;
};

// Returns true when the new database is whole: every record was read again
// and written, and the file was flushed and synced. The old database is
// closed; the new one stays open, so that the swap can check that its name
// still reaches the file written, and is the caller's to close. The list is taken over,
// so that it can be freed as soon as its order is known.
bool ExtractValidSatellites(platform::Platform& platform, platform::File old_database,
                            platform::File new_database, RetainedList list,
                            SheetKeeper sheets);

// One listing row: catalog number, date, time and name, ended by CR LF.
void AppendListingRow(std::string& out, int32_t catalog_number,
                      const calendar::DecodedEpoch& epoch, std::string_view name);

}  // namespace orbcull::satdb
