#include "satdb/selection.h"

#include <limits>

#include "calendar/epoch.h"
#include "satdb/record.h"

namespace orbcull::satdb {

namespace {

void WriteMark(platform::Platform& platform, Mark mark) {
  const char c = static_cast<char>(mark);
  platform.WriteOutput(std::string_view(&c, 1));
}

}  // namespace

Selection LocateValidSatellites(platform::Platform& platform, platform::File old_database,
                                int32_t cutoff_day) {
  platform.WriteOutput(
      "Stage 1: Locating valid satellites and ignoring dupliactes.\r\n\r\n");
  Selection selection;
  const std::optional<int64_t> size = platform.Size(old_database);
  if (!size) {
    WriteMark(platform, Mark::kIgnored);
    selection.lost_record = true;
    return selection;
  }
  constexpr auto kRecord = static_cast<int64_t>(kRecordSize);
  SatelliteRecord record;
  for (int64_t index = 0; index * kRecord < *size; ++index) {
    if (index > std::numeric_limits<int32_t>::max()) {
      // Records past the largest index cannot be named again in stage 2.
      WriteMark(platform, Mark::kIgnored);
      selection.lost_record = true;
      break;
    }
    const auto record_index = static_cast<int32_t>(index);
    if (!ReadRecord(platform, old_database, record_index, record)) {
      // A trailing fragment is no record; any other failed read is a lost one.
      if ((index + 1) * kRecord <= *size) selection.lost_record = true;
      WriteMark(platform, Mark::kIgnored);
      continue;
    }
    const int32_t epoch_day_number =
        calendar::EpochDayNumber(EpochYear(record), EpochDay(record));
    const bool valid =
        epoch_day_number > cutoff_day || record.name == "SUN" || record.name == "MOON";
    if (!valid) {
      WriteMark(platform, Mark::kIgnored);
      continue;
    }
    WriteMark(platform, selection.list.Offer(record.name, CatalogNumber(record),
                                             epoch_day_number, record_index));
  }
  return selection;
}

}  // namespace orbcull::satdb
