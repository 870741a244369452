// A real full disk and a real inode limit: runs on a small tmpfs that the
// test mounts, at sizes that cut the new database, a sheet, SATEL.B00 (the
// link, or the copy where no link is allowed) and with it the swap. Each
// time SATEL.DAT is the old database or the new one whole, no backup
// generation is lost, every failure is reported with its message and exit
// code, a sheet that was not written whole carries no stamp, and once
// there is room again the next run completes and writes every sheet whole.
// (A sheet that finds no page while the database still fits is in
// sheets_test.cpp, SheetsUnwritable.)
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

std::string Name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "SAT %04d", k);
  return name;
}

// Lays the starting files of a run out in a directory.
using Layout = std::function<void(const std::string& directory)>;

// What a run makes of the starting files on a roomy disk, as the measure
// of the run on the small one, whose messages name `shown`.
Reference Roomy(const Layout& lay, const std::string& months, const std::string& shown) {
  TempDir dir;
  lay(dir.path());
  Reference reference;
  reference.directory = shown;
  reference.before = RealSnapshot(dir.path());
  const RunResult result = RunOrbcull({dir.path(), months});
  EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
  reference.code = result.exit_code;
  reference.console = result.output;
  reference.after = RealSnapshot(dir.path());
  return reference;
}

// The run on the small disk: it keeps the promise, ends as `leeway` says,
// and leaves `missing_sheets` of the sheets unwritten. What it left.
Snapshot RunOnTheDisk(const SmallDisk& disk, const Reference& reference,
                      const std::string& months, const Leeway& leeway,
                      size_t missing_sheets, const RunOptions& options = {}) {
  EXPECT_TRUE(RealSnapshot(disk.path()) == reference.before);
  const RunResult result = RunOrbcull({disk.path(), months}, options);
  const Snapshot left = RealSnapshot(disk.path());
  EXPECT_EQ(
      BrokenPromises(reference, Outcome{result.exit_code, result.output, left, {}, {}},
                     leeway),
      "")
      << "exit " << result.exit_code << Tail(result.output);
  size_t sheets = 0;
  size_t written = 0;
  for (const auto& [name, entry] : reference.after) {
    if (!IsSheetName(name)) continue;
    ++sheets;
    const auto there = left.find(name);
    if (there != left.end() && there->second == entry) ++written;
  }
  EXPECT_EQ(sheets - written, missing_sheets);
  return left;
}

// After a failure the disk is made roomy again: the next run completes and
// leaves every sheet whole and stamped.
void RecoverWithRoom(SmallDisk& disk, const Reference& reference, const Snapshot& left,
                     const std::string& months, const RunOptions& options = {}) {
  ASSERT_TRUE(disk.Grow(4096, 4096));
  const RunResult next = RunOrbcull({disk.path(), months}, options);
  EXPECT_EQ(next.exit_code, 0) << Tail(next.output);
  EXPECT_EQ(BrokenRecovery(reference, left, RealSnapshot(disk.path())), "");
}

// ---------------------------------------------------------------------------
// The new database does not fit: ERROR 5, and nothing else changes. The
// disk holds the old database once but not twice. Its inodes are those of
// the root, SATEL.DAT, SATEL.$$$ and the first sheet, 00001.SAT, a single
// page written before the first record; the other sheets find no inode.

struct NewDatabaseCase {
  const char* label;
  int64_t kib;  // the size of the disk
  int records;
};

void PrintTo(const NewDatabaseCase& c, std::ostream* os) {
  *os << c.label;
}

class FullDiskNewDatabase : public testing::TestWithParam<NewDatabaseCase> {};

TEST_P(FullDiskNewDatabase, ThatDoesNotFitIsNeverSwappedIn) {
  const NewDatabaseCase& c = GetParam();
  SmallDisk disk(c.kib * 1024 / SmallDisk::PageSize(), 4);
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();

  std::vector<RawRecord> records;
  std::string rows;
  for (int k = 0; k < c.records; ++k) {
    records.push_back(RawSatellite(Name(k), k * 100000 + 1, 1993, 123.112));
    rows += ListingRow(k * 100000 + 1, "03 May 1993 02:41:17z", Name(k));
  }
  const std::string database = Database(records);
  const Layout lay = [&](const std::string& dir) {
    WriteFile(dir + "/SATEL.DAT", database);
  };
  const Reference reference = Roomy(lay, kAllMonths, disk.Shown());
  lay(disk.path());
  ASSERT_TRUE(ReadFile(disk.File("SATEL.DAT")) == database);

  const RunResult result = RunOrbcull({disk.path(), kAllMonths});

  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.output,
            kBanner + kStage1Heading + std::string(static_cast<size_t>(c.records), '*') +
                kStage2Heading + rows + Summary(static_cast<size_t>(c.records)) +
                Error5(disk.Shown()));
  const Snapshot left = RealSnapshot(disk.path());
  EXPECT_EQ(
      BrokenPromises(reference, Outcome{result.exit_code, result.output, left, {}, {}},
                     Leeway{}),
      "");
  // The sheet came first and fitted.
  EXPECT_TRUE(left.at("00001.SAT") == reference.after.at("00001.SAT"));
  RecoverWithRoom(disk, reference, left, kAllMonths);
}

INSTANTIATE_TEST_SUITE_P(
    , FullDiskNewDatabase,
    testing::Values(
        // 16 pages of 4 KiB; the 9 pages of new records stay buffered until
        // the database is closed.
        NewDatabaseCase{"FailsWhenClosed", 64, 260},
        // 64 pages; the old database fills 36, and the new one fails while
        // its records are written out, well before the last of them.
        NewDatabaseCase{"FailsWhileWriting", 256, 1040}),
    [](const testing::TestParamInfo<NewDatabaseCase>& info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------
// Too few inodes. Each new file takes one, and so does SATEL.B00 as a
// second name of SATEL.DAT: what finds none is SATEL.$$$ (ERROR 2,
// nothing changed), a sheet (not written, silently), or SATEL.B00 (ERROR
// 6, the rotation undone, every backup in its slot; the new database is
// left whole as SATEL.$$$). SATEL.BAK's generation is deleted only once the
// new database is in place, so it frees no inode for SATEL.B00.

struct InodeCase {
  const char* label;
  int64_t spare;  // inodes beyond those the starting files take
  bool bak;       // SATEL.BAK is among the backups
  int exit_code;
  int missing_sheets;  // of those a run with room writes
};

void PrintTo(const InodeCase& c, std::ostream* os) {
  *os << c.label;
}

class FullDiskInodes : public testing::TestWithParam<InodeCase> {};

TEST_P(FullDiskInodes, EachFileThatFindsNoInode) {
  const InodeCase& c = GetParam();
  std::vector<RawRecord> records;
  for (int k = 3; k >= 1; --k) records.push_back(DatedRecord(Name(k), k, 10));
  const std::vector<std::string> backups = {"SATEL.B00", "SATEL.B01",
                                            c.bak ? "SATEL.BAK" : "SATEL.B02"};
  const Layout lay = [&](const std::string& dir) {
    WriteFile(dir + "/SATEL.DAT", Database(records));
    for (const std::string& name : backups) WriteFile(dir + "/" + name, "backup " + name);
  };
  // The root directory, SATEL.DAT and the backups.
  const int64_t taken = 2 + static_cast<int64_t>(backups.size());
  SmallDisk disk(1000, taken + c.spare);
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
  const Reference reference = Roomy(lay, "12", disk.Shown());
  lay(disk.path());
  Leeway leeway;
  leeway.code = c.exit_code;
  leeway.any_sheet_stale = c.missing_sheets > 0;

  const Snapshot left =
      RunOnTheDisk(disk, reference, "12", leeway, static_cast<size_t>(c.missing_sheets));

  RecoverWithRoom(disk, reference, left, "12");
}

INSTANTIATE_TEST_SUITE_P(
    , FullDiskInodes,
    testing::Values(InodeCase{"NoneForTheNewDatabase", 0, false, 2, 3},
                    InodeCase{"NoneForAnySheet", 1, false, 6, 3},
                    InodeCase{"NoneForTheLastSheet", 3, false, 6, 1},
                    InodeCase{"NoneForSatelB00", 4, false, 6, 0},
                    InodeCase{"HeldBakMakesNoRoomForSatelB00", 4, true, 6, 0},
                    InodeCase{"JustEnough", 5, false, 0, 0}),
    [](const testing::TestParamInfo<InodeCase>& info) {
      return std::string(info.param.label);
    });

#if ORBCULL_TOOL_IS_POSIX  // protected hard links and users
// ---------------------------------------------------------------------------
// No hard link allowed: with protected hard links, a user may not link a
// file of another user that is set-user-ID. SATEL.B00 is then made as a
// copy of SATEL.DAT, which a full disk or an inode limit cuts at its
// creation, in its first write, half-way or at its last page: the copy is
// removed again and ERROR 6 leaves the new database as SATEL.$$$.

int64_t Pages(size_t bytes) {
  const auto page = static_cast<size_t>(SmallDisk::PageSize());
  return static_cast<int64_t>((bytes + page - 1) / page);
}

constexpr int64_t kEveryPage = -1;
constexpr int64_t kHalfThePages = -2;

struct CopyCase {
  const char* label;
  int64_t missing_pages;  // of those the copy needs, or kEveryPage, kHalfThePages
  int64_t spare_inodes;   // beyond the root, SATEL.DAT, SATEL.$$$ and the sheet
  int exit_code;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.label;
}

class FullDiskCopy : public testing::TestWithParam<CopyCase> {};

bool HardLinksProtected() {
  return ReadFile("/proc/sys/fs/protected_hardlinks").starts_with("1");
}

TEST_P(FullDiskCopy, CopyOfSatelB00ThatDoesNotFit) {
  const CopyCase& c = GetParam();
  // 1200 element sets of one satellite, of one epoch: the new database
  // keeps the first, with its one sheet, and the copy of the old one is
  // large.
  std::vector<RawRecord> records;
  for (int k = 1199; k >= 0; --k) records.push_back(DatedRecord(Name(k), 1, 10));
  const std::string database = Database(records);
  const int64_t database_pages = Pages(database.size());
  const int64_t missing = c.missing_pages == kEveryPage      ? database_pages
                          : c.missing_pages == kHalfThePages ? database_pages / 2
                                                             : c.missing_pages;
  // The old database, the new one and the sheet (a page each), and the copy
  // but what it misses.
  SmallDisk disk(2 * database_pages + 2 - missing, 4 + c.spare_inodes, "0777");
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
  if (!HardLinksProtected()) {
    GTEST_SKIP() << "hard links are not protected (fs.protected_hardlinks)";
  }
  ORBCULL_SKIP_UNLESS_TOOL_RUNS_AS(kNobody);
  const Layout lay = [&](const std::string& dir) {
    WriteFile(dir + "/SATEL.DAT", database);
    ASSERT_EQ(chmod((dir + "/SATEL.DAT").c_str(), 04666), 0);
  };
  const Reference reference = Roomy(lay, "12", disk.Shown());
  lay(disk.path());
  RunOptions as_nobody;
  as_nobody.user = kNobody;
  Leeway leeway;
  leeway.code = c.exit_code;

  const Snapshot left = RunOnTheDisk(disk, reference, "12", leeway, 0, as_nobody);

  if (c.exit_code == 6) RecoverWithRoom(disk, reference, left, "12", as_nobody);
  // SATEL.B00 is the run's own copy, not a second name.
  struct stat copy;
  ASSERT_EQ(lstat(disk.File("SATEL.B00").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_nlink, 1u);
  EXPECT_EQ(copy.st_uid, kNobody);
}

INSTANTIATE_TEST_SUITE_P(, FullDiskCopy,
                         testing::Values(CopyCase{"NoInodeForTheCopy", 0, 0, 6},
                                         CopyCase{"NoRoomForItsFirstPage", kEveryPage, 10,
                                                  6},
                                         CopyCase{"RoomForHalf", kHalfThePages, 10, 6},
                                         CopyCase{"NoRoomForItsLastPage", 1, 10, 6},
                                         CopyCase{"JustRoom", 0, 10, 0}),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.label);
                         });
#endif  // ORBCULL_TOOL_IS_POSIX

}  // namespace
}  // namespace orbcull::e2e
