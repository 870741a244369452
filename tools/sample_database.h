// Sample databases for the demo and the benchmark: realistic element sets
// dated relative to a given day, written as raw 138-byte records.
#pragma once

#include <cstdint>
#include <string>

namespace orbcull::tools {

struct Day {
  int year, month, day;
};

// A dozen well-known satellites, some recent and some stale relative to
// `today`, with duplicate element sets, names in mixed case and blank
// padding, two-digit years, a "SUN" and a "MOON".
std::string DemoDatabase(Day today);

// `records` records over `catalogs` catalog numbers, epochs spread over the
// 300 days before `today`, so that every catalog number is retained by a
// 12-month run. Deterministic for a given seed.
std::string LargeDatabase(Day today, int64_t records, int32_t catalogs, uint32_t seed);

// `count` three-line element sets, a name line and the two lines with their
// checksums, for catalog numbers 1 to `count` (Alpha-5 past 99,999), each
// with its epoch at noon of `today`.
std::string ThreeLineSets(Day today, int32_t count);

}  // namespace orbcull::tools
