/*
 * Lays out satellite records byte by byte, joins them into databases, and works out which records
 * a cull should keep. The field offsets stand in the RawRecord form of RecordBytes alone;
 * Database, Culled and ToSatelliteRecord go through it, so an offset changed there reaches them
 * too. Satellite and DemoRecord build a raw record first and then convert it. Nothing is kept
 * between calls, and DatedRecord alone depends on the clock.
 */
#include "support/records.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <map>
#include <type_traits>
#include <utility>

#include "support/environment.h"

namespace orbcull::test {

namespace {

// Writes the low byte first whatever the host's byte order: 1993, which is 0x07C9, becomes C9 07.
// There is no bounds check, so offset plus the value's size must stay within the image.
template <typename T>
void Put(std::string& image, size_t offset, T value) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
  auto bits = std::bit_cast<Bits>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    image[offset + i] = static_cast<char>(bits & 0xFF);
    bits = static_cast<Bits>(bits >> 8);
  }
}

}  // namespace

std::string RecordBytes(const RawRecord& r) {
  // The filler goes in first and the fields over it, so bytes 76 to 83, 112 to 119, 122 to 125 and
  // 130 to 137 keep it. A name beyond 17 bytes is cut.
  std::string image(138, static_cast<char>(r.filler));
  for (size_t i = 0; i < 17; ++i) image[i] = i < r.name.size() ? r.name[i] : '\0';
  image[17] = static_cast<char>(r.name_end);
  Put(image, 18, r.epoch_year);
  Put(image, 20, r.epoch_day);
  Put(image, 28, r.stamp_month);
  Put(image, 30, r.stamp_hour);
  Put(image, 32, r.stamp_minute);
  Put(image, 34, r.stamp_second);
  Put(image, 36, r.inclination);
  Put(image, 44, r.ascending_node);
  Put(image, 52, r.eccentricity);
  Put(image, 60, r.arg_of_perigee);
  Put(image, 68, r.mean_anomaly);
  Put(image, 84, r.mean_motion);
  Put(image, 92, r.derived_motion);
  Put(image, 100, r.revolution);
  Put(image, 104, r.frequency);
  Put(image, 120, r.estimated_step);
  Put(image, 126, r.catalog_number);
  return image;
}

std::string Database(const std::vector<RawRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += RecordBytes(r);
  return bytes;
}

std::string StoredNameAt(const std::string& database, size_t k) {
  const std::string name = database.substr(k * satdb::kRecordSize, satdb::kNameSize);
  return name.substr(0, name.find('\0'));
}

RawRecord DatedRecord(const std::string& name, int32_t catalog_number, int32_t days) {
  // Widened before the multiplication: in 32 bits, 86400 times more than 24855 days would
  // overflow.
  const Today then = LocalDateOf(time(nullptr) - static_cast<time_t>(days) * 86400);
  RawRecord record;
  record.name = name;
  record.catalog_number = catalog_number;
  record.epoch_year = static_cast<uint16_t>(then.year);
  record.epoch_day = DayOfYear(then.year, then.month, then.day) + 0.5;
  record.inclination = 98.7;
  record.mean_motion = 14.2;
  return record;
}

std::string Culled(const std::vector<RawRecord>& records) {
  // The fraction of the day is dropped, so 1993/123.9 does not beat an earlier 1993/123.1, while
  // 1994/1 beats 1993/365.
  const auto day = [](const RawRecord& r) {
    return std::pair<int, int>{r.epoch_year, static_cast<int>(r.epoch_day)};
  };
  std::map<int32_t, const RawRecord*> latest;
  for (const RawRecord& r : records) {
    // An entry already there stays as it is, and the iterator then points to it. The map holds
    // pointers into `records`, not copies.
    const auto [kept, added] = latest.emplace(r.catalog_number, &r);
    if (!added && day(r) > day(*kept->second)) kept->second = &r;
  }
  std::vector<const RawRecord*> kept;
  for (const auto& [catalog, record] : latest) kept.push_back(record);
  std::sort(kept.begin(), kept.end(),
            [](const RawRecord* a, const RawRecord* b) { return a->name < b->name; });
  std::string bytes;
  for (const RawRecord* r : kept) bytes += RecordBytes(*r);
  return bytes;
}

RawRecord RawSatellite(const std::string& name, int32_t catalog, uint16_t epoch_year,
                       double epoch_day, Stamp stamp) {
  RawRecord r;
  r.name = name;
  r.catalog_number = catalog;
  r.epoch_year = epoch_year;
  r.epoch_day = epoch_day;
  r.stamp_month = stamp.month;
  r.stamp_hour = stamp.hour;
  r.stamp_minute = stamp.minute;
  r.stamp_second = stamp.second;
  // Each element takes the remainder by a different prime, so two catalog numbers that agree in
  // one element still differ in others: 7530 gives 7530 % 97 = 61 and an inclination of 159.25.
  r.inclination = 98.25 + catalog % 97;
  r.ascending_node = 12.5 + catalog % 89;
  r.eccentricity = 0.001 * (catalog % 83);
  r.arg_of_perigee = 270.125 - catalog % 79;
  r.mean_anomaly = 45.75 + catalog % 73;
  r.mean_motion = 14.0625 + 0.0001 * (catalog % 71);
  r.derived_motion = -1e-6 * (catalog % 67);
  r.revolution = 10000 + catalog % 61;
  r.frequency = 435.5 + 0.25 * (catalog % 59);
  r.estimated_step = static_cast<uint16_t>(5 + catalog % 53);
  return r;
}

satdb::SatelliteRecord Satellite(const std::string& name, int32_t catalog,
                                 uint16_t epoch_year, double epoch_day, Stamp stamp) {
  return ToSatelliteRecord(RawSatellite(name, catalog, epoch_year, epoch_day, stamp));
}

satdb::SatelliteRecord ToSatelliteRecord(const RawRecord& record) {
  satdb::SatelliteRecord held;
  held.name = record.name;
  const std::string bytes = RecordBytes(record);
  std::copy(bytes.begin() + satdb::kBodyOffset, bytes.end(), held.body.begin());
  return held;
}

std::string RecordBytes(const satdb::SatelliteRecord& record) {
  std::string image(satdb::kBodyOffset, '\0');
  // The cut keeps a long name out of byte 17 and the body.
  std::copy_n(record.name.begin(), std::min(record.name.size(), satdb::kNameSize),
              image.begin());
  image.append(record.body.begin(), record.body.end());
  return image;
}

RawRecord RawDemoRecord() {
  // The stamp agrees with the epoch: 0.112 of a day is 9676.8 seconds, or 02:41:16.8.
  RawRecord r = RawSatellite("DEMOSAT 7", 7530, 1993, 123.112, {5, 2, 41, 17});
  r.inclination = 57.1209;
  r.ascending_node = 5.5;
  r.eccentricity = 0.601;
  r.arg_of_perigee = 231.0415;
  r.mean_anomaly = 12.3456;
  r.mean_motion = 2.09727311;
  r.derived_motion = -0.00000032;
  r.revolution = 4187;
  r.frequency = 145.825;
  r.estimated_step = 30;
  return r;
}

satdb::SatelliteRecord DemoRecord() {
  return ToSatelliteRecord(RawDemoRecord());
}

}  // namespace orbcull::test
