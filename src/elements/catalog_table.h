// What the import knows of each catalog number: the latest epoch the
// database and the sets added so far hold for it, and the fields of the
// database's newest record that a new set takes over. One small entry per
// catalog number, however many records the database holds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "elements/element_set.h"
#include "elements/record_mapping.h"
#include "satdb/record.h"

namespace orbcull::elements {

// Epochs compare as one number: days from the calendar's day 0, the
// fraction the time of day. An epoch day that is not finite, or whose whole
// part does not fit in 32 bits, names no time and comes before every other.
// A set is newer when its epoch is later than the latest known by more
// than one millisecond.
inline constexpr double kNewerByDays = 0.001 / 86400.0;

struct CatalogEntry {
  int32_t catalog_number = 0;
  double latest = 0;           // the latest epoch held, database or added
  double database_newest = 0;  // the epoch of `kept`
  bool in_database = false;
  KeptFields kept;  // of the newest database record, where in_database
};

// The entries, and an open-addressed index of them by catalog number: a
// million records over a hundred thousand catalog numbers are looked up
// in a table that stays in the processor's caches.
struct CatalogTable {
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    int32_t catalog_number = 0;
    uint32_t entry = kFree;
    double database_newest = 0;  // the entry's, kept here for the database pass
  };
  std::vector<CatalogEntry> entries;
  std::vector<Slot> slots;  // a power of two, at most half of them used
  // The day numbers of day 0 of the years looked up, by the year's low
  // bits: a database's epochs span few years.
  struct YearStart {
    uint16_t year = 0;
    bool known = false;
    int32_t day_number = 0;
  };
  YearStart year_starts[64];
};

// The slot of a catalog number's entry, made (in_database false, epochs
// lowest) where the table has none.
CatalogTable::Slot& SlotOf(CatalogTable& table, int32_t catalog_number);

// Takes one record of the database (a whole 138-byte image) into the
// table; the newest by epoch wins, the later of two equal ones.
void NoteDatabaseRecord(CatalogTable& table, const uint8_t* image);
// Takes `count` consecutive record images into the table, as one by one.
void NoteDatabaseRecords(CatalogTable& table, const uint8_t* images, size_t count);

// The record of `set` when it is newer than everything known for its
// catalog number, which it then becomes; nothing when it is not newer.
std::optional<satdb::SatelliteRecord> MergeSet(CatalogTable& table,
                                               const ElementSet& set);

}  // namespace orbcull::elements
