/*
 * Exercises reading and setting a sheet's stamp on an in-memory file reached through a
 * fault-injecting wrapper. Tests pass the wrapper to the functions, so planned faults hit their
 * platform calls. Written stamps are checked on the memory platform directly, after the file is
 * closed.
 */
#include "sheets/file_date_time.h"

#include <cstdint>
#include <iterator>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "support/records.h"

namespace orbcull::platform {

// GoogleTest finds this by argument-dependent lookup, so it must stay in FileDate's namespace.
static void PrintTo(const FileDate& d, std::ostream* os) {
  *os << d.year << "-" << int{d.month} << "-" << int{d.day} << " " << int{d.hour} << ":"
      << int{d.minute} << ":" << int{d.second};
}

}  // namespace orbcull::platform

namespace orbcull::sheets {
namespace {

using platform::Access;
using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::FileDate;
using platform::MemoryPlatform;
using platform::Operation;
using platform::PackedDateTime;

class FileDateTimeTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "db\\07530.SAT";
  static constexpr PackedDateTime kStamp = test::kDemoStamp;

  void SetUp() override { memory_.AddFile(kName, "sheet", kStamp); }

  platform::File OpenSheet() {
    const auto file = platform_.Open(kName, Access::kReadOnly);
    // ASSERT_TRUE needs a void function, so a failed open is recorded here and the test continues
    // with a default handle.
    EXPECT_TRUE(file.has_value());
    return file.value_or(platform::File{});
  }

  MemoryPlatform memory_;
  // Built from memory_, so it must be declared after it.
  FaultPlatform platform_{memory_};
};

TEST_F(FileDateTimeTest, ReadsTheFilesPackedTime) {
  const platform::File file = OpenSheet();
  EXPECT_EQ(FileDateTime(platform_, file), (FileDate{1993, 5, 3, 2, 41, 16}));
  platform_.Close(file);
}

TEST_F(FileDateTimeTest, UnreadableTimeCountsAsPackedZero) {
  platform_.AddFault(
      FaultPlan{Operation::kGetFileTime, 1, FaultMode::kPersistent, "07530.SAT"});
  const platform::File file = OpenSheet();
  EXPECT_EQ(FileDateTime(platform_, file), (FileDate{1980, 0, 0, 0, 0, 0}));
  platform_.Close(file);
}

TEST_F(FileDateTimeTest, SetsThePackedTimeOnAReadOnlyHandle) {
  const platform::File file = OpenSheet();
  EXPECT_TRUE(SetFileDateTime(platform_, file, FileDate{2024, 9, 1, 6, 0, 1}));
  platform_.Close(file);
  // The date packs as (2024 - 1980) << 9 | 9 << 5 | 1 = 0x5921. The time is 6 << 11 = 0x3000,
  // because seconds are stored halved and 1 / 2 drops to 0.
  EXPECT_EQ(memory_.Time(kName), (PackedDateTime{0x5921, 0x3000}));
  EXPECT_EQ(memory_.Contents(kName), "sheet");
}

TEST_F(FileDateTimeTest, FailedSetIsReportedAndChangesNothing) {
  platform_.AddFault(
      FaultPlan{Operation::kSetFileTime, 1, FaultMode::kPersistent, "07530.SAT"});
  const platform::File file = OpenSheet();
  EXPECT_FALSE(SetFileDateTime(platform_, file, FileDate{2024, 9, 1, 6, 0, 0}));
  platform_.Close(file);
  // The stamp from SetUp survives the refused write.
  EXPECT_EQ(memory_.Time(kName), kStamp);
}

}  // namespace
}  // namespace orbcull::sheets
