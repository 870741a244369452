// Database records as the tests build them: byte by byte as stored
// (RawRecord), or as the tool holds them in memory (satdb::SatelliteRecord),
// with one builder for a satellite and one for the demo satellite DEMOSAT 7,
// whose sheet and stamp are given here as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "satdb/record.h"

namespace orbcull::test {

// One record as stored, every byte under the test's control.
struct RawRecord {
  std::string name;      // bytes 0..16 as given, then NUL-filled
  uint8_t name_end = 0;  // byte 17
  uint16_t epoch_year = 1993;
  double epoch_day = 1.0;
  int16_t stamp_month = 1;
  int16_t stamp_hour = 0;
  int16_t stamp_minute = 0;
  int16_t stamp_second = 0;
  double inclination = 0;
  double ascending_node = 0;
  double eccentricity = 0;
  double arg_of_perigee = 0;
  double mean_anomaly = 0;
  double mean_motion = 0;
  double derived_motion = 0;
  int32_t revolution = 0;
  double frequency = 0;
  uint16_t estimated_step = 0;
  int32_t catalog_number = 0;
  uint8_t filler = 0xA5;  // the bytes that belong to no field
};

// The 138 bytes of the record as a file holds them.
std::string RecordBytes(const RawRecord& record);
std::string Database(const std::vector<RawRecord>& records);
// The name of record `k` of a database's bytes as stored, without the NUL
// bytes that fill it.
std::string StoredNameAt(const std::string& database, size_t k);

// A record with an upper-case, NUL-filled name and a four-digit year, so
// that the tool writes it back byte for byte; its epoch lies at noon of the
// local day `days` before today.
RawRecord DatedRecord(const std::string& name, int32_t catalog_number, int32_t days);

// The new database a run makes of records that are all valid and that the
// run writes back byte for byte (as DatedRecord makes them), when the names
// that are kept all differ: one record per catalog number, the latest epoch
// day winning and an equal one keeping the first, in name order.
std::string Culled(const std::vector<RawRecord>& records);

// The stamp fields of a record, as stored.
struct Stamp {
  int16_t month = 4;
  int16_t hour = 13;
  int16_t minute = 7;
  int16_t second = 42;
};

// A record with the given name (as stored), catalog number, epoch and stamp,
// and element values that differ from one catalog number to the next, so
// that a record put together from two others shows. Every element value
// prints the same with the C library's rounding as with the tool's.
RawRecord RawSatellite(const std::string& name, int32_t catalog, uint16_t epoch_year,
                       double epoch_day, Stamp stamp = {});
// The same record as the tool holds it in memory.
satdb::SatelliteRecord Satellite(const std::string& name, int32_t catalog,
                                 uint16_t epoch_year, double epoch_day, Stamp stamp = {});

// A raw record as the tool holds it: the name as given (not upper-cased),
// bytes 18 to 137 as RecordBytes lays them out.
satdb::SatelliteRecord ToSatelliteRecord(const RawRecord& record);
// The 138 bytes a file holds for a record in memory: the name as held,
// NUL-filled, byte 17 zero, then the body. Unlike the tool's own encoding
// the name keeps its case.
std::string RecordBytes(const satdb::SatelliteRecord& record);

// The demo satellite DEMOSAT 7, catalog number 7530, epoch 1993 day 123.112
// (3 May 1993 02:41:17), stamped 5/2/41/17; the bytes without a field hold
// 0xA5, which the sheet must never show.
RawRecord RawDemoRecord();
satdb::SatelliteRecord DemoRecord();

// The demo satellite's sheet 07530.SAT, 458 bytes in 21 lines.
inline const std::string kDemoSheet =
    "Satellite:        DEMOSAT 7\r\n"
    "NASA Catalog:     07530\r\n"
    "\r\n"
    "Epoch Year/Date:  1993/123.11200000\r\n"
    "\r\n"
    "Mean Anomoly:      12.34560000\r\n"
    "Arg of Perigee:   231.04150000\r\n"
    "R.A.A.N:            5.50000000\r\n"
    "Inclination:       57.12090000\r\n"
    "Eccentricity:       0.60100000\r\n"
    "\r\n"
    "Mean Motion:        2.09727311\r\n"
    "Derived Motion:    -0.00000032\r\n"
    "\r\n"
    "Estimated Step:    30\r\n"
    "\r\n"
    "Revolution:       4187\r\n"
    "\r\n"
    "Frequency:             145.825000 MHz\r\n"
    "\r\n"
    "Last Updated:     03 May 1993 @ 02:41:17z\r\n";

// The demo sheet's stamp: 3 May 1993 02:41:16, the seconds stored halved.
inline constexpr platform::PackedDateTime kDemoStamp{0x1AA3, 0x1528};

}  // namespace orbcull::test
