// Stage 1: reads the old database once, judges every record against the
// cutoff day and the "SUN"/"MOON" exception, and builds the retained list,
// writing one progress mark per record.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "satdb/retained_list.h"

namespace orbcull::satdb {

struct Selection {
  RetainedList list;
  // A record other than a trailing fragment could not be read, or the
  // database's size could not be learnt: the new database would lack it.
  bool lost_record = false;
};

// Throws std::bad_alloc only when memory for the list runs out.
Selection LocateValidSatellites(platform::Platform& platform, platform::File old_database,
                                int32_t cutoff_day);

}  // namespace orbcull::satdb
