// Console services of a run: the banner, the screen clearing before it and
// the pause before the usage text. The screen is cleared and the pause
// happens only when standard output is a character device.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace orbcull::driver {

// The erase-display control leaves the cursor where it was on a terminal of
// today, so the cursor is sent home after it: the banner starts at the top
// left corner, as it did on the original console.
inline constexpr std::string_view kClearSequence = "\r\n\f\x1B[2J\x1B[H\r";
inline constexpr std::string_view kPausePrompt = " --- MORE --- ";
inline constexpr std::string_view kEraseUnit = "\b \b";
inline constexpr std::string_view kClosingRule =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";

bool OutputIsDevice(platform::Platform& platform);
void ClearIfDevice(platform::Platform& platform);
// The title, an empty line and the closing rule, after clearing the screen.
void ShowBanner(platform::Platform& platform, std::string_view title);
// On a device: the prompt, one key, then the prompt erased.
void PausePrompt(platform::Platform& platform);
// One key without echo; 0 for a function or cursor key, read whole, and at
// the end of the input.
uint8_t ReadKey(platform::Platform& platform);

}  // namespace orbcull::driver
