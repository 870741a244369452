/*
 * Checks the record format first on images in memory, through decoding, encoding and field access,
 * and then through files. The file tests run on a memory platform wrapped in a fault platform,
 * which makes chosen seeks, reads and writes fail or fall short. Most expectations are whole byte
 * ranges, so a byte that changes by accident shows up as well as a wrong field.
 */
#include "satdb/record.h"

#include <gtest/gtest.h>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "satdb/upcase.h"

namespace orbcull::satdb {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;

// Builds a full image: the name bytes padded with NUL to 18, the year low byte first, and the
// filler in the remaining 118 bytes. A distinct filler per record shows which record a byte came
// from.
std::string Image(std::string_view name_bytes, uint16_t year = 1993,
                  char filler = '\x5A') {
  std::string image(kRecordSize, filler);
  for (size_t i = 0; i < 18; ++i) image[i] = i < name_bytes.size() ? name_bytes[i] : '\0';
  image[18] = static_cast<char>(year & 0xFF);
  image[19] = static_cast<char>(year >> 8);
  return image;
}

struct NameCase {
  std::string stored;  // bytes 0..17
  std::string read;
  std::string written;  // bytes 0..17 written back
};

TEST(RecordName, DecodesAndEncodesAsStored) {
  const std::string n1(1, '\0');
  // The cases cover leading blanks, which stay; a NUL inside the name, which stays too; names of
  // nothing but blanks or NUL, which become empty; a nonzero byte 17, which is ignored on reading
  // and written as zero; and code page 437 letters.
  const NameCase cases[] = {
      {std::string("AO-10") + std::string(13, '\0'), "AO-10",
       "AO-10" + std::string(13, '\0')},
      {std::string("  ao 10  ") + std::string(9, '\0'), "  AO 10",
       "  AO 10" + std::string(11, '\0')},
      {"A" + n1 + "B" + std::string(15, '\0'), "A" + n1 + "B",
       "A" + n1 + "B" + std::string(15, '\0')},
      {std::string(17, ' ') + n1, "", std::string(18, '\0')},
      {std::string(18, '\0'), "", std::string(18, '\0')},
      {"ABCDEFGHIJKLMNOPQ\x7F", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ" + n1},
      {"sun\t\x01" + std::string(13, ' '), "SUN", "SUN" + std::string(15, '\0')},
      {"\x81\x86\x87\x82\x84\x91\x94\xA4" + std::string(10, '\0'),
       "\x9A\x86\x80\x90\x8E\x92\x99\xA5",
       "\x9A\x86\x80\x90\x8E\x92\x99\xA5" + std::string(10, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    SatelliteRecord record;
    const std::string image = Image(c.stored);
    DecodeRecord(reinterpret_cast<const uint8_t*>(image.data()), record);
    EXPECT_EQ(record.name, c.read);
    const auto out = EncodeRecord(record);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 18), c.written);
    // The comparison starts at byte 20 because decoding may rewrite the year in bytes 18 and 19,
    // which has a test of its own.
    EXPECT_EQ(std::string(out.begin() + 20, out.end()), image.substr(20));
  }
}

// A name set in memory can be longer than the field; encoding cuts it so that it never runs into
// byte 17 or the body.
TEST(RecordName, LongNameWritesOnlySeventeenCharacters) {
  SatelliteRecord record;
  record.name = "abcdefghijklmnopqrstuvwxyz";
  const auto out = EncodeRecord(record);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 18),
            "ABCDEFGHIJKLMNOPQ" + std::string(1, '\0'));
}

TEST(RecordYear, CompletesTwoDigitAndShortYears) {
  // The pairs sit on both sides of each limit: 56 and 57, 1899 and 1900. The rule looks only at
  // the size of the value, so 1899 becomes 3799 and 65535 stays.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {94, 1994},  {0, 2000},    {5, 2005},    {56, 2056},   {57, 1957},
      {124, 2024}, {1899, 3799}, {1900, 1900}, {1993, 1993}, {65535, 65535},
  };
  for (const auto& [stored, completed] : cases) {
    SatelliteRecord record;
    const std::string image = Image("X", stored);
    DecodeRecord(reinterpret_cast<const uint8_t*>(image.data()), record);
    EXPECT_EQ(EpochYear(record), completed) << stored;
  }
}

// Negative values show that the sign survives the trip through unsigned bits. The lowest byte of
// -7530, 0x96, must come first and the highest, 0xFF, last.
TEST(RecordFields, ReadLittleEndianAtTheirOffsets) {
  SatelliteRecord record;
  StoreField<double>(record, field::kEpochDay, 123.112);
  StoreField<int32_t>(record, field::kCatalogNumber, -7530);
  StoreField<int16_t>(record, field::kStampMonth, -2);
  EXPECT_EQ(EpochDay(record), 123.112);
  EXPECT_EQ(CatalogNumber(record), -7530);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampMonth), -2);
  EXPECT_EQ(record.body[field::kCatalogNumber - kBodyOffset],
            0x96);  // -7530 = 0xFFFFE296
  EXPECT_EQ(record.body[field::kCatalogNumber - kBodyOffset + 3], 0xFF);
}

TEST(RecordUpcase, TableAndIdentity) {
  for (int c = 0; c < 256; ++c) {
    const auto u = UpcaseCp437(static_cast<uint8_t>(c));
    if (c >= 'a' && c <= 'z') {
      // In this code page, as in ASCII, the small letters a to z lie 32 above their capitals.
      EXPECT_EQ(u, c - 32);
    } else if (c != 0x87 && c != 0x81 && c != 0x82 && c != 0x84 && c != 0x91 &&
               c != 0x94 && c != 0xA4) {
      EXPECT_EQ(u, c) << c;
    }
    EXPECT_EQ(UpcaseCp437(u), u) << "upper case stays upper: " << c;
  }
  EXPECT_EQ(UpcaseName("Moon \x81"), "MOON \x9A");
}

// The fault platform is built on the memory platform, so the latter has to be declared first:
// members are initialised in order of declaration.
class RecordFile : public ::testing::Test {
 protected:
  std::optional<platform::File> OpenDb(const std::string& bytes) {
    memory.AddFile("db\\SATEL.DAT", bytes);
    return fs.Open("db\\SATEL.DAT", platform::Access::kReadWrite);
  }
  MemoryPlatform memory;
  FaultPlatform fs{memory};
};

TEST_F(RecordFile, ReadsByIndexAndWritesBackEveryByte) {
  const std::string first = Image("first", 94);
  // The trailing blanks, the year that needs no completion and the other filler set this record
  // apart from the first.
  const std::string second = Image("second  ", 1993, '\x11');
  auto file = OpenDb(first + second);
  SatelliteRecord record;
  ASSERT_TRUE(ReadRecord(fs, *file, 1, record));
  EXPECT_EQ(record.name, "SECOND");
  ASSERT_TRUE(ReadRecord(fs, *file, 0, record));
  EXPECT_EQ(record.name, "FIRST");
  EXPECT_EQ(EpochYear(record), 1994);
  // A negative index reads on from the current position.
  ASSERT_TRUE(ReadRecord(fs, *file, -1, record));
  EXPECT_EQ(record.name, "SECOND");

  auto out = fs.Create("db\\SATEL.$$$");
  ASSERT_TRUE(out);
  ASSERT_TRUE(WriteRecord(fs, *out, -1, record));
  // The new database is written in the order second, first, so the result shows that writing at
  // the current position follows the calls and not the record indexes.
  ASSERT_TRUE(ReadRecord(fs, *file, 0, record));
  ASSERT_TRUE(WriteRecord(fs, *out, -1, record));
  const std::string written = memory.Contents("db\\SATEL.$$$");
  std::string expected_second = second;
  std::string expected_first = first;
  // Twenty bytes change here: five of name, thirteen NUL and the completed year 1994, which is
  // 0x07CA. The second record keeps 1993, so only its 18 name bytes are replaced.
  expected_first.replace(0, 20,
                         std::string("FIRST") + std::string(13, '\0') + "\xCA\x07");
  expected_second.replace(0, 18, std::string("SECOND") + std::string(12, '\0'));
  EXPECT_EQ(written, expected_second + expected_first);
}

TEST_F(RecordFile, ShortReadKeepsTheBytesBeyondItAndEmptiesTheName) {
  // The second record is cut to 40 bytes, which leaves 22 bytes of body, file bytes 18 to 39, for
  // the failed read to deliver.
  auto file = OpenDb(Image("GOOD", 94) + Image("FRAGMENT", 5, '\x77').substr(0, 40));
  SatelliteRecord record;
  ASSERT_TRUE(ReadRecord(fs, *file, 0, record));
  const auto before = record.body;
  EXPECT_FALSE(ReadRecord(fs, *file, 1, record));
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(LoadField<uint16_t>(record, field::kEpochYear), 5) << "year not completed";
  for (size_t i = 0; i < record.body.size(); ++i) {
    // Bytes 18 and 19 hold the raw year 5, bytes 20 to 39 the fragment's filler, and the bytes
    // from 40 on still belong to the first record.
    const uint8_t expected =
        i + kBodyOffset < 40 ? (i < 2 ? (i == 0 ? 5 : 0) : 0x77) : before[i];
    ASSERT_EQ(record.body[i], expected) << "byte " << i + kBodyOffset;
  }
  // The failure leaves no trace on the next read.
  EXPECT_TRUE(ReadRecord(fs, *file, 0, record));
  EXPECT_EQ(record.name, "GOOD");
}

TEST_F(RecordFile, FailedReadsEmptyTheName) {
  auto file = OpenDb(Image("ONE"));
  SatelliteRecord record;
  // The name is filled before each failing read, so that an empty name afterwards proves the call
  // cleared it.
  record.name = "stale";
  EXPECT_FALSE(ReadRecord(fs, *file, 1, record)) << "past the end";
  EXPECT_EQ(record.name, "");

  fs.AddFault(FaultPlan{Operation::kSeek, 1, FaultMode::kFail});
  record.name = "stale";
  EXPECT_FALSE(ReadRecord(fs, *file, 0, record));
  EXPECT_EQ(record.name, "");
  fs.AddFault(FaultPlan{Operation::kRead, 1, FaultMode::kFail});
  record.name = "stale";
  EXPECT_FALSE(ReadRecord(fs, *file, 0, record));
  EXPECT_EQ(record.name, "");
  EXPECT_TRUE(ReadRecord(fs, *file, 0, record));
}

TEST_F(RecordFile, EmptyFileHasNoRecordZero) {
  auto file = OpenDb("");
  SatelliteRecord record;
  EXPECT_FALSE(ReadRecord(fs, *file, 0, record));
  EXPECT_EQ(record.name, "");
}

// The first two calls pass a negative index and do no seek, so the seek fault is left for the
// third. The second moves 37 of 138 bytes, which must count as failure. The last call shows that
// the record is still usable.
TEST_F(RecordFile, WriteReportsFailureAndShortWrites) {
  memory.AddDirectory("db");
  auto out = fs.Create("db\\SATEL.$$$");
  ASSERT_TRUE(out);
  SatelliteRecord record;
  record.name = "X";
  fs.AddFault(FaultPlan{Operation::kWrite, 1, FaultMode::kFail});
  fs.AddFault(FaultPlan{Operation::kWrite, 2, FaultMode::kShortTransfer, "", 37});
  fs.AddFault(FaultPlan{Operation::kSeek, 1, FaultMode::kFail});
  EXPECT_FALSE(WriteRecord(fs, *out, -1, record));
  EXPECT_FALSE(WriteRecord(fs, *out, -1, record));
  EXPECT_FALSE(WriteRecord(fs, *out, 0, record));
  EXPECT_EQ(record.name, "X");
  EXPECT_TRUE(WriteRecord(fs, *out, -1, record));
}

}  // namespace
}  // namespace orbcull::satdb
