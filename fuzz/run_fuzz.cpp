// The fuzz target: one whole run of the tool on the in-memory platform per
// input, from a starting point made of the input's bytes (SATEL.DAT, the
// files beside it, the date, the month count), checked against the plain
// model of what the run must do. Any difference, like any crash, leak or
// undefined behaviour the sanitizers see, ends the process with a report.
//
//   make fuzz FUZZ_SECONDS=600 FUZZ_JOBS=4     fuzz from fuzz/corpus
//   build/fuzz/fuzz/orbcull_fuzz FILE...       run single inputs again
//   ORBCULL_FUZZ_SHOW=1 build/fuzz/fuzz/orbcull_fuzz FILE   show a run
//
// An input that found a fault is kept in fuzz/corpus as regression-<fault>,
// so that make check runs it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "record_model.h"
#include "run_input.h"
#include "run_model.h"
#include "satdb/record.h"
#include "starting_point.h"
#include "support/promise.h"
#include "support/sweep.h"

namespace orbcull::fuzz {
namespace {

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '\\') {
      out.push_back(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    }
  }
  return out;
}

// Every backup slot holds what it held before, or is empty as before.
bool BackupsAsTheyWere(const DirectoryState& before, const test::Snapshot& after) {
  const test::Snapshot was = Snapshot(before);
  for (int slot = 0; slot < test::kBackupSlots; ++slot) {
    const std::string name = test::BackupName(slot);
    const auto a = was.find(name);
    const auto b = after.find(name);
    if ((a == was.end()) != (b == after.end())) return false;
    if (a != was.end() && a->second.bytes != b->second.bytes) return false;
  }
  return true;
}

void Describe(const char* title, const test::Snapshot& directory) {
  std::fprintf(stderr, "%s\n%s", title, test::Describe(directory).c_str());
}

void Report(const std::string& what, const StartingPoint& start, const Outcome& expected,
            int exit_code, const std::string& console, const test::Snapshot& after) {
  std::fprintf(stderr, "\n=== %s\n", what.c_str());
  std::fprintf(stderr,
               "arguments: \"%s\" \"%s\"; today %d-%02d-%02d; device %d, links %d, "
               "locks %d, lock held elsewhere %d\n",
               start.arguments[0].c_str(), start.arguments[1].c_str(), start.today.year,
               start.today.month, start.today.day, start.output_is_device,
               start.links_supported, start.locks_supported, start.lock_held_elsewhere);
  Describe("directory before:", Snapshot(start.directory));
  std::fprintf(stderr, "exit code %d, expected %d\n", exit_code, expected.exit_code);
  std::fprintf(stderr, "console:\n  %s\nexpected console:\n  %s\n",
               Printable(console).c_str(), Printable(expected.console).c_str());
  Describe("directory after:", after);
  Describe("expected directory:", Snapshot(expected.directory));
}

// The normalisation of the tool's own reader and writer must give the
// model's image of every retained record.
bool SameAsToolNormalisation(const std::string& new_database) {
  for (size_t at = 0; at + kStoredRecordSize <= new_database.size();
       at += kStoredRecordSize) {
    const std::string image = new_database.substr(at, kStoredRecordSize);
    satdb::SatelliteRecord record;
    satdb::DecodeRecord(reinterpret_cast<const uint8_t*>(image.data()), record);
    const auto again = satdb::EncodeRecord(record);
    if (std::string(again.begin(), again.end()) != image) return false;
  }
  return true;
}

void RunOne(const uint8_t* data, size_t size) {
  const StartingPoint start = Resolve(DecodeInput(data, size));
  platform::MemoryPlatform fs;
  Materialize(start, fs);
  platform::FaultPlatform faults(fs);
  Prepare(start, faults);
  const int exit_code = driver::RunTool(faults, start.arguments);
  const int open_files = fs.OpenFileCount();
  const test::Snapshot after = test::Inside(fs);
  const Outcome expected = ExpectedOutcome(start);
  const auto fail = [&](const std::string& what) {
    Report("The run differs from the model: " + what, start, expected, exit_code,
           fs.Console(), after);
    std::abort();
  };
  // ORBCULL_FUZZ_SHOW=1 shows every run, to look at what an input does.
  static const bool show = std::getenv("ORBCULL_FUZZ_SHOW") != nullptr;
  if (show) Report("A run", start, expected, exit_code, fs.Console(), after);
  if (open_files != 0) fail(std::to_string(open_files) + " files left open");
  if (exit_code != expected.exit_code) fail("exit code");
  // Only a file system without locks lets a run go on unlocked.
  if (exit_code != 1 && exit_code != 2 && start.locks_supported && !fs.LockTaken()) {
    fail("ran without the lock");
  }
  if (fs.Console() != expected.console) fail("console text");
  if (after != Snapshot(expected.directory)) fail("directory");
  if (!SameAsToolNormalisation(expected.new_database)) fail("normalisation");
  // The promise in short, apart from the model of the rotation: the new
  // database in place and the old one as SATEL.B00, or the old one kept.
  const StoredFile* old_database = start.directory.Find("SATEL.DAT");
  if (exit_code == 0) {
    if (after.at("SATEL.DAT").bytes != expected.new_database) fail("new database");
    if (after.at("SATEL.B00").bytes != old_database->bytes) fail("SATEL.B00");
  } else if (exit_code >= 3 && !BackupsAsTheyWere(start.directory, after)) {
    fail("a backup moved in a run that failed");
  } else if (old_database != nullptr &&
             (after.count("SATEL.DAT") == 0 ||
              after.at("SATEL.DAT").bytes != old_database->bytes ||
              after.at("SATEL.DAT").date != old_database->time.date ||
              after.at("SATEL.DAT").time != old_database->time.time)) {
    fail("old database changed");
  }
}

}  // namespace
}  // namespace orbcull::fuzz

// A run frees what it allocated long before the next few runs are over, so
// a quarantine smaller than the default still catches every use after free
// within a run, and the fuzzer stops paying for fresh pages.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orbcull::fuzz::RunOne(data, size);
  return 0;
}
