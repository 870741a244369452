// One 138-byte database record and its reading and writing. In memory a
// record is its decoded name and the file bytes 18 to 137 as read, so that
// every byte without a field of its own goes back out unchanged.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/platform.h"

namespace orbcull::satdb {

inline constexpr size_t kRecordSize = 138;
inline constexpr size_t kNameSize = 17;
inline constexpr size_t kBodyOffset = 18;

// File offsets of the typed fields.
namespace field {
inline constexpr size_t kEpochYear = 18;       // uint16
inline constexpr size_t kEpochDay = 20;        // double
inline constexpr size_t kStampMonth = 28;      // int16
inline constexpr size_t kStampHour = 30;       // int16
inline constexpr size_t kStampMinute = 32;     // int16
inline constexpr size_t kStampSecond = 34;     // int16
inline constexpr size_t kInclination = 36;     // double
inline constexpr size_t kAscendingNode = 44;   // double
inline constexpr size_t kEccentricity = 52;    // double
inline constexpr size_t kArgOfPerigee = 60;    // double
inline constexpr size_t kMeanAnomaly = 68;     // double
inline constexpr size_t kMeanMotion = 84;      // double
inline constexpr size_t kDerivedMotion = 92;   // double
inline constexpr size_t kRevolution = 100;     // int32
inline constexpr size_t kFrequency = 104;      // double
inline constexpr size_t kEstimatedStep = 120;  // uint16
inline constexpr size_t kCatalogNumber = 126;  // int32
// The stretches without a field, read by nothing and carried through.
inline constexpr size_t kReserved76 = 76;    // 8 bytes
inline constexpr size_t kReserved112 = 112;  // 8 bytes
inline constexpr size_t kReserved122 = 122;  // 4 bytes
inline constexpr size_t kReserved130 = 130;  // 8 bytes
}  // namespace field

struct SatelliteRecord {
  std::string name;                                       // 0 to 17 characters
  std::array<uint8_t, kRecordSize - kBodyOffset> body{};  // file bytes 18 to 137
};

// The unsigned integer as wide as T, whose bits a field of type T stores.
template <typename T>
using FieldBits =
    std::conditional_t<sizeof(T) == 8, uint64_t,
                       std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

// The value of type T stored little-endian in the bytes from `bytes` on.
template <typename T>
T LoadLittleEndian(const uint8_t* bytes) {
  FieldBits<T> bits = 0;
  for (size_t i = sizeof(T); i-- > 0;) {
    bits = static_cast<FieldBits<T>>((bits << 8) | bytes[i]);
  }
  return std::bit_cast<T>(bits);
}

// Little-endian access to the field of type T at a file offset of 18 or more.
template <typename T>
T LoadField(const SatelliteRecord& record, size_t offset) {
  return LoadLittleEndian<T>(record.body.data() + (offset - kBodyOffset));
}

template <typename T>
void StoreField(SatelliteRecord& record, size_t offset, T value) {
  auto bits = std::bit_cast<FieldBits<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    record.body[offset - kBodyOffset + i] = static_cast<uint8_t>(bits & 0xFF);
    bits = static_cast<FieldBits<T>>(bits >> 8);
  }
}

inline uint16_t EpochYear(const SatelliteRecord& r) {
  return LoadField<uint16_t>(r, field::kEpochYear);
}
inline double EpochDay(const SatelliteRecord& r) {
  return LoadField<double>(r, field::kEpochDay);
}
inline int32_t CatalogNumber(const SatelliteRecord& r) {
  return LoadField<int32_t>(r, field::kCatalogNumber);
}

// The completed epoch year: two-digit years 0 to 56 are this century's,
// other years below 1900 get 1900 added, 1900 and above stay.
inline uint16_t CompleteYear(uint16_t stored) {
  if (stored <= 56) return static_cast<uint16_t>(stored + 2000);
  if (stored < 1900) return static_cast<uint16_t>(stored + 1900);
  return stored;
}

// Decodes a whole 138-byte file image.
void DecodeRecord(const uint8_t* image, SatelliteRecord& record);
// The file image of a record: the name upper-cased and NUL-filled, byte 17
// zero, the rest as held.
std::array<uint8_t, kRecordSize> EncodeRecord(const SatelliteRecord& record);

// Reads record `index` (a negative index reads at the current position).
// Returns true when a whole record was read. On failure the name is empty,
// the year is not completed, and the body holds whatever bytes the read
// delivered, the bytes beyond them unchanged.
bool ReadRecord(platform::Platform& platform, platform::File file, int32_t index,
                SatelliteRecord& record);

// The fields stage 1 judges a record by, straight from its 138-byte file
// image, as ReadRecord would deliver them: the name upper-cased and
// trimmed (written to `out`, its length returned), the completed epoch
// year, the epoch day and the catalog number.
size_t RecordName(const uint8_t* image, char out[kNameSize]);

inline uint16_t RecordEpochYear(const uint8_t* image) {
  return CompleteYear(LoadLittleEndian<uint16_t>(image + field::kEpochYear));
}
inline double RecordEpochDay(const uint8_t* image) {
  return LoadLittleEndian<double>(image + field::kEpochDay);
}
inline int32_t RecordCatalogNumber(const uint8_t* image) {
  return LoadLittleEndian<int32_t>(image + field::kCatalogNumber);
}

// Records read in file order a block at a time, straight into place: a
// pass over the whole database costs a few hundred calls, not two per
// record.
inline constexpr size_t kBlockRecords = 1024;

struct BlockRead {
  size_t bytes = 0;     // how many arrived, from the block's first byte on
  bool failed = false;  // the position or a read failed (else: the end)
};

// Reads up to `count` records from record `first` on into `images`, after
// positioning the file there when `seek` is set; a short read is followed
// up until the block is whole, the file ends or a call fails.
BlockRead ReadRecordBlock(platform::Platform& platform, platform::File file,
                          int64_t first, size_t count, uint8_t* images, bool seek);

// Writes the record's file image at record `index` (a negative index writes
// at the current position). Returns false when positioning or writing
// failed, or moved fewer than 138 bytes.
bool WriteRecord(platform::Platform& platform, platform::File file, int32_t index,
                 const SatelliteRecord& record);

}  // namespace orbcull::satdb
