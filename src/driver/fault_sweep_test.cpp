// Every file operation of whole runs, failed in turn. For each starting
// directory, each kind of operation and each way of failing (the call
// fails, moves half its bytes, or starts a run of failures of its kind),
// the k-th call of the kind is the faulty one, k = 1, 2, ... until a run
// reaches no fault and must then be the fault-free run itself. Every run
// keeps the promise of support/promise.h and changes nothing beyond the
// failed call's own business. The same sweep then runs on the real file
// system, so that its rename, link, lock and file-time code is swept too
// (the POSIX platform's: a build for Windows sweeps in memory only).
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/memory_platform.h"
#include "platform/packed_date_time.h"
#ifndef _WIN32
#include "platform/posix_platform.h"
#endif
#include "support/environment.h"
#include "support/promise.h"
#include "support/runner.h"
#include "support/sweep.h"

namespace orbcull::driver {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::InjectedFault;
using platform::Operation;
using test::Entry;
using test::Leeway;
using test::Outcome;
using test::Reference;
using test::Snapshot;

constexpr FaultMode kModes[] = {FaultMode::kFail, FaultMode::kShortTransfer,
                                FaultMode::kPersistent};

std::string ModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::kFail:
      return "failed";
    case FaultMode::kShortTransfer:
      return "short";
    case FaultMode::kPersistent:
      return "failing from";
  }
  return "?";
}

bool OnAnOpenFile(Operation operation) {
  switch (operation) {
    case Operation::kSeek:
    case Operation::kRead:
    case Operation::kWrite:
    case Operation::kSize:
    case Operation::kFlush:
    case Operation::kSync:
    case Operation::kClose:
    case Operation::kGetFileTime:
    case Operation::kSetFileTime:
      return true;
    default:
      return false;
  }
}

// What the first failed call may change, and the exit code it must give:
// each call is the business of the file it concerns.
Leeway LeewayFor(const InjectedFault& fault, FaultMode mode, const Reference& reference) {
  std::string plain = fault.name;
  if (plain.rfind(reference.directory, 0) == 0)
    plain.erase(0, reference.directory.size());
  const Operation op = fault.operation;
  const bool persistent = mode == FaultMode::kPersistent;
  Leeway leeway;
  leeway.any_sheet_stale = persistent;
  leeway.backups_moved = persistent || op == Operation::kDelete ||
                         op == Operation::kRename || op == Operation::kFindMatches;
  if (test::IsSheetName(plain)) {
    // A sheet's failure stays with the sheet.
    leeway.stale_sheets.insert(plain);
    if (!persistent) leeway.code = reference.code;
    return leeway;
  }
  const bool closing = op == Operation::kClose;
  if (op == Operation::kLockDirectory) {
    leeway.code = kExitNoNewDatabase;
  } else if (op == Operation::kOpen && plain == "SATEL.DAT") {
    // Read-write in the run, read-only for the copy that becomes SATEL.B00.
    leeway.code = fault.writable ? kExitNoOldDatabase : kExitNotReplaced;
  } else if (op == Operation::kCreate && plain == "SATEL.$$$") {
    leeway.code = kExitNoNewDatabase;
  } else if (plain == "SATEL.$B0") {
    // The copy that becomes SATEL.B00 where there are no hard links: its
    // failure is a failed swap, after the backups moved as they should.
    leeway.code = kExitNotReplaced;
    leeway.backups_moved = persistent;
  } else if (OnAnOpenFile(op) && plain == "SATEL.$$$") {
    leeway.code = kExitNewDatabaseIncomplete;
  } else if (OnAnOpenFile(op) && plain == "SATEL.DAT") {
    // The database is only read: a failed close of it loses nothing, and
    // a failed read of the trailing fragment neither, since a fragment is
    // never taken; a 0 must then be the fault-free run's.
    // A short read is no failure where a reader goes on to the end, as the
    // copy that becomes SATEL.B00 does.
    const bool reading = op == Operation::kRead || op == Operation::kSeek;
    const bool short_read = mode == FaultMode::kShortTransfer && !fault.writable;
    if (closing || short_read || (fault.writable && reading)) {
      leeway.code = -1;
    } else {
      leeway.code = fault.writable ? kExitNewDatabaseIncomplete : kExitNotReplaced;
    }
  } else if (op == Operation::kLink || op == Operation::kReplace) {
    leeway.code = kExitNotReplaced;
  } else if (op == Operation::kSyncDirectory) {
    leeway.code = reference.code;
  }
  return leeway;
}

// Where a run reached no fault it is the fault-free run, to the byte.
std::string DiffersFromTheReference(const Reference& reference, const Outcome& outcome) {
  std::string differs;
  if (outcome.code != reference.code)
    differs += "exit " + std::to_string(outcome.code) + "\n";
  if (outcome.console != reference.console) differs += "console:\n" + outcome.console;
  if (outcome.after != reference.after) {
    differs += "directory:\n" + test::Describe(outcome.after) + "expected:\n" +
               test::Describe(reference.after);
  }
  if (outcome.outside != reference.outside) differs += "outside the directory\n";
  for (const std::string& name : outcome.open_files) differs += name + " left open\n";
  return differs;
}

struct SweepCount {
  int64_t runs = 0;
  int64_t faulted_runs = 0;
  int64_t failed_calls = 0;
};

// The sweep over one starting directory. The bench lays it out afresh for
// each run (Lay), gives the platform the run goes through (Target), sets
// up the decorator (Prepare) and reads back what the run left.
template <typename Bench>
SweepCount Sweep(Bench& bench, const Reference& reference, const std::string& what) {
  SweepCount count;
  int failures = 0;
  for (const FaultMode mode : kModes) {
    for (const Operation op : platform::kOperations) {
      const bool transfer = op == Operation::kRead || op == Operation::kWrite;
      if (mode == FaultMode::kShortTransfer && !transfer) continue;
      for (int64_t k = 1;; ++k) {
        bench.Lay();
        FaultPlatform faults(bench.Target(), FaultPlan{op, k, mode});
        bench.Prepare(faults);
        Outcome outcome;
        outcome.code = test::RunWithSheets(faults, bench.Arguments());
        outcome.open_files = bench.OpenFiles(faults);
        outcome.console = bench.Console();
        outcome.after = bench.Inside();
        outcome.outside = bench.Outside();
        ++count.runs;
        const std::string where = what + ", " + ModeName(mode) + " " +
                                  std::string(platform::OperationName(op)) + " #" +
                                  std::to_string(k);
        std::string broken;
        if (faults.Injected().empty()) {
          broken = DiffersFromTheReference(reference, outcome);
        } else {
          ++count.faulted_runs;
          count.failed_calls += static_cast<int64_t>(faults.Injected().size());
          broken = test::BrokenPromises(reference, outcome,
                                        LeewayFor(faults.Injected()[0], mode, reference));
        }
        if (!broken.empty()) {
          ADD_FAILURE() << where << " ("
                        << (faults.Injected().empty() ? std::string("no fault reached")
                                                      : faults.Injected()[0].name)
                        << "), exit " << outcome.code << ":\n"
                        << broken << "console:\n"
                        << outcome.console;
          if (++failures == 5) return count;
        }
        if (faults.Injected().empty()) break;
        if (k == 100000) {
          ADD_FAILURE() << where << ": the calls of the kind never end";
          break;
        }
      }
    }
  }
  return count;
}

void Report(const std::string& what, const SweepCount& count) {
  ::testing::Test::RecordProperty("runs", std::to_string(count.runs));
  ::testing::Test::RecordProperty("faults_injected", std::to_string(count.failed_calls));
  std::cout << "fault sweep " << what << ": " << count.runs << " runs, "
            << count.faulted_runs << " with a fault, " << count.failed_calls
            << " failed calls\n";
}

// --- On the in-memory platform -------------------------------------------

struct MemoryBench {
  const test::StartingDirectory& start;
  std::unique_ptr<platform::MemoryPlatform> memory;

  void Lay() { memory = test::LayOut(start); }
  platform::Platform& Target() { return *memory; }
  std::vector<std::string> Arguments() const { return test::kSweepArguments; }
  void Prepare(FaultPlatform&) {}
  std::vector<std::string> OpenFiles(const FaultPlatform& faults) const {
    std::vector<std::string> open = faults.OpenFiles();
    if (memory->OpenFileCount() != static_cast<int>(open.size())) {
      open.push_back("a file opened below the decorator");
    }
    return open;
  }
  std::string Console() const { return memory->Console(); }
  Snapshot Inside() const { return test::Inside(*memory); }
  Snapshot Outside() const { return test::Outside(*memory); }
};

class FaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweep, EveryFailedCallKeepsThePromise) {
  const test::StartingDirectory& start = test::StartingDirectories()[GetParam()];
  const Reference reference = test::MemoryReference(start);
  MemoryBench bench{start, nullptr};
  Report(start.name, Sweep(bench, reference, start.name));
}

INSTANTIATE_TEST_SUITE_P(InMemory, FaultSweep,
                         ::testing::Range<size_t>(0, test::StartingDirectories().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return test::StartingDirectories()[info.param].name;
                         });

// The reference runs themselves, so that a sweep never checks against a
// run that went wrong already.
TEST(FaultSweepReference, RunsEndAsTheStartingDirectoriesSay) {
  for (const test::StartingDirectory& start : test::StartingDirectories()) {
    SCOPED_TRACE(start.name);
    const Reference reference = test::MemoryReference(start);
    const bool blocked = start.name == "ReadOnlyBakFullChain";
    EXPECT_EQ(reference.code, blocked ? kExitNotReplaced : kExitDone);
    EXPECT_EQ(reference.NewDatabase().size(), 4 * 138u);
    for (const auto& [name, sheet] : test::CurrentSheets()) {
      EXPECT_EQ(reference.after.at(name), sheet) << name;
    }
    EXPECT_EQ(reference.after.count("00103.SAT"), reference.before.count("00103.SAT"));
  }
}

// --- On the real file system ---------------------------------------------
#ifndef _WIN32

// The console and clock of a run on the real file system, kept apart from
// the test's own.
class RealSurroundings final : public platform::ForwardingPlatform {
 public:
  explicit RealSurroundings(platform::Platform& target) : ForwardingPlatform(target) {}
  bool OutputIsDevice() override { return false; }
  void WriteOutput(std::string_view text) override { console.append(text); }
  void FlushOutput() override {}
  platform::LocalDate Today() override { return test::kSweepToday; }

  std::string console;
};

time_t Seconds(uint16_t date, uint16_t time) {
  const platform::FileDate fields = platform::UnpackDateTime({date, time});
  struct tm t = {};
  t.tm_year = fields.year - 1900;
  t.tm_mon = fields.month - 1;
  t.tm_mday = fields.day;
  t.tm_hour = fields.hour;
  t.tm_min = fields.minute;
  t.tm_sec = fields.second;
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
  Report("on the real file system, " + start.name, Sweep(bench, reference, start.name));
  bench.surroundings.reset();
  bench.posix.reset();
}

INSTANTIATE_TEST_SUITE_P(OnTheRealFileSystem, RealFaultSweep,
                         ::testing::Range<size_t>(0, RealStarts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return RealStarts()[info.param].name;
                         });
#endif  // _WIN32

}  // namespace
}  // namespace orbcull::driver
