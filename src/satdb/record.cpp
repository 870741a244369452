#include "satdb/record.h"

#include <algorithm>

#include "satdb/upcase.h"

namespace orbcull::satdb {

namespace {

// The stored name without its trailing blanks, NUL bytes and other control
// characters, upper-cased into `out`; its length.
size_t NormaliseName(const uint8_t* image, char* out) {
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
  StoreField(record, field::kEpochYear, CompleteYear(EpochYear(record)));
}

std::array<uint8_t, kRecordSize> EncodeRecord(const SatelliteRecord& record) {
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
  if (moved > static_cast<int64_t>(kBodyOffset)) {
    std::memcpy(record.body.data(), image + kBodyOffset,
                static_cast<size_t>(moved) - kBodyOffset);
  }
  return false;
}

size_t RecordName(const uint8_t* image, char out[kNameSize]) {
  return NormaliseName(image, out);
}

BlockRead ReadRecordBlock(platform::Platform& platform, platform::File file,
                          int64_t first, size_t count, uint8_t* images, bool seek) {
  BlockRead block;
  if (seek && !platform.Seek(file, first * static_cast<int64_t>(kRecordSize))) {
    block.failed = true;
    return block;
  }
  const size_t wanted = count * kRecordSize;
  while (block.bytes < wanted) {
    const int64_t got = platform.Read(file, images + block.bytes, wanted - block.bytes);
    if (got <= 0) {
      block.failed = got < 0;
      break;
    }
    block.bytes += static_cast<size_t>(got);
  }
  return block;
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
