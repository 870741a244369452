/*
 * Sends console text through the platform, asking it at each call what standard output is, so that
 * output to a file gets no clear sequence and waits for no key.
 */
#include "driver/console.h"

#include <string>

namespace orbcull::driver {

bool OutputIsDevice(platform::Platform& platform) {
  return platform.OutputKind() != platform::StandardOutput::kFile;
}

void ClearIfDevice(platform::Platform& platform) {
  if (OutputIsDevice(platform)) platform.WriteOutput(kClearSequence);
}

void ShowBanner(platform::Platform& platform, std::string_view title) {
  ClearIfDevice(platform);
  std::string banner(title);
  banner.append("\r\n\r\n").append(kClosingRule).append("\r\n");
  platform.WriteOutput(banner);
}

void PausePrompt(platform::Platform& platform) {
  if (!OutputIsDevice(platform)) return;
  platform.WriteOutput(kPausePrompt);
  ReadKey(platform);
  // Each unit steps back, blanks one character and steps back again, so 14 of them wipe the
  // 14-character prompt from its end, provided the key was not echoed.
  for (size_t i = 0; i < kPausePrompt.size(); ++i) platform.WriteOutput(kEraseUnit);
}

uint8_t ReadKey(platform::Platform& platform) {
  const platform::KeyPress key = platform.ReadKey();
  if (key.kind != platform::KeyPress::Kind::kCharacter) return 0;
  if (key.code == 0) {
    // A zero byte opens a two-code extended key: take its second code too.
    platform.ReadKey();
    return 0;
  }
  return key.code;
}

}  // namespace orbcull::driver
