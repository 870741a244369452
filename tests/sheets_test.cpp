// End-to-end tests of the element sheets: the text and the stamp that the
// real file system keeps, the freshness test against real file times in
// several time zones, two satellites that share a sheet, and sheets that
// cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_platform.h"
#include "support/environment.h"
#include "support/platform_files.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

// A run that hangs (a blocking open of a FIFO) is ended after this long.
constexpr unsigned kGuardSeconds = 30;

// ---------------------------------------------------------------------------
// Time zones and file times as the test process sees them.

RunOptions InZone(const std::string& zone) {
  RunOptions options;
  options.environment = {{"TZ", zone}};
  options.guard_seconds = kGuardSeconds;
  return options;
}

struct WallClock {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const WallClock&, const WallClock&) = default;
};

void PrintTo(const WallClock& t, std::ostream* os) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  *os << text;
}

// Seconds and nanoseconds of a file's modification time.
using FileTime = std::pair<int64_t, int64_t>;

FileTime ModificationTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {-1, -1};
  return {static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// The modification time as wall-clock time of the test process's zone.
WallClock LocalModificationTime(const std::string& path) {
  const auto seconds = static_cast<time_t>(ModificationTime(path).first);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// The packed date and time of a wall-clock time.
platform::PackedDateTime PackedWallClock(const WallClock& t) {
  return test::Packed(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// No run of the tool leaves these nanoseconds on a file: a sheet that
// still has them after a run was neither written nor stamped.
constexpr int64_t kMarkNanoseconds = 777;

void SetModificationTime(const std::string& path, int64_t seconds, int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0)
      << path << ": " << std::strerror(errno);
}

// Gives a file a modification time named in local wall-clock time, marked.
void SetLocalModificationTime(const std::string& path, const WallClock& t) {
  struct tm local = platform::BrokenDownTime(
      platform::FileDate{static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month),
                         static_cast<uint8_t>(t.day), static_cast<uint8_t>(t.hour),
                         static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second)});
  SetModificationTime(path, mktime(&local), kMarkNanoseconds);
}

const std::string kTampered = "tampered with\r\n";

// Replaces a sheet's text and marks its modification time, keeping the
// second it had: the date the tool reads stays the same.
void Tamper(const std::string& path) {
  const FileTime before = ModificationTime(path);
  WriteFile(path, kTampered);
  SetModificationTime(path, before.first, kMarkNanoseconds);
}

// ---------------------------------------------------------------------------
// Records, and what the tool is expected to make of them.

uint16_t CompletedYear(uint16_t stored) {
  if (stored < 57) return static_cast<uint16_t>(stored + 2000);
  if (stored < 1900) return static_cast<uint16_t>(stored + 1900);
  return stored;
}

// A record whose epoch and stamp name the same local date and time.
RawRecord SatelliteAt(const std::string& name, int32_t catalog, const WallClock& t) {
  const double day = DayOfYear(t.year, t.month, t.day) +
                     (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
  return RawSatellite(name, catalog, static_cast<uint16_t>(t.year), day,
                      {static_cast<int16_t>(t.month), static_cast<int16_t>(t.hour),
                       static_cast<int16_t>(t.minute), static_cast<int16_t>(t.second)});
}

struct Epoch {
  int year;
  unsigned month;
  unsigned day;
  long seconds;  // of the day
};

// The calendar date and time of day of an epoch; a damaged epoch day is
// 1 January, midnight.
Epoch EpochOf(const RawRecord& r) {
  const int year = CompletedYear(r.epoch_year);
  if (!std::isfinite(r.epoch_day) || r.epoch_day < 1) return {year, 1, 1, 0};
  using namespace std::chrono;
  const int whole = static_cast<int>(r.epoch_day);
  const year_month_day date{sys_days{std::chrono::year{year} / January / 1} +
                            days{whole - 1}};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), std::lround((r.epoch_day - whole) * 86400)};
}

std::string DateText(const Epoch& e) {
  return ListingDate(e.year, e.month, e.day);
}

std::string TimeText(const Epoch& e) {
  return ListingTime(e.seconds);
}

std::string Real(double value, int width, int decimals) {
  char text[96];
  if (std::isnan(value)) {
    std::snprintf(text, sizeof text, "%*s", width, "NAN");
  } else {
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  }
  return text;
}

std::string SheetName(int32_t catalog) {
  char name[24];
  std::snprintf(name, sizeof name, "%05u.SAT", static_cast<uint32_t>(catalog));
  return name;
}

// The sheet of a record, for element values that print the same with the
// C library's rounding.
std::string SheetText(const RawRecord& r) {
  const Epoch epoch = EpochOf(r);
  char number[48];
  std::string t = "Satellite:        " + r.name;
  const std::string sheet = SheetName(r.catalog_number);
  t += "\r\nNASA Catalog:     " + sheet.substr(0, sheet.size() - 4);
  std::snprintf(number, sizeof number, "%04u", unsigned{CompletedYear(r.epoch_year)});
  t +=
      "\r\n\r\nEpoch Year/Date:  " + std::string(number) + "/" + Real(r.epoch_day, 10, 8);
  t += "\r\n\r\nMean Anomoly:     " + Real(r.mean_anomaly, 12, 8);
  t += "\r\nArg of Perigee:   " + Real(r.arg_of_perigee, 12, 8);
  t += "\r\nR.A.A.N:          " + Real(r.ascending_node, 12, 8);
  t += "\r\nInclination:      " + Real(r.inclination, 12, 8);
  t += "\r\nEccentricity:     " + Real(r.eccentricity, 12, 8);
  t += "\r\n\r\nMean Motion:      " + Real(r.mean_motion, 12, 8);
  t += "\r\nDerived Motion:   " + Real(r.derived_motion, 12, 8);
  std::snprintf(number, sizeof number, "%3u", unsigned{r.estimated_step});
  t += "\r\n\r\nEstimated Step:   " + std::string(number);
  t += "\r\n\r\nRevolution:       " + std::to_string(r.revolution);
  t += "\r\n\r\nFrequency:        " + Real(r.frequency, 15, 6);
  t += " MHz\r\n\r\nLast Updated:     " + DateText(epoch) + " @ " + TimeText(epoch) +
       "\r\n";
  return t;
}

// The stamp of a record whose fields all lie in their ranges.
WallClock StampOf(const RawRecord& r) {
  return {CompletedYear(r.epoch_year),
          r.stamp_month,
          static_cast<int>(EpochOf(r).day),
          r.stamp_hour,
          r.stamp_minute,
          r.stamp_second / 2 * 2};
}

// The record as the new database holds it.
std::string Stored(RawRecord r) {
  r.epoch_year = CompletedYear(r.epoch_year);
  return RecordBytes(r);
}

// The record's row in the listing.
std::string Row(const RawRecord& r) {
  const Epoch epoch = EpochOf(r);
  return ListingRow(r.catalog_number, DateText(epoch) + " " + TimeText(epoch), r.name);
}

void ExpectListed(const RunResult& result, const std::vector<RawRecord>& records) {
  for (const RawRecord& r : records) {
    EXPECT_NE(result.output.find(Row(r)), std::string::npos)
        << "no row for " << r.name << " in\n"
        << result.output;
  }
}

// ---------------------------------------------------------------------------
// What the tests set up.

// The zone of every test here that is not about zones: the test process
// reads and sets file times in UTC, as the runs it starts do.
class InUtc : public testing::Test {
 protected:
  const TimeZone local{"UTC"};
};

// Two satellites of different days: ALPHA's sheet, 11111.SAT, is the one a
// test puts in the way, and BRAVO's, 22222.SAT, the one written after it.
class TwoSatellites : public InUtc {
 protected:
  const RawRecord alpha = RawSatellite("ALPHA", 11111, 1993, 123.112, {5, 2, 41, 17});
  const RawRecord bravo = RawSatellite("BRAVO", 22222, 1994, 10.5, {1, 12, 0, 0});
};

// Their database in a fresh directory, BRAVO's record first.
class TwoSatellitesInADirectory : public TwoSatellites {
 protected:
  TwoSatellitesInADirectory() {
    WriteFile(dir.File("SATEL.DAT"), Database({bravo, alpha}));
  }
  TempDir dir;
};

// ---------------------------------------------------------------------------
// The sheet of the demo satellite, byte for byte, and its stamp.

class SheetsExample : public testing::TestWithParam<const char*> {};

TEST_P(SheetsExample, DemoSatelliteSheetAndItsStamp) {
  const std::string zone = GetParam();
  if (!ZoneInstalled(zone))
    GTEST_SKIP() << "no zone file for " << zone << " on this system";
  const TimeZone local(zone);
  TempDir dir;
  const RawRecord demo = RawDemoRecord();
  WriteFile(dir.File("SATEL.DAT"), RecordBytes(demo));
  const std::string sheet = dir.File("07530.SAT");

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone(zone));

  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("   7530 03 May 1993 02:41:17z DEMOSAT 7\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), RecordBytes(demo));
  const std::string text = ReadFile(sheet);
  EXPECT_EQ(text, kDemoSheet);
  EXPECT_EQ(text.size(), 458u);
  size_t line_ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
      ++line_ends;
    }
  }
  EXPECT_EQ(line_ends, 21u);
  const WallClock stamp = LocalModificationTime(sheet);
  EXPECT_EQ(stamp, (WallClock{1993, 5, 3, 2, 41, 16}));
  EXPECT_EQ(PackedWallClock(stamp), kDemoStamp);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"07530.SAT", "SATEL.B00", "SATEL.DAT"}));

  // The next run finds the sheet current: it is only read, its text (here
  // replaced) and its time stay as they are.
  Tamper(sheet);
  const FileTime tampered = ModificationTime(sheet);
  const RunResult again = RunOrbcull({dir.path(), kAllMonths}, InZone(zone));
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(again.output, result.output);
  EXPECT_EQ(ReadFile(sheet), kTampered);
  EXPECT_EQ(ModificationTime(sheet), tampered);
}

INSTANTIATE_TEST_SUITE_P(, SheetsExample, testing::Values("UTC", "Europe/Berlin"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

// ---------------------------------------------------------------------------
// The freshness test against a sheet already in the directory: the date of
// its file time against the epoch year, the stamp month and the epoch's day
// of month (3 May 1993 for the demo satellite), and its time of day against
// the stamp time as stored (02:41:16 for the demo satellite's 02:41:17).

struct FreshnessCase {
  const char* label;
  int16_t stamp_month;
  WallClock planted;  // the sheet's file time before the run
  bool current;
};

void PrintTo(const FreshnessCase& c, std::ostream* os) {
  *os << c.label;
}

class SheetsFreshness : public InUtc,
                        public testing::WithParamInterface<FreshnessCase> {};

TEST_P(SheetsFreshness, CurrentSheetStaysStaleSheetIsRewrittenAndRestamped) {
  const FreshnessCase& c = GetParam();
  TempDir dir;
  RawRecord demo = RawDemoRecord();
  demo.stamp_month = c.stamp_month;
  WriteFile(dir.File("SATEL.DAT"), RecordBytes(demo));
  const std::string sheet = dir.File("07530.SAT");
  WriteFile(sheet, "an older sheet\r\n");
  SetLocalModificationTime(sheet, c.planted);
  ASSERT_EQ(LocalModificationTime(sheet), c.planted) << "the file system cannot keep it";
  const FileTime planted = ModificationTime(sheet);

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {demo});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), RecordBytes(demo));
  if (c.current) {
    EXPECT_EQ(ReadFile(sheet), "an older sheet\r\n");
    EXPECT_EQ(ModificationTime(sheet), planted);
  } else {
    EXPECT_EQ(ReadFile(sheet), SheetText(demo));
    EXPECT_EQ(LocalModificationTime(sheet),
              (WallClock{1993, c.stamp_month, 3, 2, 41, 16}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , SheetsFreshness,
    testing::Values(
        FreshnessCase{"SameDayAndTime", 5, {1993, 5, 3, 2, 41, 16}, true},
        FreshnessCase{"SameDayAndTimeOddSecond", 5, {1993, 5, 3, 2, 41, 17}, true},
        // A sheet written that day and never stamped has another time.
        FreshnessCase{"SameDayAtMidnight", 5, {1993, 5, 3, 0, 0, 0}, false},
        FreshnessCase{"SameDayLastSecond", 5, {1993, 5, 3, 23, 59, 59}, false},
        FreshnessCase{"SameDayTwoSecondsLater", 5, {1993, 5, 3, 2, 41, 18}, false},
        FreshnessCase{"DayAfter", 5, {1993, 5, 4, 2, 41, 16}, false},
        FreshnessCase{"DayBefore", 5, {1993, 5, 2, 23, 59, 59}, false},
        FreshnessCase{"OtherMonth", 5, {1993, 6, 3, 2, 41, 16}, false},
        FreshnessCase{"OtherYear", 5, {1994, 5, 3, 2, 41, 16}, false},
        // The month compared is the stamp month, not the epoch's.
        FreshnessCase{"StampMonthNotEpochMonth", 6, {1993, 6, 3, 2, 41, 16}, true},
        FreshnessCase{
            "EpochMonthWhenTheStampMonthDiffers", 6, {1993, 5, 3, 2, 41, 16}, false},
        // Times outside the packed range count as no date at all, also one
        // whose year would wrap onto 1993 (2121 = 1993 + 128).
        FreshnessCase{"YearBeforeThePackedRange", 5, {1979, 5, 3, 2, 41, 16}, false},
        FreshnessCase{
            "YearThatWouldWrapOntoTheEpochYear", 5, {2121, 5, 3, 2, 41, 16}, false}),
    [](const testing::TestParamInfo<FreshnessCase>& info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------
// Stamps whose fields lie outside the packed ranges, or name no real date:
// the run is fine, the file gets the time the calendar carries the fields
// over to, and the next run rewrites the sheet exactly when that time no
// longer shows the record's date.

struct StampCase {
  const char* label;
  uint16_t stored_year;
  double epoch_day;
  int16_t month, hour, minute, second;
  WallClock stamp;  // the file time the sheet gets
  bool current_on_next_run;
};

void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.label;
}

class SheetsStamp : public InUtc, public testing::WithParamInterface<StampCase> {};

TEST_P(SheetsStamp, FileTimeAndTheNextRun) {
  const StampCase& c = GetParam();
  TempDir dir;
  const RawRecord record = RawSatellite("ODD STAMP", 4242, c.stored_year, c.epoch_day,
                                        {c.month, c.hour, c.minute, c.second});
  WriteFile(dir.File("SATEL.DAT"), RecordBytes(record));
  const std::string sheet = dir.File("04242.SAT");

  const RunResult first = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  ASSERT_EQ(first.exit_code, 0) << first.output;
  ExpectListed(first, {record});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Stored(record));
  EXPECT_EQ(ReadFile(sheet), SheetText(record));
  EXPECT_EQ(LocalModificationTime(sheet), c.stamp);

  Tamper(sheet);
  const FileTime tampered = ModificationTime(sheet);
  const RunResult second = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(second.output, first.output);
  if (c.current_on_next_run) {
    EXPECT_EQ(ReadFile(sheet), kTampered);
    EXPECT_EQ(ModificationTime(sheet), tampered);
  } else {
    EXPECT_EQ(ReadFile(sheet), SheetText(record));
    EXPECT_EQ(LocalModificationTime(sheet), c.stamp);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , SheetsStamp,
    testing::Values(
        // Day 123 is 2 May in a leap year, 3 May otherwise.
        StampCase{"FirstYearOfThePackedRange",
                  1980,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {1980, 5, 2, 2, 41, 16},
                  true},
        StampCase{"LastYearOfThePackedRange",
                  2107,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {2107, 5, 3, 2, 41, 16},
                  true},
        StampCase{"TwoDigitYearOfThisCentury",
                  24,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {2024, 5, 2, 2, 41, 16},
                  true},
        StampCase{"TwoDigitYearOfTheLastCentury",
                  94,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {1994, 5, 3, 2, 41, 16},
                  true},
        // (1905 - 1980) mod 128 = 53.
        StampCase{"YearBeforeThePackedRange",
                  1905,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {2033, 5, 3, 2, 41, 16},
                  false},
        StampCase{"YearAfterThePackedRange",
                  2108,
                  123.112,
                  5,
                  2,
                  41,
                  17,
                  {1980, 5, 2, 2, 41, 16},
                  false},
        StampCase{
            "MonthZero", 1993, 123.112, 0, 2, 41, 17, {1992, 12, 3, 2, 41, 16}, false},
        StampCase{"MonthThirteen",
                  1993,
                  123.112,
                  13,
                  2,
                  41,
                  17,
                  {1994, 1, 3, 2, 41, 16},
                  false},
        // Month 17 spills into the year field: month 1 of 1994.
        StampCase{"MonthSeventeen",
                  1993,
                  123.112,
                  17,
                  2,
                  41,
                  17,
                  {1994, 1, 3, 2, 41, 16},
                  false},
        // The low byte 255 spills into the year: month 15 of 2008.
        StampCase{"NegativeMonth",
                  1993,
                  123.112,
                  -1,
                  2,
                  41,
                  17,
                  {2009, 3, 3, 2, 41, 16},
                  false},
        // Only the low byte goes into the stamp, and month 5 never equals 261.
        StampCase{"MonthBeyondItsLowByte",
                  1993,
                  123.112,
                  261,
                  2,
                  41,
                  17,
                  {1993, 5, 3, 2, 41, 16},
                  false},
        // Epoch 31 May with stamp month 4: 31 April.
        StampCase{"DayPastTheEndOfTheStampMonth",
                  1993,
                  151.5,
                  4,
                  12,
                  0,
                  0,
                  {1993, 5, 1, 12, 0, 0},
                  false},
        StampCase{"HourTwentyFour",
                  1993,
                  123.112,
                  5,
                  24,
                  41,
                  17,
                  {1993, 5, 4, 0, 41, 16},
                  false},
        // Hour 33 spills out of the time word: hour 1.
        StampCase{"HourThirtyThree",
                  1993,
                  123.112,
                  5,
                  33,
                  41,
                  17,
                  {1993, 5, 3, 1, 41, 16},
                  true},
        StampCase{
            "MinuteSixtyFour", 1993, 123.112, 5, 2, 64, 17, {1993, 5, 3, 3, 0, 16}, true},
        StampCase{
            "SecondSixty", 1993, 123.112, 5, 2, 41, 60, {1993, 5, 3, 2, 42, 0}, false}),
    [](const testing::TestParamInfo<StampCase>& info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------
// Catalog numbers past 99,999 name their sheets by every digit: 23456 and
// 123456 each get a sheet of their own, with their own number in it, and a
// negative number counts as its unsigned form.

class SheetsWideCatalogNumbers : public InUtc {};

TEST_F(SheetsWideCatalogNumbers, EachNumberItsOwnSheet) {
  TempDir dir;
  const std::vector<RawRecord> records = {
      RawSatellite("ALPHA", 23456, 1993, 123.112, {5, 2, 41, 17}),
      RawSatellite("BRAVO", 123456, 1994, 10.5, {1, 12, 0, 0}),
      RawSatellite("CHARLIE", 7530, 1993, 123.75, {5, 18, 0, 0}),
      RawSatellite("DELTA", -1, 1993, 123.75, {5, 18, 0, 0}),
  };
  WriteFile(dir.File("SATEL.DAT"), Database(records));

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, records);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"07530.SAT", "123456.SAT", "23456.SAT",
                                      "4294967295.SAT", "SATEL.B00", "SATEL.DAT"}));
  for (const RawRecord& r : records) {
    const std::string sheet = ReadFile(dir.File(SheetName(r.catalog_number)));
    EXPECT_EQ(sheet, SheetText(r)) << r.name;
  }
  EXPECT_NE(ReadFile(dir.File("123456.SAT")).find("NASA Catalog:     123456\r\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir.File("07530.SAT")).find("NASA Catalog:     07530\r\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Daylight saving time. The same database runs under UTC and under a zone
// with summer time: the sheets are the same, every stamp reads back as the
// record's wall-clock time, and a second run in the same zone finds every
// sheet current. A stamp inside the hour the zone skips keeps its date, but
// on POSIX not its time, so there that sheet is written again on each run.

struct ZoneCase {
  const char* zone;
  WallClock skipped;   // inside the hour skipped in spring
  WallClock repeated;  // inside the hour repeated in autumn
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
  *os << c.zone;
}

class SheetsDaylightSaving : public testing::TestWithParam<ZoneCase> {};

TEST_P(SheetsDaylightSaving, SameSheetsAndStampsAsUnderUtc) {
  const ZoneCase& c = GetParam();
  if (!ZoneInstalled(c.zone))
    GTEST_SKIP() << "no zone file for " << c.zone << " on this system";
  const std::vector<RawRecord> records = {
      SatelliteAt("SUMMER", 71001, {1993, 7, 15, 14, 30, 20}),
      SatelliteAt("SUMMER LATE", 71002, {1993, 7, 15, 23, 59, 58}),
      SatelliteAt("WINTER", 71003, {1993, 1, 20, 8, 15, 10}),
      SatelliteAt("WINTER EARLY", 71004, {1993, 1, 20, 0, 30, 0}),
      SatelliteAt("REPEATED HOUR", 71005, c.repeated),
      SatelliteAt("SKIPPED HOUR", 71006, c.skipped),
  };
  const RawRecord& skipped = records.back();

  std::vector<std::string> outputs;
  std::vector<int64_t> summer_seconds;
  for (const std::string zone : {"UTC", c.zone}) {
    SCOPED_TRACE(zone);
    const TimeZone local(zone);
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), Database(records));

    const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone(zone));

    EXPECT_EQ(result.exit_code, 0) << result.output;
    outputs.push_back(result.output);
    for (const RawRecord& r : records) {
      const std::string sheet = dir.File(SheetName(r.catalog_number));
      EXPECT_EQ(ReadFile(sheet), SheetText(r)) << r.name;
      const WallClock stamp = LocalModificationTime(sheet);
      if (&r == &skipped && zone != "UTC") {
        // 02:30 does not exist that day: the clock reads an hour off.
        EXPECT_EQ(stamp.day, c.skipped.day);
        EXPECT_EQ(stamp.month, c.skipped.month);
        EXPECT_TRUE(stamp.hour == 1 || stamp.hour == 3) << stamp.hour;
        EXPECT_EQ(stamp.minute, 30);
      } else {
        EXPECT_EQ(stamp, StampOf(r)) << r.name;
      }
    }
    summer_seconds.push_back(ModificationTime(dir.File(SheetName(71001))).first);

    for (const RawRecord& r : records) Tamper(dir.File(SheetName(r.catalog_number)));
    std::vector<FileTime> tampered;
    for (const RawRecord& r : records) {
      tampered.push_back(ModificationTime(dir.File(SheetName(r.catalog_number))));
    }
    const RunResult again = RunOrbcull({dir.path(), kAllMonths}, InZone(zone));
    EXPECT_EQ(again.exit_code, 0) << again.output;
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string sheet = dir.File(SheetName(records[i].catalog_number));
      if (&records[i] == &skipped && zone != "UTC") {
        // Written again where the host reads the stamp back at another
        // hour (POSIX); Windows converts the skipped hour back as it was
        // set, and so keeps the sheet.
        const std::string text = ReadFile(sheet);
        EXPECT_TRUE(text == SheetText(skipped) || text == kTampered) << text;
        continue;
      }
      EXPECT_EQ(ReadFile(sheet), kTampered) << records[i].name << " was rewritten";
      EXPECT_EQ(ModificationTime(sheet), tampered[i]) << records[i].name;
    }
  }
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], outputs[1]);
  // The same wall-clock time is another instant in the other zone.
  EXPECT_NE(summer_seconds[0], summer_seconds[1]);
}

INSTANTIATE_TEST_SUITE_P(
    , SheetsDaylightSaving,
    testing::Values(
        ZoneCase{"America/New_York", {1993, 4, 4, 2, 30, 0}, {1993, 10, 31, 1, 30, 0}},
        ZoneCase{"Europe/Berlin", {1993, 3, 28, 2, 30, 0}, {1993, 9, 26, 2, 30, 0}}),
    [](const testing::TestParamInfo<ZoneCase>& info) {
      std::string name = info.param.zone;
      std::replace(name.begin(), name.end(), '/', '_');
      return name;
    });

// ---------------------------------------------------------------------------
// Every retained record gets a sheet, the SUN and MOON entries included;
// sheets of satellites that are not retained are never touched.

class SheetsRetained : public InUtc {};

TEST_F(SheetsRetained, EveryRetainedRecordGetsASheetOthersStayUntouched) {
  TempDir dir;
  // Kept by its name alone: its epoch day is not a number, so its epoch is
  // 1 January of its year, midnight.
  const RawRecord moon = RawSatellite("MOON", 301, 1990, std::nan(""), {2, 6, 30, 0});
  const RawRecord sun = RawSatellite("SUN", 302, 1990, 45.5, {2, 12, 0, 0});
  const RawRecord zulu = RawSatellite("ZULU", 11111, 1993, 123.112, {5, 2, 41, 17});
  const RawRecord damaged =
      RawSatellite("DAMAGED", 12345, 1990, std::nan(""), {2, 0, 0, 0});
  WriteFile(dir.File("SATEL.DAT"), Database({zulu, damaged, moon, sun}));
  // The sheets of the damaged record and of a satellite gone from the
  // database, both stale for any record.
  for (const std::string name : {"12345.SAT", "99999.SAT"}) {
    WriteFile(dir.File(name), "sheet of " + name + "\r\n");
    SetLocalModificationTime(dir.File(name), {1999, 12, 31, 23, 59, 58});
  }
  const FileTime untouched = ModificationTime(dir.File("12345.SAT"));

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {moon, sun, zulu});
  EXPECT_EQ(result.output.find("DAMAGED"), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Database({moon, sun, zulu}));
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"00301.SAT", "00302.SAT", "11111.SAT", "12345.SAT",
                                      "99999.SAT", "SATEL.B00", "SATEL.DAT"}));
  EXPECT_EQ(ReadFile(dir.File("00301.SAT")), SheetText(moon));
  EXPECT_NE(SheetText(moon).find("Epoch Year/Date:  1990/       NAN\r\n"),
            std::string::npos);
  EXPECT_EQ(LocalModificationTime(dir.File("00301.SAT")),
            (WallClock{1990, 2, 1, 6, 30, 0}));
  EXPECT_EQ(ReadFile(dir.File("00302.SAT")), SheetText(sun));
  EXPECT_EQ(LocalModificationTime(dir.File("00302.SAT")), StampOf(sun));
  EXPECT_EQ(ReadFile(dir.File("11111.SAT")), SheetText(zulu));
  EXPECT_EQ(LocalModificationTime(dir.File("11111.SAT")), StampOf(zulu));
  for (const std::string name : {"12345.SAT", "99999.SAT"}) {
    EXPECT_EQ(ReadFile(dir.File(name)), "sheet of " + name + "\r\n");
    EXPECT_EQ(ModificationTime(dir.File(name)), untouched) << name;
  }
}

// ---------------------------------------------------------------------------
// A sheet that cannot be written stays as it was, and the run goes on as
// for any other sheet: the record's row, its record in the new database and
// the sheets after it.

// The disk tests below lay out their database on a small disk of their own.
class SheetsUnwritable : public TwoSatellites {};

TEST_F(SheetsUnwritable, ReadOnlyStaleSheetStaysAsItWas) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), Database({bravo, alpha}));
  const std::string protected_sheet = dir.File("11111.SAT");
  WriteFile(protected_sheet, "protected sheet\r\n");
  SetLocalModificationTime(protected_sheet, {1990, 1, 1, 0, 0, 0});
  ASSERT_EQ(chmod(protected_sheet.c_str(), 0444), 0);
  const FileTime before = ModificationTime(protected_sheet);

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {alpha, bravo});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Database({alpha, bravo}));
  EXPECT_EQ(ReadFile(protected_sheet), "protected sheet\r\n");
  EXPECT_EQ(ModificationTime(protected_sheet), before);
  struct stat st;
  ASSERT_EQ(stat(protected_sheet.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(dir.File("22222.SAT")), SheetText(bravo));
  EXPECT_EQ(LocalModificationTime(dir.File("22222.SAT")), StampOf(bravo));
}

enum class InThePlace { kFifo, kDirectory };

void PrintTo(InThePlace place, std::ostream* os) {
  *os << (place == InThePlace::kFifo ? "a FIFO" : "a directory");
}

class SheetsNotRegular : public TwoSatellitesInADirectory,
                         public testing::WithParamInterface<InThePlace> {};

// Neither a FIFO nor a directory in a sheet's place stops or blocks the
// run, and either stays where it is.
TEST_P(SheetsNotRegular, EntryStaysAndTheRunGoesOn) {
  const std::string place = dir.File("11111.SAT");
  if (GetParam() == InThePlace::kFifo) {
    ASSERT_EQ(mkfifo(place.c_str(), 0644), 0) << std::strerror(errno);
  } else {
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0) << std::strerror(errno);
    WriteFile(place + "/inside", "kept\r\n");
  }

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {alpha, bravo});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Database({alpha, bravo}));
  struct stat st;
  ASSERT_EQ(lstat(place.c_str(), &st), 0);
  if (GetParam() == InThePlace::kFifo) {
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  } else {
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ListDirectory(place), std::vector<std::string>{"inside"});
    EXPECT_EQ(ReadFile(place + "/inside"), "kept\r\n");
  }
  EXPECT_EQ(ReadFile(dir.File("22222.SAT")), SheetText(bravo));
  EXPECT_EQ(LocalModificationTime(dir.File("22222.SAT")), StampOf(bravo));
}

INSTANTIATE_TEST_SUITE_P(, SheetsNotRegular,
                         testing::Values(InThePlace::kFifo, InThePlace::kDirectory),
                         [](const testing::TestParamInfo<InThePlace>& info) {
                           return info.param == InThePlace::kFifo ? "Fifo" : "Directory";
                         });

#if ORBCULL_TOOL_IS_POSIX  // permission bits, users and symbolic links
// A sheet that the user cannot open for reading counts as stale, whatever
// its date: a link in its place to an unreadable file loses its name to a
// new sheet, and an unreadable sheet of the user's own, which cannot be
// opened for writing either, stays as it was. The run goes on in both cases.
class SheetsUnreadable : public TwoSatellitesInADirectory {};

TEST_F(SheetsUnreadable, CountsAsStale) {
  ORBCULL_SKIP_UNLESS_TOOL_RUNS_AS(kNobody);
  const std::string unreadable = dir.File("11111.SAT");
  const std::string hidden = dir.File("HIDDEN");
  for (const std::string& path : {unreadable, hidden}) {
    WriteFile(path, "not for this user\r\n");
  }
  // Both dated as current sheets would be.
  SetLocalModificationTime(unreadable, StampOf(alpha));
  SetLocalModificationTime(hidden, StampOf(bravo));
  ASSERT_EQ(symlink("HIDDEN", dir.File("22222.SAT").c_str()), 0);
  RunOptions options = InZone("UTC");
  if (geteuid() == 0) {
    for (const std::string& path :
         {dir.path(), dir.File("SATEL.DAT"), unreadable, hidden}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    options.user = kNobody;
  }
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  ASSERT_EQ(chmod(hidden.c_str(), 0200), 0);
  const FileTime unreadable_time = ModificationTime(unreadable);
  const FileTime hidden_time = ModificationTime(hidden);

  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, options);

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {alpha, bravo});
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Database({alpha, bravo}));
  ASSERT_EQ(chmod(unreadable.c_str(), 0600), 0);
  ASSERT_EQ(chmod(hidden.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(unreadable), "not for this user\r\n");
  EXPECT_EQ(ModificationTime(unreadable), unreadable_time);
  EXPECT_EQ(ReadFile(hidden), "not for this user\r\n");
  EXPECT_EQ(ModificationTime(hidden), hidden_time);
  struct stat st;
  ASSERT_EQ(lstat(dir.File("22222.SAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(dir.File("22222.SAT")), SheetText(bravo));
  EXPECT_EQ(LocalModificationTime(dir.File("22222.SAT")), StampOf(bravo));
}
#endif  // ORBCULL_TOOL_IS_POSIX

// Fills the disk with one file: no page is left.
void FillDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string page(4096, 'x');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  close(fd);
}

// On a full disk the first sheet gets no room; a later stale sheet that
// held two pages frees them when it is cut, and the new database fits in
// what is left. The sheet that did not fit is not stamped and is written
// on the next run.
TEST_F(SheetsUnwritable, SheetThatDoesNotFitOnTheDisk) {
  const SmallDisk small(64 * 1024 / SmallDisk::PageSize(), 1000);
  if (!small.refused().empty()) GTEST_SKIP() << small.refused();
  const std::string disk = small.path();
  WriteFile(disk + "/SATEL.DAT", Database({alpha, bravo}));
  WriteFile(disk + "/22222.SAT", std::string(8192, 'o'));
  SetLocalModificationTime(disk + "/22222.SAT", {2000, 1, 1, 0, 0, 0});
  FillDisk(disk + "/FILLER");

  const RunResult result = RunOrbcull({disk, kAllMonths}, InZone("UTC"));

  EXPECT_EQ(result.exit_code, 0) << result.output;
  ExpectListed(result, {alpha, bravo});
  EXPECT_EQ(ReadFile(disk + "/SATEL.DAT"), Database({alpha, bravo}));
  EXPECT_EQ(ReadFile(disk + "/11111.SAT"), "");
  EXPECT_NE(LocalModificationTime(disk + "/11111.SAT").year, 1993);
  EXPECT_EQ(ReadFile(disk + "/22222.SAT"), SheetText(bravo));
  EXPECT_EQ(LocalModificationTime(disk + "/22222.SAT"), StampOf(bravo));

  ASSERT_EQ(unlink((disk + "/FILLER").c_str()), 0);
  Tamper(disk + "/22222.SAT");
  const FileTime tampered = ModificationTime(disk + "/22222.SAT");
  const RunResult again = RunOrbcull({disk, kAllMonths}, InZone("UTC"));

  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(ReadFile(disk + "/11111.SAT"), SheetText(alpha));
  EXPECT_EQ(LocalModificationTime(disk + "/11111.SAT"), StampOf(alpha));
  EXPECT_EQ(ReadFile(disk + "/22222.SAT"), kTampered);
  EXPECT_EQ(ModificationTime(disk + "/22222.SAT"), tampered);
}

// ---------------------------------------------------------------------------
// A stamp says the sheet is current: a link planted in the sheet's place
// while the run is held after writing it never passes the stamp on to
// what it points at, and a sheet of today's epoch whose write failed or was
// cut short is written again by the next run, although its file's date is
// the record's.

// A satellite whose epoch and stamp lie today, twelve hours from now: an
// unstamped sheet written today has the record's date but not its time.
RawRecord SatelliteOfToday(const std::string& name, int32_t catalog) {
  const time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  return SatelliteAt(
      name, catalog,
      {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, (t.tm_hour + 12) % 24, 17, 42});
}

#if ORBCULL_TOOL_IS_POSIX  // tracing system calls
// True for a `change` of the sheet `file`, made by name or through a
// descriptor of it.
bool IsSheetCall(const TracedCall& call, const std::string& change,
                 const std::string& file) {
  if (call.change != change || call.paths.empty()) return false;
  const std::string& path = call.paths[0];
  return path.size() > file.size() &&
         path.compare(path.size() - file.size() - 1, file.size() + 1, "/" + file) == 0;
}

// Options of a run that answers `answer` at the first `change` of the
// sheet `file`, once `act` has run there; `held` tells whether it came.
RunOptions HeldAtSheet(const std::string& change, const std::string& file,
                       CallAnswer answer, std::function<void()> act, bool& held) {
  RunOptions options = InZone("UTC");
  options.at_change = [=, &held](const TracedCall& call) {
    if (held || !IsSheetCall(call, change, file)) return GoOn();
    held = true;
    if (act) act();
    return answer;
  };
  return options;
}

class SheetsStampThroughALink : public TwoSatellites,
                                public testing::WithParamInterface<const char*> {};

// A stale sheet is rewritten; the test swaps its name for a symbolic link
// to a file outside the directory as the run enters the sheet's write or
// its stamp. The outside file keeps its bytes and its date, on this run and
// on the next, which replaces the link by the sheet.
TEST_P(SheetsStampThroughALink, OutsideFileKeepsItsDate) {
  TempDir dir;
  TempDir outside;
  WriteFile(dir.File("SATEL.DAT"), Database({alpha}));
  const std::string sheet = dir.File("11111.SAT");
  WriteFile(sheet, "an older sheet\r\n");
  SetLocalModificationTime(sheet, {2000, 1, 1, 0, 0, 0});
  const std::string target = outside.File("target");
  WriteFile(target, "not the run's own\r\n");
  SetLocalModificationTime(target, {2003, 3, 3, 3, 3, 3});
  const FileTime target_time = ModificationTime(target);

  bool held = false;
  const RunOptions options = HeldAtSheet(
      GetParam(), "11111.SAT", GoOn(),
      [&] {
        ASSERT_EQ(unlink(sheet.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), sheet.c_str()), 0);
      },
      held);
  const RunResult result = RunOrbcull({dir.path(), kAllMonths}, options);
  if (result.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";

  ASSERT_TRUE(held) << "the run never came to the call";
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), Database({alpha}));
  EXPECT_EQ(ReadFile(target), "not the run's own\r\n");
  EXPECT_EQ(ModificationTime(target), target_time);

  const RunResult next = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFile(target), "not the run's own\r\n");
  EXPECT_EQ(ModificationTime(target), target_time);
  struct stat st;
  ASSERT_EQ(lstat(sheet.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(sheet), SheetText(alpha));
  EXPECT_EQ(LocalModificationTime(sheet), StampOf(alpha));
}

INSTANTIATE_TEST_SUITE_P(, SheetsStampThroughALink, testing::Values("write", "stamp"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string("AtTheSheets_") + info.param;
                         });

struct FailedSheetCase {
  const char* label;
  const char* change;  // of the sheet, where the run fails
  CallAnswer answer;
};

void PrintTo(const FailedSheetCase& c, std::ostream* os) {
  *os << c.label;
}

class SheetsOfTodayAfterAFailure : public TwoSatellites,
                                   public testing::WithParamInterface<FailedSheetCase> {};

// The sheet of a satellite whose epoch is today: its write fails for want
// of room, or the run is killed as it writes or stamps it. The sheet is
// left unstamped, with today's date; the next run writes it whole and
// stamps it.
TEST_P(SheetsOfTodayAfterAFailure, NextRunRewritesTheSheetWhole) {
  const FailedSheetCase& c = GetParam();
  if (c.answer.kind == CallAnswer::Kind::kFail && !CanFailCalls())
    GTEST_SKIP() << "the tracer cannot make a call fail on this processor";
  TempDir dir;
  const RawRecord today = SatelliteOfToday("ALPHA", 11111);
  const RawRecord& older = bravo;
  WriteFile(dir.File("SATEL.DAT"), Database({today, older}));
  const std::string sheet = dir.File("11111.SAT");

  bool held = false;
  const RunOptions options = HeldAtSheet(c.change, "11111.SAT", c.answer, {}, held);
  const RunResult failed = RunOrbcull({dir.path(), kAllMonths}, options);
  if (failed.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";
  ASSERT_TRUE(held) << "the run never came to the call";
  ASSERT_TRUE(FileExists(sheet));
  ASSERT_NE(LocalModificationTime(sheet), StampOf(today)) << "stamped after all";

  const RunResult next = RunOrbcull({dir.path(), kAllMonths}, InZone("UTC"));
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFile(sheet), SheetText(today));
  EXPECT_EQ(LocalModificationTime(sheet), StampOf(today));
  EXPECT_EQ(ReadFile(dir.File("22222.SAT")), SheetText(older));
  EXPECT_EQ(LocalModificationTime(dir.File("22222.SAT")), StampOf(older));
}

INSTANTIATE_TEST_SUITE_P(
    , SheetsOfTodayAfterAFailure,
    testing::Values(FailedSheetCase{"NoSpaceForTheText", "write", FailWith(ENOSPC)},
                    FailedSheetCase{"KilledAsItWritesTheText", "write", KillThere()},
                    FailedSheetCase{"KilledAsItStamps", "stamp", KillThere()}),
    [](const testing::TestParamInfo<FailedSheetCase>& info) {
      return std::string(info.param.label);
    });

#endif  // ORBCULL_TOOL_IS_POSIX

// The same on a real full disk: the sheet of today finds no room (the
// stale sheet after it frees the pages the new database needs); once there
// is room again the next run writes it whole.
TEST_F(SheetsUnwritable, SheetOfTodayOnAFullDiskIsWrittenOnTheNextRun) {
  const SmallDisk small(64 * 1024 / SmallDisk::PageSize(), 1000);
  if (!small.refused().empty()) GTEST_SKIP() << small.refused();
  const std::string disk = small.path();
  const RawRecord today = SatelliteOfToday("ALPHA", 11111);
  const RawRecord& older = bravo;
  WriteFile(disk + "/SATEL.DAT", Database({today, older}));
  WriteFile(disk + "/22222.SAT", std::string(8192, 'o'));
  SetLocalModificationTime(disk + "/22222.SAT", {2000, 1, 1, 0, 0, 0});
  FillDisk(disk + "/FILLER");

  const RunResult full = RunOrbcull({disk, kAllMonths}, InZone("UTC"));
  EXPECT_EQ(full.exit_code, 0) << full.output;
  EXPECT_EQ(ReadFile(disk + "/SATEL.DAT"), Database({today, older}));
  EXPECT_EQ(ReadFile(disk + "/11111.SAT"), "");

  ASSERT_EQ(unlink((disk + "/FILLER").c_str()), 0);
  const RunResult next = RunOrbcull({disk, kAllMonths}, InZone("UTC"));
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFile(disk + "/11111.SAT"), SheetText(today));
  EXPECT_EQ(LocalModificationTime(disk + "/11111.SAT"), StampOf(today));
}

}  // namespace
}  // namespace orbcull::e2e
