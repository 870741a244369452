// What the tests of the platforms share: the pattern bytes of their test
// files, a read that gives the bytes as text, and packed times by fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/packed_date_time.h"
#include "platform/platform.h"

namespace orbcull::test {

// The byte at a file offset in the test files: no two nearby records are
// alike, so a record read or written at the wrong place shows.
inline char ByteAt(uint64_t offset) {
  uint64_t x = offset + 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return static_cast<char>(static_cast<uint8_t>(x >> 56));
}

// The pattern bytes from offset `from` on.
inline std::string Bytes(uint64_t from, size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = ByteAt(from + i);
  return bytes;
}

// One read of up to `count` bytes; empty when it fails.
inline std::string ReadAll(platform::Platform& platform, platform::File file,
                           size_t count) {
  std::string bytes(count, '\0');
  const int64_t got = platform.Read(file, bytes.data(), count);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

// The packed date and time of these fields, packed as the FAT form packs
// them (a field past its range spills into the next).
constexpr platform::PackedDateTime Packed(int year, int month, int day, int hour,
                                          int minute, int second) {
  return platform::PackDateTime(
      platform::FileDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month),
                         static_cast<uint8_t>(day), static_cast<uint8_t>(hour),
                         static_cast<uint8_t>(minute), static_cast<uint8_t>(second)});
}

}  // namespace orbcull::test
