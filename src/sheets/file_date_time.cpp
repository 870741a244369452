#include "sheets/file_date_time.h"

namespace orbcull::sheets {

platform::PackedDateTime PackDateTime(const FileDate& d) {
  // Unsigned arithmetic: the sums wrap modulo 65536 by definition.
  const uint32_t date =
      (uint32_t{d.year} - 1980u) * 512u + uint32_t{d.month} * 32u + d.day;
  const uint32_t time =
      uint32_t{d.hour} * 2048u + uint32_t{d.minute} * 32u + d.second / 2u;
  return platform::PackedDateTime{static_cast<uint16_t>(date),
                                  static_cast<uint16_t>(time)};
}

FileDate UnpackDateTime(platform::PackedDateTime p) {
  FileDate d;
  d.year = static_cast<uint16_t>(1980 + p.date / 512);
  d.month = static_cast<uint8_t>((p.date / 32) % 16);
  d.day = static_cast<uint8_t>(p.date % 32);
  d.hour = static_cast<uint8_t>(p.time / 2048);
  d.minute = static_cast<uint8_t>((p.time / 32) % 64);
  d.second = static_cast<uint8_t>(2 * (p.time % 32));
  return d;
}

FileDate FileDateTime(platform::Platform& platform, platform::File file) {
  return UnpackDateTime(platform.GetFileTime(file).value_or(platform::PackedDateTime{}));
}

bool SetFileDateTime(platform::Platform& platform, platform::File file,
                     const FileDate& date) {
  return platform.SetFileTime(file, PackDateTime(date));
}

}  // namespace orbcull::sheets
