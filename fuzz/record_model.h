// The model's own reading of a stored 138-byte record, written from the
// record layout and apart from the tool's reader: little-endian fields,
// the name upper-cased and trimmed, the year completed, and the image the
// new database must hold for it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orbcull::fuzz {

inline constexpr size_t kStoredRecordSize = 138;

struct RecordModel {
  std::string stored;  // the 138 bytes as stored
  std::string name;    // up to 17 characters, upper-cased, trailing bytes <= 32 gone
  uint16_t year = 0;   // completed
  double epoch_day = 0;
  int16_t stamp_month = 0, stamp_hour = 0, stamp_minute = 0, stamp_second = 0;
  int32_t catalog_number = 0;
  std::string image;  // what the new database holds for it
};

inline uint64_t LittleEndian(std::string_view bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// Code page 437 upper case: a to z and seven accented letters.
inline unsigned char UpperCp437(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x87:
      return 0x80;
    case 0x81:
      return 0x9A;
    case 0x82:
      return 0x90;
    case 0x84:
      return 0x8E;
    case 0x91:
      return 0x92;
    case 0x94:
      return 0x99;
    case 0xA4:
      return 0xA5;
    default:
      return c;
  }
}

// Record `index` of a database whose bytes hold it whole.
inline RecordModel ReadModelRecord(std::string_view database, size_t index) {
  RecordModel r;
  r.stored = std::string(database.substr(index * kStoredRecordSize, kStoredRecordSize));
  const std::string& s = r.stored;
  size_t length = 17;
  while (length > 0 && static_cast<unsigned char>(s[length - 1]) <= 32) --length;
  for (size_t i = 0; i < length; ++i) {
    r.name.push_back(static_cast<char>(UpperCp437(static_cast<unsigned char>(s[i]))));
  }
  const auto stored_year = static_cast<uint16_t>(LittleEndian(s, 18, 2));
  r.year = stored_year <= 56    ? static_cast<uint16_t>(stored_year + 2000)
           : stored_year < 1900 ? static_cast<uint16_t>(stored_year + 1900)
                                : stored_year;
  r.epoch_day = std::bit_cast<double>(LittleEndian(s, 20, 8));
  r.stamp_month = static_cast<int16_t>(LittleEndian(s, 28, 2));
  r.stamp_hour = static_cast<int16_t>(LittleEndian(s, 30, 2));
  r.stamp_minute = static_cast<int16_t>(LittleEndian(s, 32, 2));
  r.stamp_second = static_cast<int16_t>(LittleEndian(s, 34, 2));
  r.catalog_number = static_cast<int32_t>(LittleEndian(s, 126, 4));

  r.image = r.name;
  r.image.resize(18, '\0');  // NUL-filled, byte 17 zero
  r.image.push_back(static_cast<char>(r.year & 0xFF));
  r.image.push_back(static_cast<char>(r.year >> 8));
  r.image.append(s, 20, std::string::npos);
  return r;
}

}  // namespace orbcull::fuzz
