// One directory for the whole run: the directory the run locked is the one
// it finishes in, whatever happens to its name meanwhile. A run held at one
// of its calls while the symbolic link it was started on is re-pointed to
// another database directory finishes in the first, and leaves the other
// as it was, byte for byte; a run whose directory is renamed under it goes
// on in the renamed directory and loses nothing. A directory whose name
// leaves no room for a file's name within the system's path limit is run
// on as any other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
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

// A database directory's starting files: a few satellites with their
// sheets to write, and a full chain of backups, each generation its own.
void LayDirectory(const std::string& directory, const std::string& tag) {
  std::vector<RawRecord> records;
  for (int k = 0; k < 5; ++k) {
    records.push_back(DatedRecord(tag + " SAT " + std::to_string(k), 100 + k, 10 + k));
  }
  WriteFile(directory + "/SATEL.DAT", Database(records));
  for (int slot = 0; slot < kBackupSlots; ++slot) {
    WriteFile(directory + "/" + BackupName(slot),
              tag + " generation " + std::to_string(slot + 2) + "\r\n");
  }
}

// What an uninterrupted run makes of the starting files.
Snapshot Uninterrupted(const std::string& tag) {
  TempDir dir;
  LayDirectory(dir.path(), tag);
  const RunResult result = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
  return RealSnapshot(dir.path());
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The call of a run at which the test acts: the first that `is` picks.
struct HoldPoint {
  const char* label;
  std::function<bool(const TracedCall&)> is;
};

void PrintTo(const HoldPoint& point, std::ostream* os) {
  *os << point.label;
}

const std::vector<HoldPoint>& HoldPoints() {
  static const std::vector<HoldPoint> points = {
      {"FirstSheet",
       [](const TracedCall& call) {
         return call.change == "create" && !call.paths.empty() &&
                EndsWith(call.paths[0], ".SAT");
       }},
      {"FirstSync", [](const TracedCall& call) { return call.change == "sync"; }},
      {"RotationStart",
       [](const TracedCall& call) {
         return call.change == "delete" || call.change == "rename" ||
                call.change == "link";
       }},
      {"Swap", [](const TracedCall& call) { return call.change == "replace"; }},
  };
  return points;
}

std::string PointName(const testing::TestParamInfo<HoldPoint>& info) {
  return info.param.label;
}

// Options of a run held once, at the first call `point` picks, while
// `act` runs; `held` tells whether it came.
RunOptions HeldOnce(const HoldPoint& point, std::function<void()> act, bool& held) {
  RunOptions options;
  options.guard_seconds = 60;
  options.at_change = [&point, act = std::move(act), &held](const TracedCall& call) {
    if (!held && point.is(call)) {
      held = true;
      act();
    }
    return GoOn();
  };
  return options;
}

class RePointedLink : public testing::TestWithParam<HoldPoint> {};

// The run started on r/cur, a symbolic link to r/v1, while r/cur comes to
// point at r/v2, where another database lies with a second run's SATEL.$$$
// half-written: the run finishes in v1 as if nothing had happened there,
// and v2 keeps every byte.
TEST_P(RePointedLink, RunFinishesWhereItStartedAndTheOtherDirectoryStays) {
  TempDir r;
  ASSERT_EQ(mkdir(r.File("v1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(r.File("v2").c_str(), 0755), 0);
  LayDirectory(r.File("v1"), "FIRST");
  LayDirectory(r.File("v2"), "SECOND");
  WriteFile(r.File("v2/SATEL.$$$"), std::string(138 * 3 + 50, 'h'));
  ASSERT_EQ(symlink("v1", r.File("cur").c_str()), 0);
  const Snapshot second = RealSnapshot(r.File("v2"));
  const Snapshot expected = Uninterrupted("FIRST");

  bool held = false;
  const RunOptions options = HeldOnce(
      GetParam(),
      [&] {
        ASSERT_EQ(symlink("v2", r.File("new cur").c_str()), 0);
        ASSERT_EQ(rename(r.File("new cur").c_str(), r.File("cur").c_str()), 0);
      },
      held);
  const RunResult result = RunOrbcull({r.File("cur"), "12"}, options);
  if (result.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";

  ASSERT_TRUE(held) << "the run never came to the call";
  EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
  const Snapshot first = RealSnapshot(r.File("v1"));
  EXPECT_TRUE(first == expected) << "v1:\n"
                                 << Describe(first) << "expected:\n"
                                 << Describe(expected);
  const Snapshot second_after = RealSnapshot(r.File("v2"));
  EXPECT_TRUE(second_after == second) << "v2:\n"
                                      << Describe(second_after) << "before:\n"
                                      << Describe(second);
}

INSTANTIATE_TEST_SUITE_P(, RePointedLink, testing::ValuesIn(HoldPoints()), PointName);

class MovedDirectory : public testing::TestWithParam<HoldPoint> {};

// The directory renamed while the run is held in it: the run goes on in
// it under its new name, completes, and leaves what an uninterrupted run
// leaves; nothing appears under the old name.
TEST_P(MovedDirectory, RunTakesTheWholeRunWithIt) {
  TempDir r;
  ASSERT_EQ(mkdir(r.File("db").c_str(), 0755), 0);
  LayDirectory(r.File("db"), "MOVED");
  const Snapshot expected = Uninterrupted("MOVED");

  bool held = false;
  const RunOptions options = HeldOnce(
      GetParam(),
      [&] { ASSERT_EQ(rename(r.File("db").c_str(), r.File("moved").c_str()), 0); }, held);
  const RunResult result = RunOrbcull({r.File("db"), "12"}, options);
  if (result.exit_code == kTracingRefused) GTEST_SKIP() << "the system refuses tracing";

  ASSERT_TRUE(held) << "the run never came to the call";
  EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
  const Snapshot moved = RealSnapshot(r.File("moved"));
  EXPECT_TRUE(moved == expected) << "moved:\n"
                                 << Describe(moved) << "expected:\n"
                                 << Describe(expected);
  EXPECT_EQ(ListDirectory(r.path()), std::vector<std::string>{"moved"});
}

INSTANTIATE_TEST_SUITE_P(, MovedDirectory, testing::ValuesIn(HoldPoints()), PointName);

// A directory whose name is `length` characters long, made of nested
// directories under a temporary one; `view` is a short symbolic link to
// it, through which the test reaches its files (a file's full name would
// pass the system's limit). Removed again, deepest first, at the end.
class DeepDirectory {
 public:
  DeepDirectory(const TempDir& base, size_t length) : view_(base.File("view")) {
    path_ = base.path();
    while (path_.size() < length) {
      size_t part = std::min<size_t>(200, length - path_.size() - 1);
      // Never one character short of the end: the last part needs two.
      if (length - (path_.size() + 1 + part) == 1) --part;
      path_ += "/" + std::string(part, 'd');
      if (mkdir(path_.c_str(), 0755) != 0) {
        ADD_FAILURE() << "mkdir at " << path_.size() << ": " << std::strerror(errno);
        return;
      }
      parts_.push_back(path_);
    }
    if (symlink(path_.c_str(), view_.c_str()) != 0) ADD_FAILURE() << "no view";
  }
  ~DeepDirectory() {
    if (!parts_.empty()) {
      for (const std::string& name : ListDirectory(view_)) {
        unlink((view_ + "/" + name).c_str());
      }
    }
    unlink(view_.c_str());
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) rmdir(it->c_str());
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  const std::string& path() const { return path_; }
  const std::string& view() const { return view_; }

 private:
  std::string path_;
  std::string view_;
  std::vector<std::string> parts_;
};

class LongDirectory : public testing::TestWithParam<size_t> {};

// Two runs on a directory of 4,086 to 4,094 characters each complete and
// leave what they leave on a short one: the new database swapped in, the
// sheets written, the backups rotated and none lost.
TEST_P(LongDirectory, RunsCompleteAndKeepTheBackups) {
  TempDir base;
  const DeepDirectory deep(base, GetParam());
  ASSERT_EQ(deep.path().size(), GetParam());
  LayDirectory(deep.view(), "LONG");
  TempDir reference;
  LayDirectory(reference.path(), "LONG");

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const RunResult expected = RunOrbcull({reference.path(), "12"});
    ASSERT_EQ(expected.exit_code, 0) << Tail(expected.output);
    const RunResult result = RunOrbcull({deep.path(), "12"});
    EXPECT_EQ(result.exit_code, 0) << Tail(result.output);
    const Snapshot left = RealSnapshot(deep.view());
    const Snapshot wanted = RealSnapshot(reference.path());
    EXPECT_TRUE(left == wanted) << "left:\n"
                                << Describe(left) << "expected:\n"
                                << Describe(wanted);
  }
}

INSTANTIATE_TEST_SUITE_P(, LongDirectory, testing::Values(4086, 4090, 4094),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return "Characters" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace orbcull::e2e
