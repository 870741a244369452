#include "elements/catalog_table.h"

#include <cmath>
#include <limits>

#include "calendar/day_number.h"

namespace orbcull::elements {

double EpochValue(uint16_t epoch_year, double epoch_day) {
  constexpr double kLimit = 2147483648.0;  // 2^31
  if (!std::isfinite(epoch_day) || epoch_day <= -kLimit || epoch_day >= kLimit) {
    return -std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(calendar::DayNumber(0, 1, epoch_year)) + epoch_day;
}

void NoteDatabaseRecord(CatalogTable& table, const uint8_t* image) {
  satdb::SatelliteRecord record;
  satdb::DecodeRecord(image, record);
  const double epoch = EpochValue(satdb::EpochYear(record), satdb::EpochDay(record));
  auto [it, inserted] = table.entries.try_emplace(satdb::CatalogNumber(record));
  CatalogEntry& entry = it->second;
  if (!inserted && epoch < entry.database_newest) return;
  entry.in_database = true;
  entry.database_newest = epoch;
  entry.latest = epoch;
  entry.kept = KeptFieldsOf(record);
}

std::optional<satdb::SatelliteRecord> MergeSet(CatalogTable& table,
                                               const ElementSet& set) {
  const auto year = static_cast<uint16_t>(set.epoch_year);
  const double epoch = EpochValue(year, set.epoch_day);
  const auto catalog = static_cast<int32_t>(set.catalog_number);
  auto [it, inserted] = table.entries.try_emplace(catalog);
  CatalogEntry& entry = it->second;
  if (!inserted && !(epoch - entry.latest > kNewerByDays)) return std::nullopt;
  entry.latest = epoch;
  return MapToRecord(set, entry.in_database ? &entry.kept : nullptr);
}

}  // namespace orbcull::elements
