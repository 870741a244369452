// The run sequence of the tool: banner, argument checks, the two
// databases, the cutoff day, the two stages, the rotation and the swap,
// and the exit code that tells the caller how the run went.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orbcull::driver {

inline constexpr std::string_view kTitle =
    "KVX Satellite Database Scanner/Verifier v1.00";

enum ExitCode : int {
  kExitDone = 0,
  kExitNoOldDatabase = 1,
  kExitNoNewDatabase = 2,
  kExitIllegalMonths = 3,
  kExitTooFewMonths = 4,
  kExitNewDatabaseIncomplete = 5,
  kExitNotReplaced = 6,
  kExitOutOfMemory = 203,
  kExitUsage = 255,
};

// One whole run with the command-line arguments after the program name.
// Running out of memory ends it with 203; the console output is flushed
// before it returns.
int RunTool(platform::Platform& platform, const std::vector<std::string>& arguments);

}  // namespace orbcull::driver
