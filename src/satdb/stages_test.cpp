// Stage 1 and stage 2 on the in-memory platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "calendar/day_number.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "satdb/extraction.h"
#include "satdb/selection.h"
#include "support/records.h"
#include "support/texts.h"

namespace orbcull::satdb {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;

using test::kStage1Heading;
using test::kStage2Heading;
using test::RecordBytes;
using test::Satellite;
using test::Summary;

// Epoch day d of 1993 has the day number kDay0Of1993 + d.
const int32_t kDay0Of1993 = calendar::DayNumber(0, 1, 1993);

// Shared by both stages' tests. The code under test works through fs, where faults can be planted,
// while the checks look at memory directly and so see what really reached the files and the
// console.
class Stages : public ::testing::Test {
 protected:
  // Each test calls this itself, ahead of planting faults, because old_db and new_db stand for no
  // open file until then. The handles are taken without a check, so a fault on open or create must
  // not be planted earlier.
  void SetUpDatabase(const std::string& bytes) {
    memory.AddFile("db\\SATEL.DAT", bytes);
    old_db = *fs.Open("db\\SATEL.DAT", platform::Access::kReadWrite);
    new_db = *fs.Create("db\\SATEL.$$$");
  }
  // Everything after the stage 1 heading, so it means marks alone only until stage 2 has written.
  // A wrong heading is recorded as a failure and the test goes on.
  std::string Marks() const {
    EXPECT_EQ(memory.Console().substr(0, kStage1Heading.size()), kStage1Heading);
    return memory.Console().substr(kStage1Heading.size());
  }
  MemoryPlatform memory;
  // Declared after memory, which it wraps: members are constructed in the order they are declared.
  FaultPlatform fs{memory};
  platform::File old_db, new_db;
};

TEST_F(Stages, ValidityByCutoffAndByName) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    double day;
    char mark;
  };
  // The cutoff test compares whole days: 100.99 counts as day 100 and is dropped, 101.0 is kept.
  // The exception needs the full name after upper-casing, so "sun" passes but " SUN" and "SUN2" do
  // not, and it holds even for an epoch that is no number. Infinite and huge epochs must not pass
  // for late ones.
  const Case cases[] = {
      {"AT CUTOFF", 100.0, '.'},  {"ONE DAY MORE", 101.0, '*'}, {"FRACTION", 100.99, '.'},
      {"SUN", 1.0, '*'},          {"MOON", 1.0, '*'},           {"sun", 1.0, '*'},
      {"THE SUN", 1.0, '.'},      {"SUN2", 1.0, '.'},           {" SUN", 1.0, '.'},
      {"NAN EPOCH", nan, '.'},    {"MOON", nan, '*'},           {"INF EPOCH", inf, '.'},
      {"HUGE EPOCH", 1e300, '.'}, {"NEGATIVE", -5.0, '.'},
  };
  const int32_t cutoff = kDay0Of1993 + 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    local_memory.AddFile("db\\SATEL.DAT", RecordBytes(Satellite(c.name, 1, 1993, c.day)));
    auto file = local.Open("db\\SATEL.DAT", platform::Access::kReadWrite);
    const Selection selection = LocateValidSatellites(local, *file, cutoff);
    EXPECT_EQ(local_memory.Console(), kStage1Heading + c.mark);
    EXPECT_EQ(selection.list.size(), c.mark == '*' ? 1u : 0u);
    EXPECT_FALSE(selection.lost_record);
  }
}

// The day number of a damaged epoch must not exceed kLowestDayNumber, since a record goes when its
// day number is at or below the cutoff. Real epochs, even one with a negative day, must lie above
// it.
TEST_F(Stages, LowestCutoffKeepsEverySoundEpoch) {
  SetUpDatabase(RecordBytes(Satellite("OLD", 1, 1900, 1.0)) +
                RecordBytes(Satellite("NEGATIVE DAY", 2, 1993, -400.0)) +
                RecordBytes(Satellite("DAMAGED", 3, 1993,
                                      std::numeric_limits<double>::quiet_NaN())));
  const Selection selection =
      LocateValidSatellites(fs, old_db, calendar::kLowestDayNumber);
  EXPECT_EQ(Marks(), "**.");
}

// With a size of 0 the block loop is not entered, so nothing is read or marked, and an empty
// database does not count as a loss.
TEST_F(Stages, EmptyDatabaseWritesOnlyTheHeading) {
  SetUpDatabase("");
  const Selection selection = LocateValidSatellites(fs, old_db, 0);
  EXPECT_EQ(memory.Console(), kStage1Heading);
  EXPECT_TRUE(selection.list.empty());
  EXPECT_FALSE(selection.lost_record);
}

TEST_F(Stages, TrailingFragmentIsMarkedAndNeverTaken) {
  // The fragment's leftover bytes would carry the previous record's catalog
  // number and a later epoch.
  std::string bytes = RecordBytes(Satellite("GOOD", 5, 1993, 200.0)) +
                      RecordBytes(Satellite("LATER", 5, 1994, 200.0)).substr(0, 60);
  SetUpDatabase(bytes);
  const Selection selection = LocateValidSatellites(fs, old_db, 0);
  // The file is 138 + 60 = 198 bytes, and a whole second record would need 276, so its absence is
  // a fragment and not a lost record.
  EXPECT_EQ(Marks(), "*.");
  EXPECT_FALSE(selection.lost_record);
  // Starts at -1 so that an empty list fails the check as well. Index 0 shows that the fragment
  // did not displace the good record with the same catalog number.
  int32_t index = -1;
  selection.list.ForEach([&](const RetainedEntry& e) { index = e.record_index; });
  EXPECT_EQ(index, 0);
}

// Three blocks of records, each satellite of its own: the database is read
// a block at a time, in file order.
std::string BlockName(size_t i) {
  return std::string(1, 'S').append(std::to_string(i));
}

// Two full blocks and a third holding a single record. Catalog numbers run from 1 without repeats,
// so no record supersedes another and each one read earns a "*".
std::string ThreeBlocks() {
  std::string bytes;
  for (size_t i = 0; i < 2 * kBlockRecords + 1; ++i) {
    bytes +=
        RecordBytes(Satellite(BlockName(i), static_cast<int32_t>(i + 1), 1993, 200.0));
  }
  return bytes;
}

TEST_F(Stages, FailedReadInsideTheFileLosesTheRecordsOfItsBlock) {
  SetUpDatabase(ThreeBlocks());
  fs.AddFault(FaultPlan{Operation::kRead, 2, FaultMode::kFail});  // the second block's
  const Selection selection = LocateValidSatellites(fs, old_db, 0);
  // The last "*" shows that the scan recovers: after a failed read the file's position is not
  // relied on, and the third block is read from its own place.
  EXPECT_EQ(Marks(),
            std::string(kBlockRecords, '*') + std::string(kBlockRecords, '.') + "*");
  EXPECT_TRUE(selection.lost_record);
  EXPECT_EQ(selection.list.size(), kBlockRecords + 1);
}

TEST_F(Stages, ShortReadIsFollowedUp) {
  SetUpDatabase(ThreeBlocks());
  // 1000 bytes are seven records of 138 and 34 bytes of the eighth, so the transfer stops inside a
  // record. The rest of the block must be read on from there, or marks would turn to ".".
  fs.AddFault(FaultPlan{Operation::kRead, 2, FaultMode::kShortTransfer, "", 1000});
  const Selection selection = LocateValidSatellites(fs, old_db, 0);
  EXPECT_EQ(Marks(), std::string(2 * kBlockRecords + 1, '*'));
  EXPECT_FALSE(selection.lost_record);
}

TEST_F(Stages, FailedSizeQueryIsALostRecord) {
  SetUpDatabase(RecordBytes(Satellite("A", 1, 1993, 200.0)));
  fs.AddFault(FaultPlan{Operation::kSize, 1, FaultMode::kPersistent});
  const Selection selection = LocateValidSatellites(fs, old_db, 0);
  // This single "." stands for the whole database, because stage 1 returns before reading any
  // record.
  EXPECT_EQ(Marks(), ".");
  EXPECT_TRUE(selection.lost_record);
}

struct SheetCall {
  std::string name;
  calendar::DecodedEpoch epoch;
};

// A sheet keeper that notes each call in its state, a list of calls.
void RecordSheetCall(void* state, platform::Platform&, const SatelliteRecord& r,
                     const calendar::DecodedEpoch& epoch) {
  // The cast is unchecked: state has to be the address of a vector of SheetCall, as Extract passes
  // it.
  static_cast<std::vector<SheetCall>*>(state)->push_back(SheetCall{r.name, epoch});
}

class Extraction : public Stages {
 protected:
  // Runs both stages and returns stage 2's result alone; a loss in stage 1 shows in
  // selection.lost_record. The console length is taken between the stages so that Stage2Output can
  // split them. Stage 2 closes old_db, so call this once for each database set up.
  bool Extract() {
    selection = LocateValidSatellites(fs, old_db, 0);
    stage1_end = memory.Console().size();
    return ExtractValidSatellites(fs, old_db, new_db, selection.list,
                                  SheetKeeper{&RecordSheetCall, &calls});
  }
  std::string Stage2Output() const { return memory.Console().substr(stage1_end); }
  std::vector<SheetCall> calls;
  Selection selection;
  size_t stage1_end = 0;
};

TEST_F(Extraction, ListsAndWritesInNameOrder) {
  // The fraction .524259... of 86400 seconds is 45296, or 12:34:56. The lower-case name and the
  // two-digit year are there to be normalised on the way out.
  const std::string ao10 = RecordBytes(Satellite("ao-10", 14129, 94, 5.524259259259259));
  // Here .112 of a day is 9676.8 seconds, which is 02:41:16.8 and is listed rounded as 02:41:17.
  // Day 123 of 1993 is 3 May.
  const std::string five = RecordBytes(Satellite("A NAME OF 17 CHAR", 5, 1993, 123.112));
  const std::string minus = RecordBytes(Satellite("MINUS", -5, 1993, 1.5));
  const std::string wide = RecordBytes(Satellite("WIDE", 12345678, 1996, 366.5));
  SetUpDatabase(ao10 + five + minus + wide);
  ASSERT_TRUE(Extract());
  // A space sorts before "O", so "A NAME" precedes "AO-10" although it comes second in the file.
  // Numbers are padded to seven places; an eight-digit one widens its row and is not cut.
  EXPECT_EQ(Stage2Output(), kStage2Heading +
                                "      5 03 May 1993 02:41:17z A NAME OF 17 CHAR\r\n"
                                "  14129 05 Jan 1994 12:34:56z AO-10\r\n"
                                "     -5 01 Jan 1993 12:00:00z MINUS\r\n"
                                "12345678 31 Dec 1996 12:00:00z WIDE\r\n" +
                                Summary(4));
  std::string expected_ao10 = ao10;
  // The first 20 bytes are the name, zero-filled to 18, and the year, low byte first: CA 07 is
  // 0x07CA, or 1994. The rest of the record must be copied unchanged.
  expected_ao10.replace(0, 20, std::string("AO-10") + std::string(13, '\0') + "\xCA\x07");
  EXPECT_EQ(memory.Contents("db\\SATEL.$$$"), five + expected_ao10 + minus + wide);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].name, "AO-10");
  EXPECT_EQ(calls[1].epoch, (calendar::DecodedEpoch{1994, 1, 5, 12, 34, 56}));
  // The new database stays open for the swap; the old one is closed.
  EXPECT_EQ(memory.OpenFileCount(), 1);
}

// Records of three blocks, each written to its place in the name order,
// which is far from the file order ("S0", "S1", "S10", "S100", ...).
TEST_F(Extraction, RecordsOfManyBlocksGoToTheirPlacesInNameOrder) {
  const std::string bytes = ThreeBlocks();
  SetUpDatabase(bytes);
  ASSERT_TRUE(Extract());
  std::vector<std::pair<std::string, size_t>> by_name;
  for (size_t i = 0; i * 138 < bytes.size(); ++i) by_name.emplace_back(BlockName(i), i);
  std::sort(by_name.begin(), by_name.end());
  std::string expected;
  // Built from the original bytes, which works because these names are already upper case and the
  // years have four digits.
  for (const auto& [name, i] : by_name) expected += bytes.substr(i * 138, 138);
  EXPECT_EQ(memory.Contents("db\\SATEL.$$$"), expected);
  EXPECT_EQ(calls.size(), by_name.size());
}

TEST_F(Extraction, EmptyListGivesHeadingRuleAndZero) {
  SetUpDatabase("");
  ASSERT_TRUE(Extract());
  EXPECT_EQ(Stage2Output(), kStage2Heading + Summary(0));
  EXPECT_EQ(memory.Contents("db\\SATEL.$$$"), "");
  EXPECT_EQ(memory.OpenFileCount(), 1);
}

// A at the start of the file and B a block later, with records between that
// are not taken: stage 2 reads the block from A on, then the one from B on.
TEST_F(Extraction, RecordThatCannotBeReadAgainGetsNoRowSheetOrWrite) {
  std::string bytes = RecordBytes(Satellite("A", 1, 1993, 200.0));
  // Same number and same epoch as the first record, so none of these replaces it: the list holds A
  // at index 0 and B at kBlockRecords + 1, too far apart for one block.
  for (size_t i = 0; i < kBlockRecords; ++i)
    bytes += RecordBytes(Satellite("A", 1, 1993, 200.0));
  SetUpDatabase(bytes + RecordBytes(Satellite("B", 2, 1993, 200.0)));
  // Stage 1 reads two blocks and meets the end; stage 2's first read again.
  fs.AddFault(FaultPlan{Operation::kRead, 4, FaultMode::kFail});
  EXPECT_FALSE(Extract());
  // The summary counts the two listed satellites, although just one row was written.
  EXPECT_EQ(Stage2Output(),
            kStage2Heading + "      2 19 Jul 1993 00:00:00z B\r\n" + Summary(2));
  // B stands at the very start: the record that could not be read leaves no gap in the new
  // database.
  EXPECT_EQ(memory.Contents("db\\SATEL.$$$"),
            RecordBytes(Satellite("B", 2, 1993, 200.0)));
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Extraction, EveryFailureOfTheNewDatabaseIsReported) {
  // The close is the swap's business: the new database is left open.
  const Operation failing[] = {Operation::kWrite, Operation::kFlush, Operation::kSync};
  for (const Operation operation : failing) {
    MemoryPlatform local_memory;
    FaultPlatform local{local_memory};
    local_memory.AddFile("db\\SATEL.DAT",
                         RecordBytes(Satellite("A", 1, 1993, 200.0)) +
                             RecordBytes(Satellite("B", 2, 1993, 200.0)));
    auto old_file = *local.Open("db\\SATEL.DAT", platform::Access::kReadWrite);
    auto new_file = *local.Create("db\\SATEL.$$$");
    // Naming the file confines the fault to the new database, so the old one is still read and
    // closed normally.
    local.AddFault(FaultPlan{operation, 1, FaultMode::kFail, "SATEL.$$$"});
    const Selection s = LocateValidSatellites(local, old_file, 0);
    EXPECT_FALSE(ExtractValidSatellites(local, old_file, new_file, s.list, SheetKeeper{}))
        << static_cast<int>(operation);
    EXPECT_EQ(local_memory.OpenFileCount(), 1);
    EXPECT_EQ(local.OpenFiles(), std::vector<std::string>{"db\\SATEL.$$$"});
    local.Close(new_file);
    // Losing A's write leaves B at the start of the file, and the summary still counts both. A
    // failed flush or sync is judged by the result and the open files alone.
    if (operation == Operation::kWrite) {
      // The failed write does not stop the next record.
      EXPECT_EQ(local_memory.Contents("db\\SATEL.$$$"),
                RecordBytes(Satellite("B", 2, 1993, 200.0)));
      EXPECT_NE(local_memory.Console().find(Summary(2)), std::string::npos);
    }
  }
}

TEST_F(Extraction, ShortWriteIsReported) {
  SetUpDatabase(RecordBytes(Satellite("A", 1, 1993, 200.0)));
  // 37 of a record's 138 bytes are written: a count below the one asked for must be treated as a
  // failure, even though the write itself reported no error.
  fs.AddFault(
      FaultPlan{Operation::kWrite, 1, FaultMode::kShortTransfer, "SATEL.$$$", 37});
  EXPECT_FALSE(Extract());
}

}  // namespace
}  // namespace orbcull::satdb
