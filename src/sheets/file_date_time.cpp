/*
 * Converts between the platform's packed file stamp and separate calendar fields; a failed read
 * unpacks as zero, while a failed write returns false.
 */
#include "sheets/file_date_time.h"

namespace orbcull::sheets {

platform::FileDate FileDateTime(platform::Platform& platform, platform::File file) {
  return platform::UnpackDateTime(
      platform.GetFileTime(file).value_or(platform::PackedDateTime{}));
}

bool SetFileDateTime(platform::Platform& platform, platform::File file,
                     const platform::FileDate& date) {
  return platform.SetFileTime(file, platform::PackDateTime(date));
}

}  // namespace orbcull::sheets
