// The record an element set becomes: every field from the set or from the
// database's newest record of its catalog number, and the name rules.
#include "elements/record_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calendar/epoch.h"
#include "support/element_sets.h"
#include "support/records.h"

namespace orbcull::elements {
namespace {

namespace field = satdb::field;
using satdb::LoadField;
using satdb::SatelliteRecord;
using test::IssSet;

// Where the bytes a known satellite keeps lie, and how many: the reserved
// stretches, the frequency and the estimated step.
constexpr std::pair<size_t, size_t> kKeptStretches[] = {{76, 8},  {104, 8}, {112, 8},
                                                        {120, 2}, {122, 4}, {130, 8}};

std::string Bytes(const SatelliteRecord& record, size_t offset, size_t size) {
  const auto image = satdb::EncodeRecord(record);
  return std::string(reinterpret_cast<const char*>(image.data()) + offset, size);
}

TEST(MapToRecordTest, ANewSatelliteFieldByField) {
  const SatelliteRecord record = MapToRecord(IssSet(), nullptr);
  const auto image = satdb::EncodeRecord(record);
  EXPECT_EQ(record.name, "ISS (ZARYA)");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 18),
            std::string("ISS (ZARYA)\0\0\0\0\0\0\0", 18));
  EXPECT_EQ(LoadField<uint16_t>(record, field::kEpochYear), 2008);
  EXPECT_EQ(LoadField<double>(record, field::kEpochDay), 264.51782528);
  // The stamp is the epoch as DecodeEpoch gives it.
  const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(2008, 264.51782528);
  EXPECT_EQ(epoch, (calendar::DecodedEpoch{2008, 9, 20, 12, 25, 40}));
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampMonth), 9);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampHour), 12);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampMinute), 25);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampSecond), 40);
  EXPECT_EQ(LoadField<double>(record, field::kInclination), 51.6416);
  EXPECT_EQ(LoadField<double>(record, field::kAscendingNode), 247.4627);
  EXPECT_EQ(LoadField<double>(record, field::kEccentricity), 0.0006703);
  EXPECT_EQ(LoadField<double>(record, field::kArgOfPerigee), 130.5360);
  EXPECT_EQ(LoadField<double>(record, field::kMeanAnomaly), 325.0288);
  EXPECT_EQ(LoadField<double>(record, field::kMeanMotion), 15.72125391);
  EXPECT_EQ(LoadField<double>(record, field::kDerivedMotion), -0.00002182);
  EXPECT_EQ(LoadField<int32_t>(record, field::kRevolution), 56353);
  EXPECT_EQ(LoadField<int32_t>(record, field::kCatalogNumber), 25544);
  // Frequency, estimated step and the stretches without a field: zeros.
  for (const auto& [offset, size] : kKeptStretches) {
    EXPECT_EQ(Bytes(record, offset, size), std::string(size, '\0')) << "at " << offset;
  }
}

TEST(MapToRecordTest, AKnownSatelliteKeepsNameFrequencyStepAndTheUnnamedBytes) {
  test::RawRecord stored = test::RawSatellite("ZARYA KEPT", 25544, 2008, 200.5);
  stored.frequency = 145.825;
  stored.estimated_step = 7;
  stored.filler = 0x5A;
  const SatelliteRecord database = test::ToSatelliteRecord(stored);
  const std::string image = test::RecordBytes(stored);
  const KeptFields kept =
      KeptFieldsOfImage(reinterpret_cast<const uint8_t*>(image.data()));
  const SatelliteRecord record = MapToRecord(IssSet(), &kept);
  EXPECT_EQ(record.name, "ZARYA KEPT");
  for (const auto& [offset, size] : kKeptStretches) {
    EXPECT_EQ(Bytes(record, offset, size), Bytes(database, offset, size))
        << "at " << offset;
  }
  EXPECT_EQ(LoadField<double>(record, field::kFrequency), 145.825);
  EXPECT_EQ(LoadField<uint16_t>(record, field::kEstimatedStep), 7);
  // Everything the set gives comes from the set.
  const SatelliteRecord fresh = MapToRecord(IssSet(), nullptr);
  for (const auto& [offset, size] :
       {std::pair<size_t, size_t>{18, 58}, {84, 20}, {126, 4}}) {
    EXPECT_EQ(Bytes(record, offset, size), Bytes(fresh, offset, size)) << "at " << offset;
  }
}

// The kept fields of a file image are those of the record ReadRecord
// makes of it: the name trimmed and upper-cased, the bytes as stored.
TEST(KeptFieldsTest, FromAnImageAsFromTheRecordReadFromIt) {
  test::RawRecord stored = test::RawSatellite("  zarya \x81 ", 25544, 2008, 200.5);
  stored.frequency = 145.825;
  stored.estimated_step = 7;
  stored.filler = 0x5A;
  const std::string image = test::RecordBytes(stored);
  SatelliteRecord record;
  satdb::DecodeRecord(reinterpret_cast<const uint8_t*>(image.data()), record);
  const KeptFields from_image =
      KeptFieldsOfImage(reinterpret_cast<const uint8_t*>(image.data()));
  EXPECT_EQ(std::string(from_image.name.data(), from_image.name_length), "  ZARYA \x9A");
  EXPECT_EQ(std::string(from_image.name.data(), from_image.name_length), record.name);
  const SatelliteRecord mapped = MapToRecord(IssSet(), &from_image);
  for (const auto& [offset, size] : kKeptStretches) {
    EXPECT_EQ(Bytes(mapped, offset, size), Bytes(record, offset, size))
        << "at " << offset;
  }
}

TEST(MapToRecordTest, StampOfAnEpochAtTheEndOfItsDay) {
  ElementSet set = IssSet();
  set.epoch_year = 2024;
  set.epoch_day = 366.999999;  // DecodeEpoch rounds it up to 24:00:00 of 31 December
  const SatelliteRecord record = MapToRecord(set, nullptr);
  // The stamp names the last second of that day: a sheet stamped from it
  // keeps 31 December, not the next year's first day.
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampMonth), 12);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampHour), 23);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampMinute), 59);
  EXPECT_EQ(LoadField<int16_t>(record, field::kStampSecond), 59);
  // Half a second earlier nothing rounds up: the stamp is DecodeEpoch's.
  set.epoch_day = 366.0 + 86399.0 / 86400.0;
  const SatelliteRecord before = MapToRecord(set, nullptr);
  EXPECT_EQ(LoadField<int16_t>(before, field::kStampHour), 23);
  EXPECT_EQ(LoadField<int16_t>(before, field::kStampMinute), 59);
  EXPECT_EQ(LoadField<int16_t>(before, field::kStampSecond), 59);
}

TEST(StoredNameTest, Cp437UpperCasedCutToSeventeen) {
  struct Case {
    std::string utf8;
    std::string name;
  };
  const Case kCases[] = {
      {"  iss (zarya)  ", "ISS (ZARYA)"},
      {"\tstarlink-1007\t", "STARLINK-1007"},
      {"", ""},
      {"   ", ""},
      // Accented letters with a pair in the upper-casing table go up;
      // a ring stays, as records keep it.
      {"\xC3\xBC\xC3\xA9\xC3\xA7\xC3\xB1", "\x9A\x90\x80\xA5"},
      {"\xC3\xA5", "\x86"},
      {"\xC3\x9F \xCE\xB1\xCE\xA3 \xC2\xB0", "\xE1 \xE0\xE4 \xF8"},
      // No code page 437 form: a question mark per character.
      {"\xE2\x82\xAC", "?"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},
      {"\xF0\x9F\x9B\xB0 sat", "? SAT"},
      // Bytes that are no UTF-8: a question mark per byte.
      {"a\xFF"
       "b",
       "A?B"},
      {"\xC3", "?"},
      {"\xC0\xAF", "??"},
      {"\xED\xA0\x80", "???"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQ"},
      // A cut that ends in a blank: the blank goes, as a record read keeps
      // no trailing blank.
      {"ABCDEFGHIJKLMNOP QRS", "ABCDEFGHIJKLMNOP"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       std::string(17, '\x90')},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StoredName(c.utf8), c.name) << testing::PrintToString(c.utf8);
  }
}

TEST(StoredNameTest, NoControlCharacterReachesTheRecord) {
  struct Case {
    std::string utf8;
    std::string name;
  };
  const Case kCases[] = {
      // An escape sequence that retitles a terminal and one that colours it.
      {"\x1B]0;PWNED\x07\x1B[31mRED", "?]0;PWNED??[31MRE"},
      // White space becomes a blank, then trims at the ends as blanks do.
      {"ISS\n(ZARYA)", "ISS (ZARYA)"},
      {"\r\nISS\t\v\f", "ISS"},
      {std::string("A\0B\x7F"
                   "C",
                   5),
       "A?B?C"},
      // C1 controls written in UTF-8 (U+0085, U+009B: only the five of C0
      // count as white space), and the byte 0x9B alone, which is no UTF-8.
      {"A\xC2\x85"
       "B\xC2\x9B"
       "C\x9B",
       "A?B?C?"},
  };
  for (const Case& c : kCases) {
    const std::string name = StoredName(c.utf8);
    EXPECT_EQ(name, c.name) << testing::PrintToString(c.utf8);
    for (const char byte : name) EXPECT_GE(static_cast<uint8_t>(byte), 0x20);
  }
}

TEST(SourceNameTest, NameLineElseTheCatalogFieldAsWritten) {
  ElementSet set = test::TestSet(5, 2024, 10.5);
  EXPECT_EQ(SourceName(set), "00005");
  set.catalog_field = "A0001";
  set.catalog_number = 100001;
  EXPECT_EQ(SourceName(set), "A0001");
  set.has_name = true;
  set.name = "vanguard 1";
  EXPECT_EQ(SourceName(set), "VANGUARD 1");
  // An empty name line, and a set without either, still get a name.
  set.name = "  ";
  EXPECT_EQ(SourceName(set), "A0001");
  set.catalog_field.clear();
  EXPECT_EQ(SourceName(set), "100001");
  set.catalog_number = 7;
  EXPECT_EQ(SourceName(set), "00007");
  EXPECT_EQ(MapToRecord(set, nullptr).name, "00007");
}

}  // namespace
}  // namespace orbcull::elements
