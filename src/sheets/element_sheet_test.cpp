#include "sheets/element_sheet.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/memory_platform.h"
#include "support/records.h"

namespace orbcull::platform {

static void PrintTo(const PackedDateTime& p, std::ostream* os) {
  *os << std::hex << "{date 0x" << p.date << ", time 0x" << p.time << "}" << std::dec;
}

}  // namespace orbcull::platform

namespace orbcull::sheets {
namespace {

using namespace std::string_literals;
using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;
using platform::PackedDateTime;
using satdb::SatelliteRecord;
using satdb::StoreField;
using test::DemoRecord;
using test::kDemoSheet;
using test::kDemoStamp;
namespace field = satdb::field;

constexpr std::string_view kDirectory = "db\\";
constexpr std::string_view kSheet = "db\\07530.SAT";

// The time the file system gives a file when it is written.
constexpr PackedDateTime kNow{0x5921, 0x3000};

// Brings the record's sheet up to date as the extraction pass does, with
// the epoch decoded from the same record, in a pass of its own: the steps
// of one sheet, as in a run whose every sheet is there, and the stamp
// after the pass.
void Update(platform::Platform& platform, const SatelliteRecord& record) {
  SheetPass pass;
  pass.directory = kDirectory;
  UpdateElementSheet(
      platform, pass, record,
      calendar::DecodeEpoch(satdb::EpochYear(record), satdb::EpochDay(record)));
  StampWrittenSheets(platform, pass);
}

// A database directory with the database and another satellite's sheet
// beside the sheet under test, so that a test can tell that nothing but
// that one sheet changed.
struct Directory {
  static constexpr PackedDateTime kDatabaseTime{0x2821, 0x0001};
  static constexpr PackedDateTime kOtherTime{0x1AA3, 0x1528};

  explicit Directory(platform::NameRules rules = platform::NameRules::kPosix)
      : memory(rules) {
    memory.AddDirectory("db");
    memory.SetNow(kNow);
    memory.AddFile("db\\SATEL.DAT", "database bytes", kDatabaseTime);
    memory.AddFile("db\\99999.SAT", "another sheet", kOtherTime);
  }

  void ExpectOnlyTheSheetTouched(bool sheet_exists = true) const {
    EXPECT_EQ(memory.Contents("db\\SATEL.DAT"), "database bytes");
    EXPECT_EQ(memory.Time("db\\SATEL.DAT"), kDatabaseTime);
    EXPECT_EQ(memory.Contents("db\\99999.SAT"), "another sheet");
    EXPECT_EQ(memory.Time("db\\99999.SAT"), kOtherTime);
    const std::vector<std::string> expected =
        sheet_exists ? std::vector<std::string>{"07530.SAT", "99999.SAT", "SATEL.DAT"}
                     : std::vector<std::string>{"99999.SAT", "SATEL.DAT"};
    EXPECT_EQ(memory.List("db"), expected);
    EXPECT_EQ(memory.OpenFileCount(), 0);
  }

  MemoryPlatform memory;

  FaultPlatform platform{memory};
};

// --- Sheet name and text ---------------------------------------------------

TEST(SheetNameTest, EveryDigitOfTheCatalogNumberAtLeastFive) {
  struct Case {
    std::string_view directory;
    int32_t catalog;
    const char* name;
  };
  const Case kCases[] = {
      {"db\\", 7530, "db\\07530.SAT"},
      {"C:\\ORBITS\\", 7530, "C:\\ORBITS\\07530.SAT"},
      {"\\", 0, "\\00000.SAT"},
      {"db\\", 99999, "db\\99999.SAT"},
      {"db\\", 100000, "db\\100000.SAT"},
      {"db\\", 23456, "db\\23456.SAT"},
      {"db\\", 123456, "db\\123456.SAT"},
      {"db\\", 999999999, "db\\999999999.SAT"},
      // A negative number counts as its unsigned 32-bit form.
      {"db\\", -1, "db\\4294967295.SAT"},
      {"db\\", std::numeric_limits<int32_t>::min(), "db\\2147483648.SAT"},
  };
  for (const Case& c : kCases) {
    SatelliteRecord record = DemoRecord();
    StoreField<int32_t>(record, field::kCatalogNumber, c.catalog);
    EXPECT_EQ(SheetName(c.directory, record), c.name) << "catalog number " << c.catalog;
  }
}

TEST(SheetTextTest, DemoSatelliteByteForByte) {
  const std::string text = SheetText(DemoRecord());
  EXPECT_EQ(text.size(), 458u);
  EXPECT_EQ(text, kDemoSheet);
}

// Each field changed on its own shows up on its own line, in its format.
TEST(SheetTextTest, FieldFormats) {
  struct Case {
    const char* what;
    void (*change)(SatelliteRecord&);
    std::string line;
  };
  const Case kCases[] = {
      {"empty name", [](SatelliteRecord& r) { r.name.clear(); },
       "\r\nSatellite:        \r\nNASA"},
      {"17-character name", [](SatelliteRecord& r) { r.name = "ABCDEFGHIJKLMNOPQ"; },
       "\r\nSatellite:        ABCDEFGHIJKLMNOPQ\r\n"},
      {"name with inner blanks and a NUL kept as it is",
       [](SatelliteRecord& r) { r.name = "  A\0B"s; },
       "\r\nSatellite:          A\0B\r\n"s},
      {"catalog number above five digits",
       [](SatelliteRecord& r) { StoreField<int32_t>(r, field::kCatalogNumber, 123456); },
       "\r\nNASA Catalog:     123456\r\n"},
      {"catalog number below five digits",
       [](SatelliteRecord& r) { StoreField<int32_t>(r, field::kCatalogNumber, 7530); },
       "\r\nNASA Catalog:     07530\r\n"},
      {"negative catalog number",
       [](SatelliteRecord& r) { StoreField<int32_t>(r, field::kCatalogNumber, -1); },
       "\r\nNASA Catalog:     4294967295\r\n"},
      {"year above 9999 shows four digits",
       [](SatelliteRecord& r) { StoreField<uint16_t>(r, field::kEpochYear, 12345); },
       "\r\nEpoch Year/Date:  2345/123.11200000\r\n"},
      {"short epoch day fills its width exactly",
       [](SatelliteRecord& r) { StoreField<double>(r, field::kEpochDay, 5.25); },
       "\r\nEpoch Year/Date:  1993/5.25000000\r\n"},
      {"the last line follows the epoch",
       [](SatelliteRecord& r) { StoreField<double>(r, field::kEpochDay, 5.25); },
       "\r\nLast Updated:     05 Jan 1993 @ 06:00:00z\r\n"},
      {"damaged epoch day",
       [](SatelliteRecord& r) {
         StoreField<double>(r, field::kEpochDay,
                            std::numeric_limits<double>::quiet_NaN());
       },
       "\r\nEpoch Year/Date:  1993/       NAN\r\n"},
      {"damaged epoch day dates the last line 1 January",
       [](SatelliteRecord& r) {
         StoreField<double>(r, field::kEpochDay,
                            std::numeric_limits<double>::quiet_NaN());
       },
       "\r\nLast Updated:     01 Jan 1993 @ 00:00:00z\r\n"},
      {"infinite mean motion",
       [](SatelliteRecord& r) {
         StoreField<double>(r, field::kMeanMotion,
                            std::numeric_limits<double>::infinity());
       },
       "\r\nMean Motion:               INF\r\n"},
      {"value too wide for its field is written whole",
       [](SatelliteRecord& r) { StoreField<double>(r, field::kInclination, -123.45); },
       "\r\nInclination:      -123.45000000\r\n"},
      {"estimated step 0",
       [](SatelliteRecord& r) { StoreField<uint16_t>(r, field::kEstimatedStep, 0); },
       "\r\nEstimated Step:     0\r\n"},
      {"estimated step 5",
       [](SatelliteRecord& r) { StoreField<uint16_t>(r, field::kEstimatedStep, 5); },
       "\r\nEstimated Step:     5\r\n"},
      {"estimated step 999",
       [](SatelliteRecord& r) { StoreField<uint16_t>(r, field::kEstimatedStep, 999); },
       "\r\nEstimated Step:   999\r\n"},
      {"estimated step 65535 is unsigned and written whole",
       [](SatelliteRecord& r) { StoreField<uint16_t>(r, field::kEstimatedStep, 65535); },
       "\r\nEstimated Step:   65535\r\n"},
      {"revolution 0",
       [](SatelliteRecord& r) { StoreField<int32_t>(r, field::kRevolution, 0); },
       "\r\nRevolution:       0\r\n"},
      {"negative revolution",
       [](SatelliteRecord& r) { StoreField<int32_t>(r, field::kRevolution, -7); },
       "\r\nRevolution:       -7\r\n"},
      {"lowest revolution",
       [](SatelliteRecord& r) {
         StoreField<int32_t>(r, field::kRevolution, std::numeric_limits<int32_t>::min());
       },
       "\r\nRevolution:       -2147483648\r\n"},
      {"highest revolution",
       [](SatelliteRecord& r) {
         StoreField<int32_t>(r, field::kRevolution, std::numeric_limits<int32_t>::max());
       },
       "\r\nRevolution:       2147483647\r\n"},
      {"zero frequency",
       [](SatelliteRecord& r) { StoreField<double>(r, field::kFrequency, 0.0); },
       "\r\nFrequency:               0.000000 MHz\r\n"},
  };
  for (const Case& c : kCases) {
    SatelliteRecord record = DemoRecord();
    c.change(record);
    const std::string text = "\r\n" + SheetText(record);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
  }
}

// --- Writing, stamping and the freshness test ------------------------------

TEST(UpdateElementSheetTest, WritesAndStampsAMissingSheet) {
  Directory dir;
  Update(dir.platform, DemoRecord());
  EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
  EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
  dir.ExpectOnlyTheSheetTouched();
}

TEST(UpdateElementSheetTest, CurrentSheetIsOnlyOpenedAndClosed) {
  Directory dir;
  dir.memory.AddFile(kSheet, "earlier text", kDemoStamp);
  Update(dir.platform, DemoRecord());
  EXPECT_EQ(dir.platform.Calls(Operation::kOpenToWriteOver), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kOpen), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kClose), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTime), 0);
  EXPECT_EQ(dir.memory.Contents(kSheet), "earlier text");
  EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
  dir.ExpectOnlyTheSheetTouched();
}

// The record's date with another time word is not the stamp: a sheet whose
// write failed, or was cut short, on the day of its epoch carries the time
// the file system gave it that day, and is written again.
TEST(UpdateElementSheetTest, SheetOfTheRightDayAtAnotherTimeIsRewritten) {
  for (const uint16_t time_word : {uint16_t{0x0000}, uint16_t(kDemoStamp.time - 1),
                                   uint16_t(kDemoStamp.time + 1), uint16_t{0xFFFF}}) {
    SCOPED_TRACE(time_word);
    Directory dir;
    dir.memory.AddFile(kSheet, "", PackedDateTime{kDemoStamp.date, time_word});
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 1);
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
}

TEST(UpdateElementSheetTest, StaleSheetIsRewrittenAndStamped) {
  struct Case {
    const char* what;
    uint16_t date_word;
  };
  const Case kCases[] = {
      {"a year later", 0x1CA3},
      {"a year earlier", 0x18A3},
      {"a month earlier", 0x1A83},
      {"a month later", 0x1AC3},
      {"a day earlier", 0x1AA2},
      {"a day later", 0x1AA4},
      {"the packed zero", 0x0000},
      {"same month and day in 2033", 0x6AA3},
      {"month 0 of the same year", 0x1A03},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Directory dir;
    dir.memory.AddFile(kSheet, "earlier text that is longer than nothing",
                       PackedDateTime{c.date_word, kDemoStamp.time});
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
}

// A stale sheet that is the run's own is written over in place and cut to
// length, whatever its old length; one that shares its file with another
// name, or is a symbolic link, is created anew and the other file keeps
// its bytes and date.
TEST(UpdateElementSheetTest, StaleSheetOfItsOwnIsWrittenOverInPlace) {
  const PackedDateTime kStale{0x1AA2, 0x0400};
  for (const size_t old_length :
       {size_t{0}, size_t{14}, kDemoSheet.size(), size_t{4000}}) {
    SCOPED_TRACE(old_length);
    Directory dir;
    dir.memory.AddFile(kSheet, std::string(old_length, 'o'), kStale);
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 0);
    EXPECT_EQ(dir.platform.Calls(Operation::kCutToLength), 1);
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a second name");
    Directory dir;
    dir.memory.AddFile("elsewhere\\KEPT", "another file's bytes", kStale);
    if (symbolic) {
      dir.memory.AddSymbolicLink(kSheet, "elsewhere\\KEPT");
    } else {
      ASSERT_EQ(dir.memory.Link("elsewhere\\KEPT", kSheet),
                platform::LinkOutcome::kLinked);
    }
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 1);
    EXPECT_EQ(dir.memory.Contents("elsewhere\\KEPT"), "another file's bytes");
    EXPECT_EQ(dir.memory.Time("elsewhere\\KEPT"), kStale);
    EXPECT_EQ(dir.memory.LinkCount(kSheet), 1);
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
}

// A sheet that another program spelt in small letters is the sheet itself
// where case does not matter, and keeps its spelling; on POSIX it is
// another file, and the sheet is made beside it.
TEST(UpdateElementSheetTest, SheetSpeltInSmallLettersWhereCaseDoesNotMatter) {
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale" : "current");
    const PackedDateTime found = stale ? PackedDateTime{0x18A3, 0} : kDemoStamp;
    Directory windows(platform::NameRules::kWindows);
    windows.memory.AddFile("db\\07530.sat", "earlier text", found);
    Update(windows.platform, DemoRecord());
    EXPECT_EQ(windows.memory.List("db"),
              (std::vector<std::string>{"07530.sat", "99999.SAT", "SATEL.DAT"}));
    EXPECT_EQ(windows.memory.Contents(kSheet), stale ? kDemoSheet : "earlier text");
    EXPECT_EQ(windows.memory.Time(kSheet), kDemoStamp);

    Directory posix(platform::NameRules::kPosix);
    posix.memory.AddFile("db\\07530.sat", "earlier text", found);
    Update(posix.platform, DemoRecord());
    EXPECT_EQ(posix.memory.Contents("db\\07530.sat"), "earlier text");
    EXPECT_EQ(posix.memory.Time("db\\07530.sat"), found);
    EXPECT_EQ(posix.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(posix.memory.Time(kSheet), kDemoStamp);
  }
}

// A newer element set of the same day and stamp time leaves the sheet as
// it is; one of another stamp time, or of the next day, rewrites it.
TEST(UpdateElementSheetTest, NewerElementSetOfTheSameDayAndTime) {
  Directory dir;
  Update(dir.platform, DemoRecord());
  SatelliteRecord newer = DemoRecord();
  StoreField<double>(newer, field::kEpochDay, 123.9);
  StoreField<double>(newer, field::kInclination, 98.7);
  Update(dir.platform, newer);
  EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 1);
  EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
  EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);

  StoreField<int16_t>(newer, field::kStampHour, 21);
  StoreField<int16_t>(newer, field::kStampMinute, 36);
  Update(dir.platform, newer);
  EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 2);
  EXPECT_EQ(dir.memory.Contents(kSheet), SheetText(newer));
  EXPECT_EQ(dir.memory.Time(kSheet), (PackedDateTime{kDemoStamp.date, 0xAC88}));

  StoreField<double>(newer, field::kEpochDay, 124.9);
  Update(dir.platform, newer);
  EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 3);
  EXPECT_EQ(dir.memory.Contents(kSheet), SheetText(newer));
  EXPECT_EQ(dir.memory.Time(kSheet), (PackedDateTime{0x1AA4, 0xAC88}));
  dir.ExpectOnlyTheSheetTouched();
}

// The stamp date is the epoch year, the low byte of the stamp month and the
// epoch's day of month; the next run finds the sheet current only when that
// date survives the packed form and the stamp month, all 16 bits of it,
// equals the month read back.
TEST(UpdateElementSheetTest, StampDateAndTheNextRun) {
  struct Case {
    const char* what;
    uint16_t year;
    int16_t stamp_month;
    uint16_t date_word;
    bool current_next_run;
  };
  // Epoch day 20.5 is 20 January 12:00:00 in every year.
  const Case kCases[] = {
      {"ordinary month", 1993, 5, 0x1AB4, true},
      {"month 0 is stored as it is", 1993, 0, 0x1A14, true},
      {"month 13 is stored as it is", 1993, 13, 0x1BB4, true},
      {"month 15 is stored as it is", 1993, 15, 0x1BF4, true},
      {"month 16 spills into the year", 1993, 16, 0x1C14, false},
      {"month 17 reads back as January 1994", 1993, 17, 0x1C34, false},
      {"month 256 is stored as 0", 1993, 256, 0x1A14, false},
      {"month 261 is stored as 5", 1993, 261, 0x1AB4, false},
      {"month -1 is stored as 255", 1993, -1, 0x39F4, false},
      {"month -256 is stored as 0", 1993, -256, 0x1A14, false},
      {"lowest month is stored as 0", 1993, std::numeric_limits<int16_t>::min(), 0x1A14,
       false},
      {"first year of the packed form", 1980, 1, 0x0034, true},
      {"last year of the packed form", 2107, 12, 0xFF94, true},
      {"1905 is stored as 2033", 1905, 5, 0x6AB4, false},
      {"1979 is stored as 2107", 1979, 5, 0xFEB4, false},
      {"2108 is stored as 1980", 2108, 5, 0x00B4, false},
      {"65535 is stored as 2047", 65535, 5, 0x86B4, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SatelliteRecord record = DemoRecord();
    StoreField<uint16_t>(record, field::kEpochYear, c.year);
    StoreField<double>(record, field::kEpochDay, 20.5);
    StoreField<int16_t>(record, field::kStampMonth, c.stamp_month);
    Directory dir;
    Update(dir.platform, record);
    const PackedDateTime stamp{c.date_word, kDemoStamp.time};
    EXPECT_EQ(dir.memory.Time(kSheet), stamp);

    Update(dir.platform, record);
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), c.current_next_run ? 1 : 2);
    EXPECT_EQ(dir.memory.Contents(kSheet), SheetText(record));
    EXPECT_EQ(dir.memory.Time(kSheet), stamp);
    dir.ExpectOnlyTheSheetTouched();
  }
}

// The low bytes of the stamp hour, minute and second go into the time word
// and spill within it; the next run finds the word as it was stored.
TEST(UpdateElementSheetTest, StampTimeAndTheNextRun) {
  struct Case {
    int16_t hour, minute, second;
    uint16_t time_word;
  };
  const Case kCases[] = {
      {2, 41, 17, 0x1528},  {2, 41, 16, 0x1528},  {0, 0, 0, 0x0000},
      {23, 59, 59, 0xBF7D}, {24, 0, 0, 0xC000},   {31, 63, 62, 0xFFFF},
      {32, 0, 0, 0x0000},   {33, 41, 17, 0x0D28}, {258, 41, 17, 0x1528},
      {-1, 0, 0, 0xF800},   {2, 64, 0, 0x1800},   {2, 297, 17, 0x1528},
      {2, 41, -1, 0x159F},  {2, 41, 64, 0x1540},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second);
    SatelliteRecord record = DemoRecord();
    StoreField<int16_t>(record, field::kStampHour, c.hour);
    StoreField<int16_t>(record, field::kStampMinute, c.minute);
    StoreField<int16_t>(record, field::kStampSecond, c.second);
    Directory dir;
    Update(dir.platform, record);
    EXPECT_EQ(dir.memory.Time(kSheet), (PackedDateTime{kDemoStamp.date, c.time_word}));
    Update(dir.platform, record);
    EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 1);
  }
}

// Catalog numbers 23456 and 123456 each get a sheet of their own.
TEST(UpdateElementSheetTest, WideCatalogNumbersGetSheetsOfTheirOwn) {
  SatelliteRecord alpha = DemoRecord();
  alpha.name = "ALPHA";
  StoreField<int32_t>(alpha, field::kCatalogNumber, 23456);
  SatelliteRecord bravo = DemoRecord();
  bravo.name = "BRAVO";
  StoreField<int32_t>(bravo, field::kCatalogNumber, 123456);
  StoreField<double>(bravo, field::kMeanMotion, 14.5);
  MemoryPlatform memory;
  memory.AddDirectory("db");
  Update(memory, alpha);
  Update(memory, bravo);
  EXPECT_EQ(memory.List("db"), (std::vector<std::string>{"123456.SAT", "23456.SAT"}));
  EXPECT_EQ(memory.Contents("db\\23456.SAT"), SheetText(alpha));
  EXPECT_EQ(memory.Contents("db\\123456.SAT"), SheetText(bravo));
  EXPECT_EQ(memory.Time("db\\123456.SAT"), kDemoStamp);
  EXPECT_EQ(memory.OpenFileCount(), 0);
}

// --- Failures stay with the sheet ---------------------------------------

TEST(UpdateElementSheetTest, ReadOnlySheetStaysAsItWas) {
  Directory dir;
  const PackedDateTime stale{0x1AA2, 0x0400};
  dir.memory.AddFile(kSheet, "protected text", stale);
  dir.memory.SetReadOnly(kSheet, true);
  Update(dir.platform, DemoRecord());
  EXPECT_EQ(dir.platform.Calls(Operation::kOpen), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTime), 0);
  EXPECT_EQ(dir.memory.Contents(kSheet), "protected text");
  EXPECT_EQ(dir.memory.Time(kSheet), stale);
  dir.ExpectOnlyTheSheetTouched();
}

TEST(UpdateElementSheetTest, ReadOnlySheetCanStillBeFoundCurrent) {
  Directory dir;
  dir.memory.AddFile(kSheet, "protected text", kDemoStamp);
  dir.memory.SetReadOnly(kSheet, true);
  Update(dir.platform, DemoRecord());
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 0);
  EXPECT_EQ(dir.memory.Contents(kSheet), "protected text");
  EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
  dir.ExpectOnlyTheSheetTouched();
}

TEST(UpdateElementSheetTest, FifoOrDirectoryInTheSheetsPlace) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    Directory dir;
    if (fifo) {
      dir.memory.AddFifo(kSheet);
    } else {
      dir.memory.AddDirectory(kSheet);
    }
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.platform.Calls(Operation::kOpen), 1);
    EXPECT_EQ(dir.platform.Calls(Operation::kCreate), 1);
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), 0);
    EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTime), 0);
    EXPECT_TRUE(dir.memory.HasName(kSheet));
    dir.ExpectOnlyTheSheetTouched();
  }
}

// One failure at each step of an update. The sheet's calls come in this
// order: open to write it over, read the date (the freshness test), then
// close where it is current, or write, cut to length and close; where that
// open fails, open for reading, read the date, close, then create, write,
// close. After the last sheet one sync of the written sheets, then the
// stamp by name.
TEST(UpdateElementSheetTest, FailureAtEachStepStaysWithTheSheet) {
  enum class Before { kAbsent, kCurrent, kStale };
  enum class Content { kAbsent, kEarlier, kWhole, kPrefix };
  enum class Stamp { kEarlier, kRecord, kNow };
  struct Case {
    const char* what;
    Before before;
    std::vector<FaultPlan> faults;
    Content content;
    size_t prefix;  // for Content::kPrefix
    Stamp stamp;
  };
  const FaultPlan kNoWritingOver{Operation::kOpenToWriteOver, 1, FaultMode::kFail,
                                 "07530.SAT"};
  const std::string kEarlierText = "earlier text\r\n";
  const PackedDateTime kCurrentTime = kDemoStamp;
  const PackedDateTime kStaleTime{0x1AA2, 0x0400};
  const Case kCases[] = {
      {"no open for the test works: counts as stale",
       Before::kCurrent,
       {kNoWritingOver, FaultPlan{Operation::kOpen, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kRecord},
      {"the open to write over fails, current sheet: opened for reading",
       Before::kCurrent,
       {kNoWritingOver},
       Content::kEarlier,
       0,
       Stamp::kEarlier},
      {"the open to write over fails, stale sheet: created",
       Before::kStale,
       {kNoWritingOver},
       Content::kWhole,
       0,
       Stamp::kRecord},
      {"reading the date fails: counts as stale",
       Before::kCurrent,
       {FaultPlan{Operation::kGetFileTime, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kRecord},
      {"close after the test fails, current sheet",
       Before::kCurrent,
       {FaultPlan{Operation::kClose, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kEarlier,
       0,
       Stamp::kEarlier},
      {"close after the test for reading fails, stale sheet",
       Before::kStale,
       {kNoWritingOver, FaultPlan{Operation::kClose, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kRecord},
      {"create fails",
       Before::kStale,
       {kNoWritingOver, FaultPlan{Operation::kCreate, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kEarlier,
       0,
       Stamp::kEarlier},
      {"create fails, no sheet yet",
       Before::kAbsent,
       {FaultPlan{Operation::kCreate, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kAbsent,
       0,
       Stamp::kEarlier},
      {"write fails at once",
       Before::kStale,
       {FaultPlan{Operation::kWrite, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kPrefix,
       0,
       Stamp::kNow},
      {"write moves nothing",
       Before::kStale,
       {FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 0}},
       Content::kPrefix,
       0,
       Stamp::kNow},
      {"write stops part-way",
       Before::kStale,
       {FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 100}},
       Content::kPrefix,
       100,
       Stamp::kNow},
      {"write stops one byte short",
       Before::kStale,
       {FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 457}},
       Content::kPrefix,
       457,
       Stamp::kNow},
      {"write into a created sheet stops part-way",
       Before::kStale,
       {kNoWritingOver,
        FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 100}},
       Content::kPrefix,
       100,
       Stamp::kNow},
      {"the cut to length fails",
       Before::kStale,
       {FaultPlan{Operation::kCutToLength, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kNow},
      {"close after writing over fails",
       Before::kStale,
       {FaultPlan{Operation::kClose, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kNow},
      {"close after writing a created sheet fails",
       Before::kStale,
       {kNoWritingOver, FaultPlan{Operation::kClose, 2, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kNow},
      {"close after writing fails, no sheet yet",
       Before::kAbsent,
       {FaultPlan{Operation::kClose, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kNow},
      {"the sync before the stamp fails",
       Before::kStale,
       {FaultPlan{Operation::kSyncWrittenFiles, 1, FaultMode::kFail}},
       Content::kWhole,
       0,
       Stamp::kNow},
      {"setting the stamp fails",
       Before::kStale,
       {FaultPlan{Operation::kSetFileTimeByName, 1, FaultMode::kFail, "07530.SAT"}},
       Content::kWhole,
       0,
       Stamp::kNow},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Directory dir;
    if (c.before != Before::kAbsent) {
      dir.memory.AddFile(kSheet, kEarlierText,
                         c.before == Before::kCurrent ? kCurrentTime : kStaleTime);
    }
    for (const FaultPlan& fault : c.faults) dir.platform.AddFault(fault);
    Update(dir.platform, DemoRecord());

    const bool exists = c.content != Content::kAbsent;
    EXPECT_EQ(dir.memory.HasName(kSheet), exists);
    switch (c.content) {
      case Content::kAbsent:
        break;
      case Content::kEarlier:
        EXPECT_EQ(dir.memory.Contents(kSheet), kEarlierText);
        break;
      case Content::kWhole:
        EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
        break;
      case Content::kPrefix:
        EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet.substr(0, c.prefix));
        break;
    }
    if (exists) {
      switch (c.stamp) {
        case Stamp::kEarlier:
          EXPECT_EQ(dir.memory.Time(kSheet),
                    c.before == Before::kCurrent ? kCurrentTime : kStaleTime);
          break;
        case Stamp::kRecord:
          EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
          break;
        case Stamp::kNow:
          EXPECT_EQ(dir.memory.Time(kSheet), kNow);
          break;
      }
    }
    dir.ExpectOnlyTheSheetTouched(exists);

    // Nothing carries over: the next run finds an unstamped sheet stale and
    // writes it whole.
    dir.platform.ClearFaults();
    const bool left_current =
        exists && (c.stamp == Stamp::kRecord ||
                   (c.stamp == Stamp::kEarlier && c.before == Before::kCurrent));
    const int64_t writes = dir.platform.Calls(Operation::kWrite);
    Update(dir.platform, DemoRecord());
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), writes + (left_current ? 0 : 1));
    if (!left_current) {
      EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
      EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    }
    dir.ExpectOnlyTheSheetTouched();
  }
}

// --- The extraction pass: one listing, and sheets it showed absent ----------

// Brings the record's sheet up to date within a pass, as the extraction
// pass does.
void UpdateInPass(platform::Platform& platform, SheetPass& pass,
                  const SatelliteRecord& record) {
  UpdateElementSheet(
      platform, pass, record,
      calendar::DecodeEpoch(satdb::EpochYear(record), satdb::EpochDay(record)));
}

// Ends a pass as the extraction pass does after its last record: one sync,
// then the stamps of the sheets it wrote.
void FinishPass(platform::Platform& platform, SheetPass& pass) {
  StampWrittenSheets(platform, pass);
}

SheetPass Pass() {
  SheetPass pass;
  pass.directory = kDirectory;
  return pass;
}

SatelliteRecord WithCatalogNumber(int32_t catalog) {
  SatelliteRecord record = DemoRecord();
  StoreField<int32_t>(record, field::kCatalogNumber, catalog);
  return record;
}

// A pass that has listed the directory: its first sheet was missing. That
// sheet is removed again, so that the directory is as it was.
SheetPass ListedPass(platform::Platform& platform) {
  SheetPass pass = Pass();
  UpdateInPass(platform, pass, WithCatalogNumber(12345));
  EXPECT_TRUE(pass.listed);
  EXPECT_TRUE(platform.Delete("db\\12345.SAT"));
  pass.stamps.clear();
  pass.awaiting.clear();
  return pass;
}

TEST(SheetPassTest,
     AMissingSheetListsTheDirectoryOnceAndLaterAbsentOnesAreStampedByName) {
  Directory dir;
  // 99999.SAT is listed and, for an element set of the next day, stale.
  SatelliteRecord listed = WithCatalogNumber(99999);
  StoreField<double>(listed, field::kEpochDay, 124.5);
  SatelliteRecord absent = WithCatalogNumber(12345);
  SatelliteRecord also_absent = WithCatalogNumber(54321);
  SatelliteRecord demo = DemoRecord();
  SheetPass pass = Pass();
  UpdateInPass(dir.platform, pass, demo);  // missing: the steps, then the listing
  UpdateInPass(dir.platform, pass, listed);
  UpdateInPass(dir.platform, pass, absent);
  UpdateInPass(dir.platform, pass, also_absent);
  // Nothing is stamped before the one sync after the last sheet.
  EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTimeByName), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kSyncWrittenFiles), 0);
  FinishPass(dir.platform, pass);
  EXPECT_EQ(dir.platform.Calls(Operation::kFindMatches), 1);
  // The sheets found absent are never opened; the others take the steps
  // (the missing one opened neither to write it over nor for reading, the
  // listed one to write it over), and none is opened again for its stamp.
  EXPECT_EQ(dir.platform.Calls(Operation::kOpenToWriteOver), 2);
  EXPECT_EQ(dir.platform.Calls(Operation::kOpen), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kSyncWrittenFiles), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTime), 0);
  EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTimeByName), 4);
  for (const SatelliteRecord* each : {&demo, &listed, &absent, &also_absent}) {
    const SatelliteRecord& record = *each;
    const std::string name = SheetName(kDirectory, record);
    EXPECT_EQ(dir.memory.Contents(name), SheetText(record)) << name;
    const uint16_t date = &record == &listed ? 0x1AA4 : kDemoStamp.date;
    EXPECT_EQ(dir.memory.Time(name), (PackedDateTime{date, kDemoStamp.time})) << name;
  }
  EXPECT_EQ(dir.memory.OpenFileCount(), 0);

  // The next pass finds every sheet current: each is only opened and
  // closed, and the directory is not listed.
  const int64_t creates = dir.platform.Calls(Operation::kCreate);
  const int64_t opens = dir.platform.Calls(Operation::kOpenToWriteOver);
  SheetPass next = Pass();
  for (const SatelliteRecord* each : {&demo, &listed, &absent, &also_absent}) {
    UpdateInPass(dir.platform, next, *each);
  }
  FinishPass(dir.platform, next);
  EXPECT_FALSE(next.listed);
  EXPECT_EQ(dir.platform.Calls(Operation::kSyncWrittenFiles), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kFindMatches), 1);
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), creates);
  EXPECT_EQ(dir.platform.Calls(Operation::kOpenToWriteOver), opens + 4);
}

// A wide catalog number in a listed pass: the listing notes five-digit
// names only, so its sheet takes the steps, beside the five-digit names.
TEST(SheetPassTest, AWideNumberTakesTheSteps) {
  Directory dir;
  SheetPass pass = ListedPass(dir.platform);
  const int64_t creates = dir.platform.Calls(Operation::kCreate);
  const int64_t opens = dir.platform.Calls(Operation::kOpen);
  SatelliteRecord wide = WithCatalogNumber(107530);
  UpdateInPass(dir.platform, pass, wide);
  FinishPass(dir.platform, pass);
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), creates + 1);
  EXPECT_GT(dir.platform.Calls(Operation::kOpen), opens);
  EXPECT_EQ(dir.memory.Contents("db\\107530.SAT"), SheetText(wide));
  EXPECT_EQ(dir.memory.Time("db\\107530.SAT"), kDemoStamp);
  EXPECT_EQ(dir.memory.List("db"),
            (std::vector<std::string>{"107530.SAT", "99999.SAT", "SATEL.DAT"}));
}

// A sheet written twice in one pass (the same catalog number met again):
// the second finds the sheet the first just wrote, without the shortcut,
// and takes the steps as it would have.
TEST(SheetPassTest, ASheetWrittenInThePassIsNoLongerAbsent) {
  Directory dir;
  SheetPass pass = ListedPass(dir.platform);
  const int64_t creates = dir.platform.Calls(Operation::kCreate);
  SatelliteRecord later = DemoRecord();
  StoreField<double>(later, field::kEpochDay, 124.5);
  UpdateInPass(dir.platform, pass, DemoRecord());
  UpdateInPass(dir.platform, pass, later);
  FinishPass(dir.platform, pass);
  EXPECT_EQ(dir.platform.Calls(Operation::kCreate), creates + 2);
  EXPECT_EQ(dir.memory.Contents(kSheet), SheetText(later));
  EXPECT_EQ(dir.memory.Time(kSheet), (PackedDateTime{0x1AA4, kDemoStamp.time}));
  dir.ExpectOnlyTheSheetTouched();
}

// A sheet written earlier in the pass and written again: where the second
// write fails, the sheet gets neither stamp, since neither text is whole.
TEST(SheetPassTest, ASheetWrittenAgainAndCutShortGetsNoStamp) {
  Directory dir;
  SheetPass pass = ListedPass(dir.platform);
  SatelliteRecord later = DemoRecord();
  StoreField<double>(later, field::kEpochDay, 124.5);
  UpdateInPass(dir.platform, pass, DemoRecord());
  dir.platform.AddFault(
      FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 100});
  UpdateInPass(dir.platform, pass, later);
  FinishPass(dir.platform, pass);
  EXPECT_EQ(dir.memory.Contents(kSheet), SheetText(later).substr(0, 100));
  EXPECT_EQ(dir.memory.Time(kSheet), kNow);
  dir.ExpectOnlyTheSheetTouched();
}

// Puts an entry in the sheet's place just before the first create of it, as
// another program could between the listing and the create.
class AppearingPlatform : public platform::ForwardingPlatform {
 public:
  AppearingPlatform(platform::Platform& below, MemoryPlatform& memory,
                    std::function<void(MemoryPlatform&)> appear)
      : ForwardingPlatform(below), memory_(memory), appear_(std::move(appear)) {}
  using Platform::Create;
  std::optional<platform::File> Create(std::string_view name,
                                       const platform::CreateOptions& options) override {
    if (appear_ && name == kSheet) {
      appear_(memory_);
      appear_ = nullptr;
    }
    return ForwardingPlatform::Create(name, options);
  }

 private:
  MemoryPlatform& memory_;
  std::function<void(MemoryPlatform&)> appear_;
};

// A name that appears after the listing: the exclusive create fails and the
// sheet goes through the freshness test and the steps as written.
TEST(SheetPassTest, NameThatAppearsBetweenTheListingAndTheCreate) {
  enum class After { kKept, kRewritten };
  struct Case {
    const char* what;
    std::function<void(MemoryPlatform&)> appear;
    After after;
  };
  const PackedDateTime kStale{0x1AA2, 0x0400};
  const PackedDateTime kCurrent = kDemoStamp;
  const Case kCases[] = {
      {"a current sheet",
       [&](MemoryPlatform& m) { m.AddFile(kSheet, "theirs", kCurrent); }, After::kKept},
      {"a stale sheet", [&](MemoryPlatform& m) { m.AddFile(kSheet, "theirs", kStale); },
       After::kRewritten},
      {"a read-only stale sheet",
       [&](MemoryPlatform& m) {
         m.AddFile(kSheet, "theirs", kStale);
         m.SetReadOnly(kSheet, true);
       },
       After::kKept},
      {"a directory", [&](MemoryPlatform& m) { m.AddDirectory(kSheet); }, After::kKept},
      {"a FIFO", [&](MemoryPlatform& m) { m.AddFifo(kSheet); }, After::kKept},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Directory dir;
    SheetPass pass = ListedPass(dir.platform);
    const int64_t writes = dir.platform.Calls(Operation::kWrite);
    const int64_t stamps = dir.platform.Calls(Operation::kSetFileTimeByName);
    AppearingPlatform appearing(dir.platform, dir.memory, c.appear);
    UpdateInPass(appearing, pass, DemoRecord());
    FinishPass(appearing, pass);
    const std::optional<PackedDateTime> time = dir.memory.Time(kSheet);
    if (c.after == After::kRewritten) {
      EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
      EXPECT_EQ(time, kDemoStamp);
      EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTimeByName), stamps + 1);
    } else {
      EXPECT_NE(dir.memory.Contents(kSheet), kDemoSheet);
      EXPECT_EQ(dir.platform.Calls(Operation::kWrite), writes);
      EXPECT_EQ(dir.platform.Calls(Operation::kSetFileTimeByName), stamps);
    }
    dir.ExpectOnlyTheSheetTouched();
  }
}

// One failure on the way of a sheet the listing showed absent, or of the
// listing itself; the failed close above all, after which the sheet must
// never be stamped.
TEST(SheetPassTest, FailureOnTheWayOfAnAbsentSheetStaysWithTheSheet) {
  enum class Content { kAbsent, kWhole, kPrefix };
  struct Case {
    const char* what;
    FaultPlan fault;
    Content content;
    size_t prefix;
    bool stamped;
  };
  const Case kCases[] = {
      {"the exclusive create fails, the steps' create works",
       FaultPlan{Operation::kCreate, 1, FaultMode::kFail, "07530.SAT"}, Content::kWhole,
       0, true},
      {"every create fails",
       FaultPlan{Operation::kCreate, 1, FaultMode::kPersistent, "07530.SAT"},
       Content::kAbsent, 0, false},
      {"write fails at once",
       FaultPlan{Operation::kWrite, 1, FaultMode::kFail, "07530.SAT"}, Content::kPrefix,
       0, false},
      {"write stops part-way",
       FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "07530.SAT", 100},
       Content::kPrefix, 100, false},
      {"close after writing fails",
       FaultPlan{Operation::kClose, 1, FaultMode::kFail, "07530.SAT"}, Content::kWhole, 0,
       false},
      {"the stamp by name fails",
       FaultPlan{Operation::kSetFileTimeByName, 1, FaultMode::kFail, "07530.SAT"},
       Content::kWhole, 0, false},
      {"the sync before the stamps fails",
       FaultPlan{Operation::kSyncWrittenFiles, 1, FaultMode::kFail}, Content::kWhole, 0,
       false},
      {"the listing fails: every sheet counts as absent",
       FaultPlan{Operation::kFindMatches, 1, FaultMode::kFail}, Content::kWhole, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Directory dir;
    // The listing's own fault strikes as the pass lists; the others strike
    // the sheet it found absent.
    if (c.fault.operation == Operation::kFindMatches) dir.platform.AddFault(c.fault);
    SheetPass pass = ListedPass(dir.platform);
    dir.platform.AddFault(c.fault);
    UpdateInPass(dir.platform, pass, DemoRecord());
    FinishPass(dir.platform, pass);
    EXPECT_EQ(dir.memory.HasName(kSheet), c.content != Content::kAbsent);
    if (c.content == Content::kWhole) {
      EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    } else if (c.content == Content::kPrefix) {
      EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet.substr(0, c.prefix));
    }
    if (c.content != Content::kAbsent) {
      EXPECT_EQ(dir.memory.Time(kSheet), c.stamped ? kDemoStamp : kNow);
    }
    dir.ExpectOnlyTheSheetTouched(c.content != Content::kAbsent);

    // The next pass writes an unstamped sheet again, whole.
    dir.platform.ClearFaults();
    const int64_t writes = dir.platform.Calls(Operation::kWrite);
    SheetPass next = Pass();
    UpdateInPass(dir.platform, next, DemoRecord());
    FinishPass(dir.platform, next);
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), writes + (c.stamped ? 0 : 1));
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
}

// A listed sheet that cannot be opened for reading counts as stale, also
// in a pass; a failed listing leaves a current sheet as it was.
TEST(SheetPassTest, ListedSheetsTakeTheFreshnessTest) {
  const PackedDateTime kCurrent = kDemoStamp;
  {
    SCOPED_TRACE("an unreadable current sheet is rewritten");
    Directory dir;
    dir.memory.AddFile(kSheet, "earlier text", kCurrent);
    dir.platform.AddFault(
        FaultPlan{Operation::kOpenToWriteOver, 1, FaultMode::kFail, "07530.SAT"});
    dir.platform.AddFault(FaultPlan{Operation::kOpen, 1, FaultMode::kFail, "07530.SAT"});
    SheetPass pass = Pass();
    UpdateInPass(dir.platform, pass, DemoRecord());
    FinishPass(dir.platform, pass);
    EXPECT_EQ(dir.memory.Contents(kSheet), kDemoSheet);
    EXPECT_EQ(dir.memory.Time(kSheet), kDemoStamp);
    dir.ExpectOnlyTheSheetTouched();
  }
  {
    SCOPED_TRACE("a current sheet the failed listing missed stays");
    Directory dir;
    dir.memory.AddFile(kSheet, "earlier text", kCurrent);
    dir.platform.AddFault(FaultPlan{Operation::kFindMatches, 1, FaultMode::kFail});
    SheetPass pass = ListedPass(dir.platform);
    const int64_t writes = dir.platform.Calls(Operation::kWrite);
    UpdateInPass(dir.platform, pass, DemoRecord());
    FinishPass(dir.platform, pass);
    EXPECT_EQ(dir.memory.Contents(kSheet), "earlier text");
    EXPECT_EQ(dir.memory.Time(kSheet), kCurrent);
    EXPECT_EQ(dir.platform.Calls(Operation::kWrite), writes);
    dir.ExpectOnlyTheSheetTouched();
  }
}

}  // namespace
}  // namespace orbcull::sheets
