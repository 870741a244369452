/*
 * Drives the console functions on an in-memory platform that records the output and hands out
 * queued keys, so the exact bytes and the moment of each key read can be compared. Output counts
 * as a device only where a test sets it.
 */
#include "driver/console.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace orbcull::driver {
namespace {

using platform::KeyPress;
using platform::MemoryPlatform;

constexpr std::string_view kBannerText =
    "TITLE\r\n\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

TEST(Console, BannerToAFileIsThreeLines) {
  MemoryPlatform fs;
  ShowBanner(fs, "TITLE");
  EXPECT_EQ(fs.Console(), kBannerText);
  // Ties the rule's length to the literal above, whose tildes are hard to count by eye.
  EXPECT_EQ(kClosingRule.size(), 77u);
}

TEST(Console, BannerOnADeviceClearsFirst) {
  MemoryPlatform fs;
  fs.SetOutputIsDevice(true);
  ShowBanner(fs, "TITLE");
  EXPECT_EQ(fs.Console(), "\r\n\f\x1B[2J\x1B[H\r" + std::string(kBannerText));
}

TEST(Console, PauseOnlyOnADevice) {
  MemoryPlatform file;
  // A key is waiting, so a pause that wrongly read one would leave an offset behind.
  file.QueueKey(KeyPress{KeyPress::Kind::kCharacter, 'x'});
  PausePrompt(file);
  EXPECT_EQ(file.Console(), "");
  EXPECT_TRUE(file.KeyReadOffsets().empty()) << "no key is read";

  MemoryPlatform device;
  device.SetOutputIsDevice(true);
  device.QueueKey(KeyPress{KeyPress::Kind::kCharacter, 'x'});
  PausePrompt(device);
  std::string erase;
  // One erase unit for each of the 14 characters of the prompt, blanks included.
  for (int i = 0; i < 14; ++i) erase += "\b \b";
  EXPECT_EQ(device.Console(), " --- MORE --- " + erase);
  ASSERT_EQ(device.KeyReadOffsets().size(), 1u);
  EXPECT_EQ(device.KeyReadOffsets()[0], 14u) << "the prompt shows before the wait";
}

TEST(Console, KeysAndExtendedKeys) {
  MemoryPlatform fs;
  // Five queued entries make four keys: the zero code and the 'H' after it are taken by one call,
  // so 'b' comes next and not 'H'.
  fs.QueueKey(KeyPress{KeyPress::Kind::kCharacter, 'a'});
  fs.QueueKey(KeyPress{KeyPress::Kind::kExtended, 0});
  fs.QueueKey(KeyPress{KeyPress::Kind::kCharacter, 0});  // a two-code key ...
  fs.QueueKey(
      KeyPress{KeyPress::Kind::kCharacter, 'H'});  // ... whose second code goes too
  fs.QueueKey(KeyPress{KeyPress::Kind::kCharacter, 'b'});
  EXPECT_EQ(ReadKey(fs), 'a');
  EXPECT_EQ(ReadKey(fs), 0);
  EXPECT_EQ(ReadKey(fs), 0);
  EXPECT_EQ(ReadKey(fs), 'b');
  EXPECT_EQ(ReadKey(fs), 0) << "end of input returns at once";
}

}  // namespace
}  // namespace orbcull::driver
