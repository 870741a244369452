// A sheet's date and time, read from and set on its open file in the
// fields of the packed FAT form (platform/packed_date_time.h).
#pragma once

#include "platform/packed_date_time.h"
#include "platform/platform.h"

namespace orbcull::sheets {

// The file's date and time; the packed value 0 (1980, month 0, day 0,
// 00:00:00) when the platform cannot give it.
platform::FileDate FileDateTime(platform::Platform& platform, platform::File file);
bool SetFileDateTime(platform::Platform& platform, platform::File file,
                     const platform::FileDate& date);

}  // namespace orbcull::sheets
