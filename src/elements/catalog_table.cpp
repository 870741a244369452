/*
 * Folds database records and added sets into one entry per catalog number and lets a set through
 * only when its epoch is newer. NoteDatabaseRecord and MergeSet both turn an epoch into one day
 * count with CachedEpochValue, then find or make the entry through SlotOf. Records have to be
 * noted before sets are merged, because noting one overwrites `latest` even where a merged set had
 * raised it.
 */
#include "elements/catalog_table.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "calendar/day_number.h"

namespace orbcull::elements {

namespace {

constexpr double kLowest = -std::numeric_limits<double>::infinity();

bool Sound(double epoch_day) {
  constexpr double kLimit = 2147483648.0;  // 2^31
  return std::isfinite(epoch_day) && epoch_day > -kLimit && epoch_day < kLimit;
}

double CachedEpochValue(CatalogTable& table, uint16_t year, double epoch_day) {
  if (!Sound(epoch_day)) return kLowest;
  // Years 64 apart share a place: 1960 and 2024 both fall on 40. The year check below then
  // recomputes, so a clash costs time but not correctness.
  CatalogTable::YearStart& start = table.year_starts[year % 64];
  if (!start.known || start.year != year) {
    start = CatalogTable::YearStart{year, true, calendar::DayNumber(0, 1, year)};
  }
  return static_cast<double>(start.day_number) + epoch_day;
}

uint32_t Hash(int32_t catalog_number) {
  return static_cast<uint32_t>(catalog_number) * 2654435761u;
}

// Rebuilds the index from the entries, whose positions do not change. References to the old slots
// are invalid afterwards.
void Grow(CatalogTable& table) {
  std::vector<CatalogTable::Slot> slots(table.slots.empty() ? 1024
                                                            : table.slots.size() * 2);
  const size_t mask = slots.size() - 1;
  for (uint32_t i = 0; i < table.entries.size(); ++i) {
    size_t at = Hash(table.entries[i].catalog_number) & mask;
    while (slots[at].entry != CatalogTable::kFree) at = (at + 1) & mask;
    slots[at] = CatalogTable::Slot{table.entries[i].catalog_number, i,
                                   table.entries[i].database_newest};
  }
  table.slots = std::move(slots);
}

}  // namespace

CatalogTable::Slot& SlotOf(CatalogTable& table, int32_t catalog_number) {
  // Keeping half the slots free lets each probe loop end. With 512 entries in 1024 slots, 513 * 2
  // exceeds 1024 and the index doubles, even if the number is already present.
  if ((table.entries.size() + 1) * 2 > table.slots.size()) Grow(table);
  const size_t mask = table.slots.size() - 1;
  size_t at = Hash(catalog_number) & mask;
  while (table.slots[at].entry != CatalogTable::kFree) {
    if (table.slots[at].catalog_number == catalog_number) return table.slots[at];
    at = (at + 1) & mask;
  }
  // The slot takes the entry count before the entry is appended, which is the new entry's index.
  table.slots[at] = CatalogTable::Slot{
      catalog_number, static_cast<uint32_t>(table.entries.size()), kLowest};
  CatalogEntry& entry = table.entries.emplace_back();
  entry.catalog_number = catalog_number;
  entry.latest = kLowest;
  entry.database_newest = kLowest;
  return table.slots[at];
}

void NoteDatabaseRecord(CatalogTable& table, const uint8_t* image) {
  const double epoch = CachedEpochValue(table, satdb::RecordEpochYear(image),
                                        satdb::RecordEpochDay(image));
  CatalogTable::Slot& slot = SlotOf(table, satdb::RecordCatalogNumber(image));
  // The test reads the slot alone: most records are not the newest.
  if (epoch < slot.database_newest) return;
  CatalogEntry& entry = table.entries[slot.entry];
  // The slot's copy and the entry's must change together, since Grow refills slots from the
  // entries.
  slot.database_newest = epoch;
  entry.in_database = true;
  entry.database_newest = epoch;
  entry.latest = epoch;
  entry.kept = KeptFieldsOfImage(image);
}

void NoteDatabaseRecords(CatalogTable& table, const uint8_t* images, size_t count) {
  // The slots of a large database lie far apart in memory: the slot of a
  // record a few ahead is fetched while this one is judged.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && !table.slots.empty()) {
      const int32_t ahead =
          satdb::RecordCatalogNumber(images + (i + kAhead) * satdb::kRecordSize);
      __builtin_prefetch(&table.slots[Hash(ahead) & (table.slots.size() - 1)]);
    }
    NoteDatabaseRecord(table, images + i * satdb::kRecordSize);
  }
}

std::optional<satdb::SatelliteRecord> MergeSet(CatalogTable& table,
                                               const ElementSet& set) {
  const auto year = static_cast<uint16_t>(set.epoch_year);
  const double epoch = CachedEpochValue(table, year, set.epoch_day);
  CatalogEntry& entry =
      table.entries[SlotOf(table, static_cast<int32_t>(set.catalog_number)).entry];
  const bool known = entry.in_database || entry.latest != kLowest;
  // Two epochs that name no time subtract to NaN; the negated test refuses the set then too.
  if (known && !(epoch - entry.latest > kNewerByDays)) return std::nullopt;
  entry.latest = epoch;
  return MapToRecord(set, entry.in_database ? &entry.kept : nullptr);
}

}  // namespace orbcull::elements
