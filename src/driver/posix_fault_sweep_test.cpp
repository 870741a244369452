// The fault sweep (support/fault_sweep.h) on the real file system, so that
// the POSIX platform's rename, link, lock and file-time code is swept too:
// a build for Windows sweeps in memory only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/packed_date_time.h"
#include "platform/posix_platform.h"
#include "support/environment.h"
#include "support/fault_sweep.h"
#include "support/runner.h"
#include "support/sweep.h"

namespace orbcull::driver {
namespace {

using platform::FaultPlatform;
using test::Entry;
using test::Reference;
using test::Snapshot;

// The console and clock of a run on the real file system, kept apart from
// the test's own.
class RealSurroundings final : public platform::ForwardingPlatform {
 public:
  explicit RealSurroundings(platform::Platform& target) : ForwardingPlatform(target) {}
  platform::StandardOutput OutputKind() override {
    return platform::StandardOutput::kFile;
  }
  void WriteOutput(std::string_view text) override { console.append(text); }
  void FlushOutput() override {}
  platform::LocalDate Today() override { return test::kSweepToday; }

  std::string console;
};

time_t Seconds(uint16_t date, uint16_t time) {
  struct tm t = platform::BrokenDownTime(platform::UnpackDateTime({date, time}));
  return timegm(&t);
}

void Stamp(const std::string& path, uint16_t date, uint16_t time) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = Seconds(date, time);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void LayFile(const std::string& path, const std::string& bytes) {
  test::WriteFile(path, bytes);
  Stamp(path, test::kLaidOut.date, test::kLaidOut.time);
}

struct RealStart {
  std::string name;
  bool links;
  // Lays out the directory (SATEL.DAT is there already); the arguments are
  // the database directory and the one outside it.
  std::function<void(const std::string&, const std::string&)> lay;
};

void LayCurrentSheet(const std::string& db, const std::string& plain) {
  const Entry& sheet = test::CurrentSheets().at(plain);
  test::WriteFile(db + "/" + plain, sheet.bytes);
  Stamp(db + "/" + plain, sheet.date, sheet.time);
}

void LaySlots(const std::string& db, std::initializer_list<int> slots) {
  for (int slot : slots)
    LayFile(db + "/" + test::BackupName(slot), test::BackupBytes(slot));
}

const std::vector<RealStart>& RealStarts() {
  static const std::vector<RealStart> starts = {
      {"SheetsAndAShortChain", true,
       [](const std::string& db, const std::string&) {
         LayCurrentSheet(db, "00101.SAT");
         LayCurrentSheet(db, "00104.SAT");
         LayFile(db + "/00102.SAT", "an older sheet\r\n");
         LaySlots(db, {0, 1, 3});
       }},
      {"LeftoverLinks", true,
       [](const std::string& db, const std::string&) {
         LaySlots(db, {0, 1});
         ASSERT_EQ(symlink("SATEL.B00", (db + "/SATEL.$$$").c_str()), 0);
         ASSERT_EQ(symlink("../other/KEEP.TXT", (db + "/00101.SAT").c_str()), 0);
         ASSERT_EQ(link((db + "/SATEL.B01").c_str(), (db + "/00102.SAT").c_str()), 0);
         // A dangling link out of the directory: the file is never made.
         ASSERT_EQ(symlink("../other/NEW.TXT", (db + "/00104.SAT").c_str()), 0);
       }},
      {"NoHardLinks", false,
       [](const std::string& db, const std::string&) {
         LaySlots(db, {0, 1, 2});
         LayCurrentSheet(db, "00101.SAT");
       }},
  };
  return starts;
}

// The descriptors of the test process, so that a run's leftovers show.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
  }
  return fds;
}

std::string DescriptorTarget(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  return std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
}

struct PosixBench {
  PosixBench(const RealStart& real_start, std::string temp_root)
      : start(real_start), root(std::move(temp_root)) {}

  const RealStart& start;
  std::string root;
  std::string db = root + "/db";
  std::string other = root + "/other";
  std::unique_ptr<platform::PosixPlatform> posix;
  std::unique_ptr<RealSurroundings> surroundings;
  std::set<int> descriptors;

  void Lay() {
    surroundings.reset();
    posix.reset();
    std::filesystem::remove_all(db);
    std::filesystem::remove_all(other);
    std::filesystem::create_directory(db);
    std::filesystem::create_directory(other);
    LayFile(other + "/KEEP.TXT", "a file of another directory");
    LayFile(db + "/SATEL.DAT", test::SweepDatabase());
    start.lay(db, other);
    posix = std::make_unique<platform::PosixPlatform>();
    surroundings = std::make_unique<RealSurroundings>(*posix);
    descriptors = OpenDescriptors();
  }
  platform::Platform& Target() { return *surroundings; }
  std::vector<std::string> Arguments() const { return {db, test::kSweepArguments[1]}; }
  void Prepare(FaultPlatform& faults) {
    if (!start.links) faults.SetLinksUnsupported();
  }
  // Every descriptor the run left open, but the one that holds the
  // directory's lock until the process ends: here the process is the test,
  // so the test lets go of it.
  std::vector<std::string> OpenFiles(const FaultPlatform& faults) const {
    std::vector<std::string> open = faults.OpenFiles();
    for (int fd : OpenDescriptors()) {
      if (descriptors.count(fd) != 0) continue;
      const std::string target = DescriptorTarget(fd);
      if (target.rfind(db, 0) == 0 && target.size() == db.size()) {
        close(fd);
      } else if (!target.empty() && target != "/proc/self/fd") {
        open.push_back("descriptor " + std::to_string(fd) + " on " + target);
      }
    }
    return open;
  }
  std::string Console() const { return surroundings->console; }
  Snapshot Inside() const { return test::RealSnapshot(db); }
  Snapshot Outside() const {
    Snapshot snapshot;
    for (const std::string& top : test::ListDirectory(root)) snapshot["./" + top] = {};
    for (const std::string& name : test::ListDirectory(other)) {
      // Its bytes and date count, as no run may touch it; its names go
      // with the links in the directory that the run replaces.
      snapshot["other/" + name] = test::RealEntry(other + "/" + name, true);
      snapshot["other/" + name].links = 0;
    }
    return snapshot;
  }
};

class RealFaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(RealFaultSweep, EveryFailedCallKeepsThePromise) {
  const test::TimeZone utc("UTC");
  const test::TempDir temp;
  const RealStart& start = RealStarts()[GetParam()];
  PosixBench bench(start, temp.path());
  Reference reference;
  reference.directory = NormaliseDirectory(bench.db);
  bench.Lay();
  reference.before = bench.Inside();
  reference.outside = bench.Outside();
  {
    FaultPlatform plain(bench.Target());
    bench.Prepare(plain);
    reference.code = test::RunWithSheets(plain, bench.Arguments());
    ASSERT_EQ(bench.OpenFiles(plain), std::vector<std::string>{});
  }
  reference.console = bench.Console();
  reference.after = bench.Inside();
  ASSERT_EQ(reference.code, kExitDone) << reference.console;
  ASSERT_EQ(reference.NewDatabase().size(), 4 * 138u);
  test::ReportSweep("on the real file system, " + start.name,
                    test::Sweep(bench, reference, start.name));
  bench.surroundings.reset();
  bench.posix.reset();
}

INSTANTIATE_TEST_SUITE_P(OnTheRealFileSystem, RealFaultSweep,
                         ::testing::Range<size_t>(0, RealStarts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return RealStarts()[info.param].name;
                         });
}  // namespace
}  // namespace orbcull::driver
