/*
 * Checks the packing of dates and times against literal words, so that a mistake shared by packing
 * and unpacking cannot cancel out. Tables cover the edges of each field and the spills between
 * fields, and a sweep over the values of each word proves that unpacking loses nothing. The last
 * tests cover the year limits of a host's local time and the carrying of fields that name no real
 * date. The printers at the top make failed comparisons readable.
 */
#include "platform/packed_date_time.h"

#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

namespace orbcull::platform {

// GoogleTest finds this printer through the namespace of the type. The one-byte fields are widened
// to int because a stream would write a uint8_t as a character.
static void PrintTo(const FileDate& d, std::ostream* os) {
  *os << d.year << "-" << int{d.month} << "-" << int{d.day} << " " << int{d.hour} << ":"
      << int{d.minute} << ":" << int{d.second};
}

// The stream keeps its number base between writes, so it is set back to decimal for whatever the
// failure message prints next.
static void PrintTo(const PackedDateTime& p, std::ostream* os) {
  *os << std::hex << "{date 0x" << p.date << ", time 0x" << p.time << "}" << std::dec;
}

namespace {

struct PackCase {
  const char* what;
  FileDate date;
  PackedDateTime packed;
  // What the packed words unpack to. It differs from the date where an odd second was halved or a
  // field spilled: second 17 reads back as 16.
  FileDate read_back;
};

// Packing adds the shifted fields in 16-bit arithmetic without masking, so a
// field beyond its range carries into the next one up or out of the word.
TEST(PackDateTimeTest, PacksAndReadsBack) {
  // The first row by hand: 13 * 512 + 5 * 32 + 3 = 6819 = 0x1AA3, and 2 * 2048 + 41 * 32 + 8 =
  // 5416 = 0x1528. Month 255 adds 255 * 32 = 8160 = 15 * 512 + 480, which is 15 years and month
  // 15. Year 1905 gives -75 * 512, which wraps to 27136 = 53 * 512 and reads as 2033.
  const PackCase kCases[] = {
      {"the demo stamp, odd second halved",
       {1993, 5, 3, 2, 41, 17},
       {0x1AA3, 0x1528},
       {1993, 5, 3, 2, 41, 16}},
      {"the packed zero", {1980, 0, 0, 0, 0, 0}, {0x0000, 0x0000}, {1980, 0, 0, 0, 0, 0}},
      {"first day of the range",
       {1980, 1, 1, 0, 0, 0},
       {0x0021, 0x0000},
       {1980, 1, 1, 0, 0, 0}},
      {"last moment of the range",
       {2107, 12, 31, 23, 59, 58},
       {0xFF9F, 0xBF7D},
       {2107, 12, 31, 23, 59, 58}},
      {"odd second 59 loses one",
       {2000, 1, 1, 0, 0, 59},
       {0x2821, 0x001D},
       {2000, 1, 1, 0, 0, 58}},
      {"month 0 and day 0 stay",
       {1993, 0, 0, 0, 0, 0},
       {0x1A00, 0x0000},
       {1993, 0, 0, 0, 0, 0}},
      {"month 13 stays",
       {1993, 13, 3, 0, 0, 0},
       {0x1BA3, 0x0000},
       {1993, 13, 3, 0, 0, 0}},
      {"month 15 stays",
       {1993, 15, 3, 0, 0, 0},
       {0x1BE3, 0x0000},
       {1993, 15, 3, 0, 0, 0}},
      {"month 16 spills into the year",
       {1993, 16, 3, 0, 0, 0},
       {0x1C03, 0x0000},
       {1994, 0, 3, 0, 0, 0}},
      {"month 17 of 1993 reads as month 1 of 1994",
       {1993, 17, 3, 0, 0, 0},
       {0x1C23, 0x0000},
       {1994, 1, 3, 0, 0, 0}},
      {"month 255 carries 15 years",
       {1993, 255, 3, 0, 0, 0},
       {0x39E3, 0x0000},
       {2008, 15, 3, 0, 0, 0}},
      {"day 32 spills into the month",
       {1993, 5, 32, 0, 0, 0},
       {0x1AC0, 0x0000},
       {1993, 6, 0, 0, 0, 0}},
      {"day 255 spills into month and year",
       {1993, 5, 255, 0, 0, 0},
       {0x1B9F, 0x0000},
       {1993, 12, 31, 0, 0, 0}},
      {"date spills out of the word",
       {2107, 255, 0, 0, 0, 0},
       {0x1DE0, 0x0000},
       {1994, 15, 0, 0, 0, 0}},
      {"year 1905 is stored as 2033",
       {1905, 5, 3, 0, 0, 0},
       {0x6AA3, 0x0000},
       {2033, 5, 3, 0, 0, 0}},
      {"year 1979 is stored as 2107",
       {1979, 5, 3, 0, 0, 0},
       {0xFEA3, 0x0000},
       {2107, 5, 3, 0, 0, 0}},
      {"year 2108 is stored as 1980",
       {2108, 5, 3, 0, 0, 0},
       {0x00A3, 0x0000},
       {1980, 5, 3, 0, 0, 0}},
      {"year 65535 is stored as 2047",
       {65535, 1, 1, 0, 0, 0},
       {0x8621, 0x0000},
       {2047, 1, 1, 0, 0, 0}},
      {"hour 24 to 31 stay",
       {1980, 1, 1, 31, 0, 0},
       {0x0021, 0xF800},
       {1980, 1, 1, 31, 0, 0}},
      {"hour 32 counts as 0",
       {1980, 1, 1, 32, 5, 0},
       {0x0021, 0x00A0},
       {1980, 1, 1, 0, 5, 0}},
      {"hour 33 counts as 1",
       {1980, 1, 1, 33, 0, 0},
       {0x0021, 0x0800},
       {1980, 1, 1, 1, 0, 0}},
      {"hour 255 counts as 31",
       {1980, 1, 1, 255, 0, 0},
       {0x0021, 0xF800},
       {1980, 1, 1, 31, 0, 0}},
      {"minute 64 spills into the hour",
       {1980, 1, 1, 2, 64, 0},
       {0x0021, 0x1800},
       {1980, 1, 1, 3, 0, 0}},
      {"minute 255 spills three hours",
       {1980, 1, 1, 0, 255, 0},
       {0x0021, 0x1FE0},
       {1980, 1, 1, 3, 63, 0}},
      {"second 64 spills into the minute",
       {1980, 1, 1, 0, 0, 64},
       {0x0021, 0x0020},
       {1980, 1, 1, 0, 1, 0}},
      {"second 255 spills three minutes",
       {1980, 1, 1, 0, 0, 255},
       {0x0021, 0x007F},
       {1980, 1, 1, 0, 3, 62}},
      {"time spills out of the word",
       {1980, 1, 1, 31, 63, 64},
       {0x0021, 0x0000},
       {1980, 1, 1, 0, 0, 0}},
  };
  for (const PackCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PackDateTime(c.date), c.packed);
    // Unpacks the expected words, not the result of the line above, so each direction is judged by
    // itself.
    EXPECT_EQ(UnpackDateTime(c.packed), c.read_back);
  }
}

// Full words show the largest value each field can hold. The top bit alone shows where the highest
// fields sit: 32768 / 512 is 64 years after 1980, and 32768 / 2048 is hour 16.
TEST(PackDateTimeTest, UnpacksEveryFieldOfFullWords) {
  EXPECT_EQ(UnpackDateTime({0xFFFF, 0xFFFF}), (FileDate{2107, 15, 31, 31, 63, 62}));
  EXPECT_EQ(UnpackDateTime({0x0000, 0x0000}), (FileDate{1980, 0, 0, 0, 0, 0}));
  EXPECT_EQ(UnpackDateTime({0x8000, 0x8000}), (FileDate{2044, 0, 0, 16, 0, 0}));
}

// Each packed word names exactly one set of fields, so every one of them
// survives unpacking and packing again, whatever its other word holds.
TEST(PackDateTimeTest, EveryPackedWordSurvivesARoundTrip) {
  // The counter is wider than a word on purpose: a uint16_t would wrap from 65535 to 0 and the
  // loop would never end.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    const PackedDateTime date_only{static_cast<uint16_t>(word), 0x1528};
    const PackedDateTime time_only{0x1AA3, static_cast<uint16_t>(word)};
    // An assertion that stops the test at the first mismatch, since one mistake could otherwise
    // report tens of thousands of failures.
    ASSERT_EQ(PackDateTime(UnpackDateTime(date_only)), date_only) << "date word " << word;
    ASSERT_EQ(PackDateTime(UnpackDateTime(time_only)), time_only) << "time word " << word;
  }
}

// A host's reading of a real local time packs it as it is, and has no
// packed form for a year the date word cannot hold.
TEST(PackLocalTimeTest, PacksRealTimesOfThePackedYearsOnly) {
  EXPECT_EQ(PackLocalTime(1993, 5, 3, 2, 41, 17), (PackedDateTime{0x1AA3, 0x1528}));
  EXPECT_EQ(PackLocalTime(1980, 1, 1, 0, 0, 0), (PackedDateTime{0x0021, 0x0000}));
  // Second 59 is halved to 29, so the last second of the range gives the same words as second 58.
  EXPECT_EQ(PackLocalTime(2107, 12, 31, 23, 59, 59), (PackedDateTime{0xFF9F, 0xBF7D}));
  // The nearest moments outside the range on either side. Without the year check, 1979 would wrap
  // to 2107 and 2108 to 1980.
  EXPECT_EQ(PackLocalTime(1979, 12, 31, 23, 59, 59), std::nullopt);
  EXPECT_EQ(PackLocalTime(2108, 1, 1, 0, 0, 0), std::nullopt);
}

TEST(CarriedFieldsTest, FieldsThatNameNoRealTimeCarryOver) {
  struct Case {
    const char* what;
    PackedDateTime stamp;
    FileDate fields;
  };
  // Takes the seconds as stored, in halves, so 30 stands for second 60 and 31 for 62. PackDateTime
  // does not mask, so a row must keep to the stored ranges (month up to 15, hour up to 31, minute
  // up to 63); a larger value would spill before CarriedFields sees it.
  const auto packed = [](int year, int month, int day, int hour, int minute, int halves) {
    return PackDateTime(FileDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                                 static_cast<uint8_t>(day), static_cast<uint8_t>(hour),
                                 static_cast<uint8_t>(minute),
                                 static_cast<uint8_t>(2 * halves)});
  };
  // 30 February 1993 is 29 days after 1 February, and with 28 days in that month it lands on 2
  // March. Hour 31, minute 63 and second 62 add up to 32:04:02, which is 8:04:02 on the next day.
  const Case kCases[] = {
      {"a real time", packed(1993, 5, 3, 2, 41, 8), {1993, 5, 3, 2, 41, 16}},
      {"month 13", packed(1993, 13, 10, 0, 0, 0), {1994, 1, 10, 0, 0, 0}},
      {"month 15", packed(1993, 15, 31, 0, 0, 0), {1994, 3, 31, 0, 0, 0}},
      {"month 0", packed(1993, 0, 10, 0, 0, 0), {1992, 12, 10, 0, 0, 0}},
      {"day 0", packed(1993, 3, 0, 12, 0, 0), {1993, 2, 28, 12, 0, 0}},
      {"day 0 of a leap March", packed(1992, 3, 0, 0, 0, 0), {1992, 2, 29, 0, 0, 0}},
      {"month 0, day 0", packed(1993, 0, 0, 0, 0, 0), {1992, 11, 30, 0, 0, 0}},
      {"30 February", packed(1993, 2, 30, 0, 0, 0), {1993, 3, 2, 0, 0, 0}},
      {"31 April", packed(1993, 4, 31, 0, 0, 0), {1993, 5, 1, 0, 0, 0}},
      {"hour 24", packed(1993, 12, 31, 24, 0, 0), {1994, 1, 1, 0, 0, 0}},
      {"hour 31, minute 63, second 62",
       packed(1993, 5, 3, 31, 63, 31),
       {1993, 5, 4, 8, 4, 2}},
      {"second 60", packed(2107, 12, 31, 23, 59, 30), {2108, 1, 1, 0, 0, 0}},
      {"the packed zero", PackedDateTime{0, 0}, {1979, 11, 30, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Compares plain fields, not packed words, because a result may lie outside the packed years:
    // 2108 and 1979 both occur in the table, and neither can be packed without wrapping.
    EXPECT_EQ(CarriedFields(c.stamp), c.fields);
  }
}

}  // namespace
}  // namespace orbcull::platform
