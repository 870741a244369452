// End-to-end tests of the main job: which records stage 1 keeps and in what
// order, the listing of stage 2, the new database byte by byte, the backup
// rotation with the swap, and one run per directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace std::string_literals;
using namespace orbcull::test;

// The progress marks: what stands between the stage 1 heading and stage 2.
std::string Marks(const std::string& output) {
  const size_t begin = output.find(kStage1Heading);
  const size_t end = output.find(kStage2Heading);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "?";
  return output.substr(begin + kStage1Heading.size(),
                       end - begin - kStage1Heading.size());
}

// The listing rows: what stands between the stage 2 heading and the rule
// that closes the listing.
std::string Rows(const std::string& output) {
  const size_t heading = output.find(kStage2Heading);
  if (heading == std::string::npos) return "?";
  const size_t begin = heading + kStage2Heading.size();
  const size_t end = output.find(kClosingRule, begin);
  if (end == std::string::npos) return "?";
  return output.substr(begin, end - begin);
}

// The time of day of an epoch day's fraction as the listing shows it.
std::string TimeText(double fraction) {
  return ListingTime(std::lround(fraction * 86400));
}

bool SameDay(const Today& a, const Today& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A run on a database built for today's date, in a directory of its own.
struct DatedRun {
  std::unique_ptr<TempDir> dir;
  Today today{};
  std::string old_database;
  RunResult result;
};

// Builds the database from today's date and runs the tool on it; when the
// date changes during the run, does it all once more in a fresh directory.
DatedRun RunOnToday(const std::function<std::string(const Today&)>& build,
                    const std::string& months) {
  DatedRun run;
  for (int attempt = 0; attempt < 2; ++attempt) {
    run.dir = std::make_unique<TempDir>();
    run.today = LocalToday();
    run.old_database = build(run.today);
    WriteFile(run.dir->File("SATEL.DAT"), run.old_database);
    run.result = RunOrbcull({run.dir->path(), months});
    if (SameDay(run.today, LocalToday())) break;
  }
  return run;
}

// ---------------------------------------------------------------------------
// Stage 1: marks and list order. Records are dated a number of days before
// today (well inside the 12 months of the run), or long ago.

constexpr int kStale = -1;    // 10 April 1990: older than the cutoff
constexpr int kDamaged = -2;  // an epoch day that is not a number, year 1990

struct Planned {
  std::string name;
  int32_t catalog;
  int days_back;  // or kStale, kDamaged
  double fraction = 0;
};

struct Kept {
  size_t index;      // of the record in the old database
  std::string name;  // as the new database holds it
};

struct SelectionCase {
  const char* label;
  std::vector<Planned> records;
  std::string marks;
  std::vector<Kept> kept;  // in list order
  // When not 0, the last record is cut to this many bytes: a trailing
  // fragment.
  size_t fragment_bytes = 0;
};

struct Dated {
  RawRecord record;
  std::string shown;  // date and time as the listing shows them
};

Dated Build(const Planned& plan, const Today& today) {
  if (plan.days_back == kStale) {
    return {RawSatellite(plan.name, plan.catalog, 1990, 100.0), "10 Apr 1990 00:00:00z"};
  }
  if (plan.days_back == kDamaged) {
    return {RawSatellite(plan.name, plan.catalog, 1990,
                         std::numeric_limits<double>::quiet_NaN()),
            "01 Jan 1990 00:00:00z"};
  }
  using namespace std::chrono;
  const sys_days date =
      sys_days{year{today.year} / month{static_cast<unsigned>(today.month)} /
               day{static_cast<unsigned>(today.day)}} -
      days{plan.days_back};
  const year_month_day ymd{date};
  const int y = static_cast<int>(ymd.year());
  const unsigned m = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  const double epoch_day =
      DayOfYear(y, static_cast<int>(m), static_cast<int>(d)) + plan.fraction;
  return {RawSatellite(plan.name, plan.catalog, static_cast<uint16_t>(y), epoch_day),
          ListingDate(y, m, d) + " " + TimeText(plan.fraction)};
}

std::vector<SelectionCase> SelectionCases() {
  const std::string x = "ABCDEFGHIJKLMNOZZ";  // equal to y in the first 15 characters
  const std::string y = "ABCDEFGHIJKLMNOAA";
  const std::string uber = std::string(1, '\x9A') + "BER";  // 0x9A: upper-case u umlaut
  return {
      {"ReplacedEntryWasTheFirst",
       {{"AAA", 1, 20}, {"ZZZ", 2, 20}, {"MMM", 1, 10}},
       "**#",
       {{2, "MMM"}, {1, "ZZZ"}}},
      {"EqualNameAfterTheFirstEntryGoesSecond",
       {{"ABC", 1, 5}, {"ABC", 2, 5}},
       "**",
       {{0, "ABC"}, {1, "ABC"}}},
      {"EqualNameFurtherOnGoesInFront",
       {{"AAA", 2, 5}, {"ABC", 1, 5}, {"ABC", 3, 5}},
       "***",
       {{0, "AAA"}, {2, "ABC"}, {1, "ABC"}}},
      {"NamesEqualInFifteenCharactersAtTheStart",
       {{x, 1, 5}, {y, 2, 5}},
       "**",
       {{0, x}, {1, y}}},
      {"NamesEqualInFifteenCharactersFurtherOn",
       {{"AAA", 3, 5}, {y, 1, 5}, {x, 2, 5}},
       "***",
       {{0, "AAA"}, {2, x}, {1, y}}},
      {"PrefixSortsFirst",
       {{"OSCAR 10", 1, 5}, {"OSCAR", 2, 5}},
       "**",
       {{1, "OSCAR"}, {0, "OSCAR 10"}}},
      {"AccentedLetterSortsAfterZ",
       {{uber, 1, 5}, {"ZULU", 2, 5}},
       "**",
       {{1, "ZULU"}, {0, uber}}},
      {"LaterEpochReplaces", {{"A", 1, 20}, {"B", 1, 10}}, "*#", {{1, "B"}}},
      {"EqualEpochDayKeepsTheFirst",
       {{"A", 1, 10}, {"B", 1, 10, 0.75}},
       "*.",
       {{0, "A"}}},
      {"EarlierEpochKeepsTheFirst", {{"A", 1, 10}, {"B", 1, 20}}, "*.", {{0, "A"}}},
      {"ThreeRisingEpochs",
       {{"A", 7, 30}, {"B", 7, 20}, {"C", 7, 10}},
       "*##",
       {{2, "C"}}},
      {"StaleRecordsAreIgnored",
       {{"OLD", 1, kStale}, {"NEW", 2, 3}, {"OLDER", 3, kStale}},
       ".*.",
       {{1, "NEW"}}},
      {"SunAndMoonWhateverTheirEpoch",
       {{"sun", 1, kStale},
        {"THE SUN", 2, kStale},
        {"Moon   ", 3, kStale},
        {"SUN2", 4, kStale},
        {" SUN", 5, kStale},
        {"MooN\0\0"s, 6, kStale},
        {"SUN", 7, kDamaged},
        {"MOON X", 8, kStale}},
       "*.*..**.",
       {{2, "MOON"}, {5, "MOON"}, {6, "SUN"}, {0, "SUN"}}},
      // The fragment holds a later epoch and would carry the catalog number
      // left over from the record before it.
      {"TrailingFragmentNeverReplaces",
       {{"A", 1, 20}, {"B", 1, 10}},
       "*.",
       {{0, "A"}},
       40},
  };
}

void PrintTo(const SelectionCase& c, std::ostream* os) {
  *os << c.label;
}

class MainJobSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(MainJobSelection, MarksListingAndNewDatabase) {
  const SelectionCase& c = GetParam();
  std::vector<Dated> dated;
  const DatedRun run = RunOnToday(
      [&](const Today& today) {
        dated.clear();
        std::string bytes;
        for (const Planned& plan : c.records) {
          dated.push_back(Build(plan, today));
          bytes += RecordBytes(dated.back().record);
        }
        if (c.fragment_bytes != 0) {
          bytes.resize(bytes.size() - RecordBytes(RawRecord{}).size() + c.fragment_bytes);
        }
        return bytes;
      },
      "12");

  EXPECT_EQ(run.result.exit_code, 0) << run.result.output;
  EXPECT_EQ(Marks(run.result.output), c.marks);
  std::string rows;
  std::string database;
  for (const Kept& kept : c.kept) {
    RawRecord record = dated[kept.index].record;
    rows += ListingRow(record.catalog_number, dated[kept.index].shown, kept.name);
    record.name = kept.name;
    database += RecordBytes(record);
  }
  EXPECT_EQ(Rows(run.result.output), rows);
  EXPECT_TRUE(run.result.output.ends_with(Summary(c.kept.size()))) << run.result.output;
  EXPECT_EQ(ReadFile(run.dir->File("SATEL.DAT")), database);
  EXPECT_EQ(ReadFile(run.dir->File("SATEL.B00")), run.old_database);
}

INSTANTIATE_TEST_SUITE_P(, MainJobSelection, testing::ValuesIn(SelectionCases()),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------
// The cutoff: today's date moved back by the month count, the day of the
// month kept (an overlong day runs on into the next month). A record of the
// cutoff day itself is not valid, whatever its time of day; one a day later
// is.

class MainJobCutoff : public testing::TestWithParam<int> {};

TEST_P(MainJobCutoff, CutoffDayIsNotValidTheDayAfterIs) {
  const int months = GetParam();
  std::vector<RawRecord> records;
  const DatedRun run = RunOnToday(
      [&](const Today& today) {
        int year = today.year;
        int month = today.month - months;
        while (month <= 0) {
          month += 12;
          --year;
        }
        const int cutoff = DayOfYear(year, month, today.day);
        const auto full = static_cast<uint16_t>(year);
        records = {RawSatellite("AT CUTOFF", 1, full, cutoff + 0.99),
                   RawSatellite("AFTER CUTOFF", 2, full, cutoff + 1.0)};
        // Two-digit years of this century are completed to 20xx.
        if (year >= 2000 && year <= 2056) {
          const auto two_digits = static_cast<uint16_t>(year - 2000);
          records.push_back(RawSatellite("SHORT AT CUTOFF", 3, two_digits, cutoff + 0.5));
          records.push_back(RawSatellite("SHORT AFTER", 4, two_digits, cutoff + 1.0));
        }
        return Database(records);
      },
      std::to_string(months));

  EXPECT_EQ(run.result.exit_code, 0) << run.result.output;
  std::string expected = RecordBytes(records[1]);
  if (records.size() == 4) {
    EXPECT_EQ(Marks(run.result.output), ".*.*");
    RawRecord completed = records[3];
    completed.epoch_year = static_cast<uint16_t>(completed.epoch_year + 2000);
    expected += RecordBytes(completed);
  } else {
    EXPECT_EQ(Marks(run.result.output), ".*");
  }
  EXPECT_EQ(ReadFile(run.dir->File("SATEL.DAT")), expected);
}

INSTANTIATE_TEST_SUITE_P(, MainJobCutoff, testing::Values(3, 12, 40),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Months" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Stage 2: the whole console text and the new database.

TEST(MainJobListing, WholeConsoleTextOfASmallDatabase) {
  TempDir dir;
  const double twelve_34_56 = 5.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0;
  WriteFile(dir.File("SATEL.DAT"),
            Database({
                RawSatellite("NEGATIVE", -5, 1993, 1.5),
                RawSatellite("OLD A", 5, 1993, 100.25),
                RawSatellite("AO-10", 14129, 1994, twelve_34_56),
                RawSatellite("a", 5, 1993, 123.112),
                RawSatellite("AO-10 OLD", 14129, 1993, 123.75),
                RawSatellite("BIG CATALOG", 12345678, 1996, 366.5),
                RawSatellite("SEVENTEEN CHARS17", 99999, 1993, 365.99999),
                RawSatellite("MIDNIGHT", 777, 1993, 100.999999),
            }));

  const RunResult result = RunOrbcull({dir.path(), kAllMonths});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kStage1Heading + "***#.***" + kStage2Heading +
                               "      5 03 May 1993 02:41:17z A\r\n"
                               "  14129 05 Jan 1994 12:34:56z AO-10\r\n"
                               "12345678 31 Dec 1996 12:00:00z BIG CATALOG\r\n"
                               "    777 10 Apr 1993 24:00:00z MIDNIGHT\r\n"
                               "     -5 01 Jan 1993 12:00:00z NEGATIVE\r\n"
                               "  99999 31 Dec 1993 23:59:59z SEVENTEEN CHARS17\r\n" +
                               Summary(6));
}

TEST(MainJobListing, EmptyDatabase) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), "");

  const RunResult result = RunOrbcull({dir.path(), "12"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kBanner + kStage1Heading + kStage2Heading + Summary(0));
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), "");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), "");
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"SATEL.B00", "SATEL.DAT"}));
}

TEST(MainJobDatabase, RecordsAreNormalisedAndOtherwiseUnchanged) {
  struct Case {
    std::string stored_name;
    uint8_t name_end;
    uint16_t stored_year;
    double epoch_day;
    std::string name;  // as read and written back
    uint16_t year;     // completed
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"ao-10  ", 0x55, 94, 5.25, "AO-10", 1994, "05 Jan 1994 06:00:00z"},
      // 0x81 is u umlaut (octal 201), its upper case 0x9A (232); 0x86, a ring
      // (206), stays.
      {"\201ber \206sa", 0, 5, 40.5, "\232BER \206SA", 2005, "09 Feb 2005 12:00:00z"},
      {"  ao 10 \t", 0x20, 1993, 123.75, "  AO 10", 1993, "03 May 1993 18:00:00z"},
      {"A\0b"s, 0, 57, 1.0, "A\0B"s, 1957, "01 Jan 1957 00:00:00z"},
      {"abcdefghijklmnopq", 0xFF, 56, 60.0, "ABCDEFGHIJKLMNOPQ", 2056,
       "29 Feb 2056 00:00:00z"},
  };
  // Name order of the cases: a blank first, NUL before letters, the
  // accented letter last.
  const std::vector<size_t> order = {2, 3, 4, 0, 1};

  TempDir dir;
  std::vector<RawRecord> stored;
  for (size_t i = 0; i < cases.size(); ++i) {
    RawRecord r = RawSatellite(cases[i].stored_name, static_cast<int32_t>(20000 + i),
                               cases[i].stored_year, cases[i].epoch_day);
    r.name_end = cases[i].name_end;
    r.filler = 0x5A;
    stored.push_back(r);
  }
  WriteFile(dir.File("SATEL.DAT"), Database(stored));

  const RunResult result = RunOrbcull({dir.path(), kAllMonths});

  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::string rows;
  std::string expected;
  for (const size_t i : order) {
    RawRecord written = stored[i];
    written.name = cases[i].name;
    written.name_end = 0;
    written.epoch_year = cases[i].year;
    expected += RecordBytes(written);
    rows += ListingRow(written.catalog_number, cases[i].shown, cases[i].name);
  }
  EXPECT_EQ(Rows(result.output), rows);
  const std::string database = ReadFile(dir.File("SATEL.DAT"));
  ASSERT_EQ(database.size(), expected.size());
  for (size_t offset = 0; offset < database.size(); ++offset) {
    ASSERT_EQ(static_cast<uint8_t>(database[offset]),
              static_cast<uint8_t>(expected[offset]))
        << "record " << offset / 138 << ", byte " << offset % 138;
  }
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), Database(stored));
}

// ---------------------------------------------------------------------------
// Rotation and swap. The old database holds one stale record, so the new
// one is empty and no element sheet is written.

const char* const kNewDatabase = "(new)";

struct RotationCase {
  const char* label;
  std::vector<std::string> before;  // backups present before the run
  std::vector<std::string> read_only;
  std::vector<std::string> directories;
  // Every file after the run, with the file whose contents it holds from
  // before the run (or kNewDatabase).
  std::map<std::string, std::string> after;
  int exit_code = 0;
};

std::vector<RotationCase> RotationCases() {
  std::vector<RotationCase> cases;
  cases.push_back({"FirstRun",
                   {},
                   {},
                   {},
                   {{"SATEL.DAT", kNewDatabase}, {"SATEL.B00", "SATEL.DAT"}}});
  cases.push_back({"WorkedExample",
                   {"SATEL.B00", "SATEL.B01", "SATEL.B09", "SATEL.B10"},
                   {},
                   {},
                   {{"SATEL.DAT", kNewDatabase},
                    {"SATEL.B00", "SATEL.DAT"},
                    {"SATEL.B01", "SATEL.B00"},
                    {"SATEL.B02", "SATEL.B01"},
                    {"SATEL.B10", "SATEL.B09"},
                    {"SATEL.B11", "SATEL.B10"}}});

  RotationCase full{"FullSet", {}, {}, {}, {}};
  for (int n = 0; n < 100; ++n) full.before.push_back(BackupName(n));
  full.before.push_back("SATEL.BAK");
  full.after = {{"SATEL.DAT", kNewDatabase},
                {"SATEL.B00", "SATEL.DAT"},
                {"SATEL.BAK", BackupName(99)}};
  for (int n = 0; n < 99; ++n) full.after[BackupName(n + 1)] = BackupName(n);
  cases.push_back(full);

  RotationCase no_99{"NoB99WithBak", {}, {}, {}, {}};
  for (int n = 0; n < 99; ++n) no_99.before.push_back(BackupName(n));
  no_99.before.push_back("SATEL.BAK");
  no_99.after = {{"SATEL.DAT", kNewDatabase}, {"SATEL.B00", "SATEL.DAT"}};
  for (int n = 0; n < 99; ++n) no_99.after[BackupName(n + 1)] = BackupName(n);
  cases.push_back(no_99);

  cases.push_back({"OtherNamesNeverMove",
                   {"SATEL.B5", "SATEL.B3X", "SATEL.B29", "SATEL.B00"},
                   {},
                   {},
                   {{"SATEL.DAT", kNewDatabase},
                    {"SATEL.B00", "SATEL.DAT"},
                    {"SATEL.B01", "SATEL.B00"},
                    {"SATEL.B30", "SATEL.B29"},
                    {"SATEL.B3X", "SATEL.B3X"},
                    {"SATEL.B5", "SATEL.B5"}}});

  // A directory does not count as a backup, does not move, and blocks the
  // slot it stands in.
  cases.push_back({"DirectoryInASlot",
                   {"SATEL.B29", "SATEL.B00"},
                   {},
                   {"SATEL.B30"},
                   {{"SATEL.DAT", kNewDatabase},
                    {"SATEL.B00", "SATEL.DAT"},
                    {"SATEL.B01", "SATEL.B00"},
                    {"SATEL.B29", "SATEL.B29"}}});

  // Slot 99 leaves only for SATEL.BAK, even when SATEL.B00 is free.
  cases.push_back({"BlockedB99StaysInItsSlot",
                   {"SATEL.B99", "SATEL.B50", "SATEL.BAK"},
                   {"SATEL.BAK"},
                   {},
                   {{"SATEL.DAT", kNewDatabase},
                    {"SATEL.B00", "SATEL.DAT"},
                    {"SATEL.B51", "SATEL.B50"},
                    {"SATEL.B99", "SATEL.B99"},
                    {"SATEL.BAK", "SATEL.BAK"}}});

  RotationCase blocked{"ReadOnlyBakBlocksAFullChain", {}, {"SATEL.BAK"}, {}, {}, 6};
  for (int n = 0; n < 100; ++n) blocked.before.push_back(BackupName(n));
  blocked.before.push_back("SATEL.BAK");
  for (const std::string& name : blocked.before) blocked.after[name] = name;
  blocked.after["SATEL.DAT"] = "SATEL.DAT";
  blocked.after["SATEL.$$$"] = kNewDatabase;
  cases.push_back(blocked);

  RotationCase gap{"ReadOnlyBakWithB40Empty", {}, {"SATEL.BAK"}, {}, {}};
  for (int n = 0; n < 100; ++n) {
    if (n != 40) gap.before.push_back(BackupName(n));
  }
  gap.before.push_back("SATEL.BAK");
  gap.after = {{"SATEL.DAT", kNewDatabase},
               {"SATEL.B00", "SATEL.DAT"},
               {"SATEL.BAK", "SATEL.BAK"}};
  for (int n = 0; n < 40; ++n) gap.after[BackupName(n + 1)] = BackupName(n);
  for (int n = 41; n < 100; ++n) gap.after[BackupName(n)] = BackupName(n);
  cases.push_back(gap);
  return cases;
}

void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.label;
}

class MainJobRotation : public testing::TestWithParam<RotationCase> {};

TEST_P(MainJobRotation, BackupsAfterTheRun) {
  const RotationCase& c = GetParam();
  TempDir dir;
  std::map<std::string, std::string> contents;  // before the run
  contents["SATEL.DAT"] = RecordBytes(RawSatellite("OLD", 1, 1990, 100.0));
  contents[kNewDatabase] = "";
  for (const std::string& name : c.before) {
    contents[name] = "contents of " + name + "\r\n";
  }
  for (const auto& [name, bytes] : contents) {
    if (name != kNewDatabase) WriteFile(dir.File(name), bytes);
  }
  for (const std::string& name : c.directories) {
    ASSERT_EQ(mkdir(dir.File(name).c_str(), 0755), 0);
  }
  for (const std::string& name : c.read_only) {
    ASSERT_EQ(chmod(dir.File(name).c_str(), 0444), 0);
  }

  const RunResult result = RunOrbcull({dir.path(), "12"});

  EXPECT_EQ(result.exit_code, c.exit_code);
  std::string output = kBanner + kStage1Heading + "." + kStage2Heading + Summary(0);
  if (c.exit_code == 6) output += Error6(dir.path() + "\\");
  EXPECT_EQ(result.output, output);

  std::vector<std::string> names;
  for (const auto& [name, source] : c.after) names.push_back(name);
  names.insert(names.end(), c.directories.begin(), c.directories.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDirectory(dir.path()), names);
  for (const auto& [name, source] : c.after) {
    EXPECT_EQ(ReadFile(dir.File(name)), contents[source])
        << name << " should hold " << source;
  }
  for (const std::string& name : c.directories) {
    struct stat st;
    EXPECT_TRUE(stat(dir.File(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(, MainJobRotation, testing::ValuesIn(RotationCases()),
                         [](const testing::TestParamInfo<RotationCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------
// One run per directory.

#if ORBCULL_TOOL_IS_POSIX  // flock
TEST(MainJobLock, SecondRunWhileTheDirectoryIsLocked) {
  TempDir dir;
  const std::string database = RecordBytes(RawSatellite("OLD", 1, 1990, 100.0));
  WriteFile(dir.File("SATEL.DAT"), database);
  // The new database of the run that holds the lock, still being written.
  WriteFile(dir.File("SATEL.$$$"), "half a new database");
  WriteFile(dir.File("SATEL.B00"), "backup");

  const int lock = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const RunResult result = RunOrbcull({dir.path(), "12"});
  close(lock);

  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.output, kBanner + Error2(dir.path() + "\\"));
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"SATEL.$$$", "SATEL.B00", "SATEL.DAT"}));
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), database);
  EXPECT_EQ(ReadFile(dir.File("SATEL.$$$")), "half a new database");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), "backup");

  // With the lock given back, the same directory runs.
  EXPECT_EQ(RunOrbcull({dir.path(), "12"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), database);
}
#endif  // ORBCULL_TOOL_IS_POSIX

}  // namespace
}  // namespace orbcull::e2e
