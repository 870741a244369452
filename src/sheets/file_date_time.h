// A file's date and time in the packed form of the FAT directory, as the
// element sheets carry their stamps. Packing adds the shifted fields
// without masking them, so a field beyond its range spills into the next.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace orbcull::sheets {

struct FileDate {
  uint16_t year = 1980;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  friend bool operator==(const FileDate&, const FileDate&) = default;
};

platform::PackedDateTime PackDateTime(const FileDate& date);
FileDate UnpackDateTime(platform::PackedDateTime packed);

// The file's date and time; the packed value 0 (1980, month 0, day 0,
// 00:00:00) when the platform cannot give it.
FileDate FileDateTime(platform::Platform& platform, platform::File file);
bool SetFileDateTime(platform::Platform& platform, platform::File file,
                     const FileDate& date);

}  // namespace orbcull::sheets
