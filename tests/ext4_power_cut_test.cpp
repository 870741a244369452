// A real power cut on ext4. A run on a small ext4 image (default mount
// options) is held at each of its calls that can change a file or a name,
// and at each the image is copied as it stands on its loop device, with
// whatever the file system still holds only in memory left out: the disk
// as a power cut leaves it at that moment. A last copy is made once the
// run has completed, the file system still mounted. Each copy is mounted
// (its journal replayed, as after the cut) and must keep the promise: the
// old or the whole new database, every backup generation, and no sheet
// dated current that is not whole; the next run on it then completes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

constexpr int64_t kImageBytes = 32 << 20;

// The satellites of every start: ten, one of them twice and one too old
// to keep.
std::vector<RawRecord> Records() {
  std::vector<RawRecord> records;
  for (int k = 0; k < 10; ++k) {
    records.push_back(DatedRecord("SAT " + std::to_string(k), 1000 + k, 10 + k));
  }
  records.push_back(DatedRecord("SAT 3", 1003, 30));
  records.push_back(DatedRecord("OLD", 999, 800));
  return records;
}

struct Start {
  const char* label;
  int backups;        // backup generations beside the database
  bool stale_sheets;  // every sheet there already, with an older text and date
  // Every other older text longer than the new one, so that writing it over
  // in place ends in a cut to length.
  bool longer_texts = false;
};

void PrintTo(const Start& start, std::ostream* os) {
  *os << start.label;
}

void Lay(const Start& start, const std::string& directory) {
  WriteFile(directory + "/SATEL.DAT", Database(Records()));
  for (int slot = 0; slot < start.backups; ++slot) {
    WriteFile(directory + "/" + BackupName(slot),
              "generation " + std::to_string(slot + 2) + "\r\n");
  }
  if (!start.stale_sheets) return;
  for (int k = 0; k < 10; ++k) {
    const std::string sheet = directory + "/0" + std::to_string(1000 + k) + ".SAT";
    WriteFile(sheet, start.longer_texts && k % 2 == 0
                         ? "an older sheet, longer than any new one" +
                               std::string(1000, '.') + "\r\n"
                         : "an older sheet\r\n");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};  // 1 Jan 2000
    ASSERT_EQ(utimensat(AT_FDCWD, sheet.c_str(), times, 0), 0);
  }
}

// One copy of the disk: where the run was when it was made.
struct CutPoint {
  std::string image;
  std::string label;
};

class Ext4PowerCut : public testing::TestWithParam<Start> {};

TEST_P(Ext4PowerCut, EveryCutPointOfARunKeepsThePromise) {
  const Start& start = GetParam();
  TempDir work;
  const std::string image = work.File("disk.img");

  Reference reference;
  {
    TempDir roomy;
    Lay(start, roomy.path());
    reference.before = RealSnapshot(roomy.path());
    const RunResult result = RunOrbcull({roomy.path(), "12"});
    ASSERT_EQ(result.exit_code, 0) << Tail(result.output);
    reference.console = result.output;
    reference.after = RealSnapshot(roomy.path());
  }

  std::vector<CutPoint> cuts;
  {
    Ext4Disk disk(image, kImageBytes);
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    const std::string db = disk.path() + "/db";
    ASSERT_EQ(mkdir(db.c_str(), 0755), 0);
    Lay(start, db);
    // The starting files are durable before the run, as on any disk that
    // has been in use for a while.
    ASSERT_TRUE(disk.Sync());
    ASSERT_TRUE(RealSnapshot(db) == reference.before);
    reference.directory = db + "\\";

    RunOptions options;
    options.guard_seconds = 120;
    options.at_change = [&](const TracedCall& call) {
      CutPoint cut{work.File("cut-" + std::to_string(call.index) + ".img"),
                   "before change " + std::to_string(call.index) + ", " + call.change +
                       " (" + call.call + ")"};
      if (!disk.CopyImage(cut.image)) {
        ADD_FAILURE() << "no copy of the image " << cut.label;
        return KillThere();
      }
      cuts.push_back(cut);
      return GoOn();
    };
    const RunResult result = RunOrbcull({db, "12"}, options);
    if (result.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";
    ASSERT_EQ(result.exit_code, 0) << Tail(result.output);
    CutPoint end{work.File("cut-end.img"), "after the run completed"};
    ASSERT_TRUE(disk.CopyImage(end.image));
    cuts.push_back(end);
    ASSERT_TRUE(disk.Unmount());
  }

  // Each copy as the machine finds its disk after the cut; the first few
  // that break the promise are shown whole.
  constexpr size_t kShown = 3;
  size_t broken = 0;
  for (const CutPoint& cut : cuts) {
    {
      Ext4Disk copy(cut.image);
      ASSERT_EQ(copy.refused(), "") << cut.label;
      const std::string db = copy.path() + "/db";
      const Snapshot left = RealSnapshot(db);
      const std::string promise = BrokenByPowerCut(reference, left, {});
      const RunResult next = RunOrbcull({db, "12"});
      const std::string recovery = BrokenRecovery(reference, left, RealSnapshot(db));
      if (!promise.empty() || next.exit_code != 0 || !recovery.empty()) {
        if (++broken <= kShown) {
          ADD_FAILURE() << "power cut " << cut.label << ":\n"
                        << promise << "the next run: exit " << next.exit_code << "\n"
                        << recovery << "left:\n"
                        << Describe(left);
        }
      }
    }
    unlink(cut.image.c_str());
  }
  std::printf("ext4 power cuts (%s): %zu cut points tried, %zu broke the promise\n",
              start.label, cuts.size(), broken);
  EXPECT_EQ(broken, 0u);
}

INSTANTIATE_TEST_SUITE_P(, Ext4PowerCut,
                         testing::Values(Start{"NewSheets", 3, false},
                                         Start{"StaleSheetsAndAFullChain", 101, true},
                                         Start{"LongerStaleSheets", 3, true, true}),
                         [](const testing::TestParamInfo<Start>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace orbcull::e2e
