/*
 * Converts between a record's 138-byte file image and its in-memory form, and moves single records
 * between file and memory. The readers and the writer seek only for an index of 0 or more, then
 * transfer one whole image in a single call. Both readers normalise the name and complete the year
 * through the same helpers, so a summary agrees with the full record.
 */
#include "satdb/record.h"

#include <algorithm>

#include "satdb/upcase.h"

namespace orbcull::satdb {

uint16_t CompleteYear(uint16_t stored) {
  if (stored <= 56) return static_cast<uint16_t>(stored + 2000);
  if (stored < 1900) return static_cast<uint16_t>(stored + 1900);
  return stored;
}

namespace {

// The stored name without its trailing blanks, NUL bytes and other control
// characters, upper-cased into `out`; its length.
size_t NormaliseName(const uint8_t* image, char* out) {
  // Starts below byte 17, which is not part of the name. The bytes are unsigned, so codes of 128
  // and above are not trimmed, and blanks before or inside the name stay.
  size_t length = kNameSize;
  while (length > 0 && image[length - 1] <= 32) --length;
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(UpcaseCp437(image[i]));
  return length;
}

}  // namespace

void DecodeRecord(const uint8_t* image, SatelliteRecord& record) {
  char name[kNameSize];
  const size_t length = NormaliseName(image, name);
  record.name.assign(name, length);
  std::memcpy(record.body.data(), image + kBodyOffset, record.body.size());
  // The completed year replaces the stored one in the body, so a record read with year 94 is
  // written back with 1994. Completing again changes nothing: 5 becomes 2005, which stays.
  StoreField(record, field::kEpochYear, CompleteYear(EpochYear(record)));
}

std::array<uint8_t, kRecordSize> EncodeRecord(const SatelliteRecord& record) {
  // The zero fill supplies the NUL bytes after a short name and the zero in byte 17.
  std::array<uint8_t, kRecordSize> image{};
  const size_t length = std::min(record.name.size(), kNameSize);
  for (size_t i = 0; i < length; ++i) {
    image[i] = UpcaseCp437(static_cast<uint8_t>(record.name[i]));
  }
  std::memcpy(image.data() + kBodyOffset, record.body.data(), record.body.size());
  return image;
}

bool ReadRecord(platform::Platform& platform, platform::File file, int32_t index,
                SatelliteRecord& record) {
  if (index >= 0 && !platform.Seek(file, static_cast<int64_t>(index) * kRecordSize)) {
    record.name.clear();
    return false;
  }
  uint8_t image[kRecordSize];
  const int64_t moved = platform.Read(file, image, kRecordSize);
  if (moved == static_cast<int64_t>(kRecordSize)) {
    DecodeRecord(image, record);
    return true;
  }
  record.name.clear();
  // A read of 40 bytes copies 22 into the body. At 18 bytes or fewer there is nothing to copy, and
  // the subtraction below would wrap under 18.
  if (moved > static_cast<int64_t>(kBodyOffset)) {
    std::memcpy(record.body.data(), image + kBodyOffset,
                static_cast<size_t>(moved) - kBodyOffset);
  }
  return false;
}

bool ReadRecordSummary(platform::Platform& platform, platform::File file, int32_t index,
                       RecordSummary& summary) {
  if (index >= 0 && !platform.Seek(file, static_cast<int64_t>(index) * kRecordSize)) {
    return false;
  }
  uint8_t image[kRecordSize];
  if (platform.Read(file, image, kRecordSize) != static_cast<int64_t>(kRecordSize)) {
    return false;
  }
  summary.name_length = static_cast<uint8_t>(NormaliseName(image, summary.name));
  summary.epoch_year =
      CompleteYear(LoadLittleEndian<uint16_t>(image + field::kEpochYear));
  summary.epoch_day = LoadLittleEndian<double>(image + field::kEpochDay);
  summary.catalog_number = LoadLittleEndian<int32_t>(image + field::kCatalogNumber);
  return true;
}

bool WriteRecord(platform::Platform& platform, platform::File file, int32_t index,
                 const SatelliteRecord& record) {
  if (index >= 0 && !platform.Seek(file, static_cast<int64_t>(index) * kRecordSize)) {
    return false;
  }
  const auto image = EncodeRecord(record);
  return platform.Write(file, image.data(), image.size()) ==
         static_cast<int64_t>(kRecordSize);
}

}  // namespace orbcull::satdb
