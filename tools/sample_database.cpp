/*
 * Builds sample satellite data in memory and returns it as strings, leaving all file output to the
 * caller. Two generators make binary databases: each fills an Elements value per record, from a
 * fixed table or from a seeded random sequence, and Image turns it into one fixed-size record that
 * is appended in order. The third generator makes text instead, patching catalog number, epoch and
 * checksums into two template lines. Epochs are reckoned from the day passed in, never from the
 * clock, so equal arguments give equal output.
 */
#include "sample_database.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>

#include "satdb/record.h"

namespace orbcull::tools {

namespace {

using satdb::SatelliteRecord;
using satdb::StoreField;
namespace field = satdb::field;

// Counts from 1, so 1 March 2024 gives 59 + 1 + 1 = 61. The month must be 1 to 12, as it indexes
// the table unchecked.
int DayOfYear(Day d) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return kBefore[d.month - 1] + d.day + (leap && d.month > 2 ? 1 : 0);
}

// The name is a view, so the string behind it must stay alive and unchanged until Image has copied
// it. The default on the last member lets initializers leave it out.
struct Elements {
  std::string_view stored_name;  // as it stands on disk, 17 bytes at most
  int32_t catalog;
  int days_ago;     // epoch relative to today
  double fraction;  // time of day
  double inclination, node, eccentricity, perigee, anomaly, motion, derived;
  int32_t revolution;
  double frequency;
  uint16_t step;
  bool two_digit_year = false;
};

// One record image: the name bytes exactly as given, blank padded; the
// epoch `days_ago` days before today; the sheet stamp from the epoch.
std::string Image(Day today, const Elements& e) {
  int year = today.year;
  int day_of_year = DayOfYear(today) - e.days_ago;
  // Each step back adds the length of the year entered, 365 or 366. With today 10 January 2025 and
  // 40 days ago, 10 - 40 = -30 becomes -30 + 366 = 336 of 2024, which is 1 December.
  while (day_of_year < 1) {
    --year;
    day_of_year += DayOfYear(Day{year, 12, 31});
  }
  SatelliteRecord record;
  // Body bytes that no StoreField call below writes stay zero, so the image holds nothing
  // indeterminate.
  record.body.fill(0);
  const double epoch_day = day_of_year + e.fraction;
  // A fraction just under 1 can round up to 86400; the modulo brings that to 0 and keeps the hour
  // within 0 to 23. For example, 0.51782528 gives 44740 seconds, stamped 12:25:40.
  const auto seconds = static_cast<int>(std::lround(e.fraction * 86400.0)) % 86400;
  StoreField<uint16_t>(record, field::kEpochYear,
                       static_cast<uint16_t>(e.two_digit_year ? year % 100 : year));
  StoreField<double>(record, field::kEpochDay, epoch_day);
  // The stamp month of a real element set is the epoch's month.
  int month = 1;
  // Stops at the last month whose first day is not after the epoch. Testing month < 12 first keeps
  // DayOfYear from being asked for month 13, past the end of its table.
  for (; month < 12 && DayOfYear(Day{year, month + 1, 1}) <= day_of_year; ++month) {
  }
  StoreField<int16_t>(record, field::kStampMonth, static_cast<int16_t>(month));
  StoreField<int16_t>(record, field::kStampHour, static_cast<int16_t>(seconds / 3600));
  StoreField<int16_t>(record, field::kStampMinute,
                      static_cast<int16_t>(seconds / 60 % 60));
  StoreField<int16_t>(record, field::kStampSecond, static_cast<int16_t>(seconds % 60));
  StoreField<double>(record, field::kInclination, e.inclination);
  StoreField<double>(record, field::kAscendingNode, e.node);
  StoreField<double>(record, field::kEccentricity, e.eccentricity);
  StoreField<double>(record, field::kArgOfPerigee, e.perigee);
  StoreField<double>(record, field::kMeanAnomaly, e.anomaly);
  StoreField<double>(record, field::kMeanMotion, e.motion);
  StoreField<double>(record, field::kDerivedMotion, e.derived);
  StoreField<int32_t>(record, field::kRevolution, e.revolution);
  StoreField<double>(record, field::kFrequency, e.frequency);
  StoreField<uint16_t>(record, field::kEstimatedStep, e.step);
  StoreField<int32_t>(record, field::kCatalogNumber, e.catalog);
  std::string image(satdb::kRecordSize, '\0');
  // The name goes straight into the image, not through the record; anything beyond kNameSize would
  // be cut off.
  for (size_t i = 0; i < satdb::kNameSize; ++i) {
    image[i] = i < e.stored_name.size() ? e.stored_name[i] : ' ';
  }
  for (size_t i = satdb::kBodyOffset; i < satdb::kRecordSize; ++i) {
    image[i] = static_cast<char>(record.body[i - satdb::kBodyOffset]);
  }
  return image;
}

}  // namespace

std::string DemoDatabase(Day today) {
  // Order matters for the repeated satellites at the end: the second ISS set is newer than the
  // first (2 days against 40), the second NOAA 19 set is older (60 against 20), and the two FO-29
  // sets share a day and differ in time, 0.97 against 0.20.
  const Elements sets[] = {
      {"ISS (ZARYA)", 25544, 40, 0.51782528, 51.6416, 247.4627, 0.0006703, 130.536,
       325.0288, 15.72125391, 0.00016717, 48514, 145.800, 30},
      {"Hubble", 20580, 75, 0.16620775, 28.4699, 288.8102, 0.0002852, 321.7771, 171.2060,
       15.09299865, 0.00000856, 54231, 0, 60},
      {"NOAA 19", 33591, 20, 0.84119213, 99.1945, 160.4563, 0.0013810, 107.3962, 252.8752,
       14.12895349, 0.00000088, 81035, 137.100, 60},
      {"ao-7", 7530, 12, 0.28003472, 101.9951, 128.2283, 0.0012318, 158.4405, 201.7263,
       12.53649631, -0.00000032, 27461, 145.975, 30},
      {"AO-10", 14129, 400, 0.52425926, 27.3427, 10.8117, 0.5988653, 218.7133, 74.8826,
       2.05869737, 0.00000079, 31015, 145.810, 120},
      {"FO-29", 24278, 9, 0.97112604, 98.5484, 283.9915, 0.0350542, 306.2719, 50.6061,
       13.53248581, 0.00000033, 34211, 435.850, 60},
      {"SO-50", 27607, 3, 0.12500000, 64.5553, 30.1711, 0.0071236, 58.0418, 302.7643,
       14.80890564, 0.00000351, 10322, 436.795, 30},
      {"  tiangong  ", 48274, 6, 0.66666667, 41.4715, 130.0211, 0.0005562, 303.2810,
       56.7608, 15.61463421, 0.00037205, 20110, 0, 15},
      {"GOES 16", 41866, 5, 0.43750000, 0.0871, 95.3126, 0.0000612, 256.9712, 145.2243,
       1.00271811, -0.00000257, 3213, 1694.100, 240},
      {"Meteor-M 2", 40069, 800, 0.02083333, 98.4850, 340.1251, 0.0006413, 195.7011,
       164.3940, 14.20768113, 0.00000023, 48221, 137.100, 60},
      {"MIR", 16609, 9500, 0.75000000, 51.6571, 178.4003, 0.0011003, 325.2311, 34.7997,
       15.58412345, 0.00002541, 86331, 145.985, 30, true},
      {"sun", 0, 4000, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"MOON", 1, 4000, 0.5, 5.145, 125.08, 0.0549, 318.15, 135.27, 0.0366, 0, 0, 0, 0},
      // Later and earlier element sets of satellites listed above.
      {"ISS (ZARYA)", 25544, 2, 0.73819444, 51.6405, 236.9271, 0.0006810, 135.1145,
       21.0417, 15.72134518, 0.00015011, 48550, 145.800, 30},
      {"NOAA 19", 33591, 60, 0.40972222, 99.1950, 121.0020, 0.0013921, 119.8810, 240.3305,
       14.12893210, 0.00000091, 80470, 137.100, 60},
      {"FO-29", 24278, 9, 0.20000000, 98.5484, 283.9915, 0.0350542, 306.2719, 50.6061,
       13.53248581, 0.00000033, 34210, 435.850, 60},
  };
  std::string database;
  for (const Elements& e : sets) database += Image(today, e);
  return database;
}

// Needs records of 0 or more, since a negative count would turn into a huge reservation, and
// catalogs of at least 1, since it is a divisor.
std::string LargeDatabase(Day today, int64_t records, int32_t catalogs, uint32_t seed) {
  std::mt19937 random(seed);
  std::string database;
  database.reserve(static_cast<size_t>(records) * satdb::kRecordSize);
  std::string name;
  for (int64_t i = 0; i < records; ++i) {
    const auto catalog =
        static_cast<int32_t>(1 + random() % static_cast<uint32_t>(catalogs));
    // The name depends on the catalog number alone, so repeated sets of one satellite agree. The
    // multiplication scatters names out of catalog order: 1 gives "SAT 7919", 13 gives 102947 %
    // 100003, "SAT 2944". Reducing to below 100000 first keeps the product within 32 bits; numbers
    // 100000 apart share a name.
    name = "SAT " + std::to_string(catalog % 100000 * 7919 % 100003);
    // Braced initializers are evaluated left to right, so the draws happen in a fixed order;
    // moving, adding or removing one changes the data for every seed. The cast to int before
    // subtracting 1000 matters, because the unsigned draw would wrap instead of going negative.
    Elements e{name,
               catalog,
               static_cast<int>(random() % 300),
               (random() % 86400) / 86400.0,
               static_cast<double>(random() % 18000) / 100.0,
               static_cast<double>(random() % 36000) / 100.0,
               (random() % 1000000) / 1e7,
               static_cast<double>(random() % 36000) / 100.0,
               static_cast<double>(random() % 36000) / 100.0,
               1.0 + (random() % 1500000) / 1e5,
               static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 1e8,
               static_cast<int32_t>(random() % 90000),
               145.8,
               60};
    database += Image(today, e);
  }
  return database;
}

namespace {

// Column 69 of a two-line set's line: the sum of its digits, a '-' counting
// 1, modulo 10.
void SetChecksum(std::string& line) {
  int sum = 0;
  // The old checksum at index 68 is not summed, so a line can be patched and summed again. The
  // line needs at least 69 characters.
  for (size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  line[68] = static_cast<char>('0' + sum % 10);
}

}  // namespace

std::string ThreeLineSets(Day today, int32_t count) {
  static constexpr int kDaysBefore[] = {0,   31,  59,  90,  120, 151,
                                        181, 212, 243, 273, 304, 334};
  const bool leap =
      today.year % 4 == 0 && (today.year % 100 != 0 || today.year % 400 == 0);
  const int day_of_year =
      kDaysBefore[today.month - 1] + today.day + (leap && today.month > 2 ? 1 : 0);
  char epoch[16];
  std::snprintf(epoch, sizeof epoch, "%02d%03d.50000000", today.year % 100, day_of_year);
  std::string text;
  // The longest set takes 151 bytes: 11 for the name line and 70 for each of the others, line ends
  // included.
  text.reserve(static_cast<size_t>(count) * 160);
  std::string line1 =
      "1 00000U 24001A   00000.00000000  .00012345  00000-0  12345-3 0  9990";
  std::string line2 =
      "2 00000  97.4012 123.4567 0012345 234.5678 125.4321 15.20123456 12340";
  // The epoch is exactly 14 characters, such as 24061.50000000 for 1 March 2024, so the columns
  // after it do not shift.
  line1.replace(18, 14, epoch);
  static constexpr char kAlpha[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";  // 10 to 33
  // Alpha-5 ends at Z9999, 339999.
  for (int32_t catalog = 1; catalog <= count && catalog <= 339999; ++catalog) {
    char field[16];
    if (catalog < 100000) {
      std::snprintf(field, sizeof field, "%05d", catalog);
    } else {
      std::snprintf(field, sizeof field, "%c%04d", kAlpha[catalog / 10000 - 10],
                    catalog % 10000);
    }
    line1.replace(2, 5, field);
    line2.replace(2, 5, field);
    // Must follow both replacements, as the catalog digits count towards the sum; an Alpha-5
    // letter adds nothing. For catalog 1 the second line sums to 161, so its last digit is 1.
    SetChecksum(line1);
    SetChecksum(line2);
    text += "SAT " + std::to_string(catalog) + "\n" + line1 + "\n" + line2 + "\n";
  }
  return text;
}

}  // namespace orbcull::tools
