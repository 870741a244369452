// The steps of an import, in the order RunImport takes them: the inputs
// opened and their formats found, the directory locked and the database
// read into the table of catalog numbers, each input's sets checked,
// mapped and merged, and the new database written and swapped in. What
// the run holds open lives in one RunState, so that every way out closes
// it and leaves no new database behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/rotation.h"
#include "elements/catalog_table.h"
#include "elements/element_set.h"
#include "elements/import_run.h"
#include "platform/platform.h"
#include "satdb/record.h"

namespace orbcull::elements {

// One file named on the command line, or standard input.
struct ImportInput {
  std::string argument;                // as typed, the name it is opened by
  std::string shown;                   // in messages
  std::optional<platform::File> file;  // none for standard input
  std::string prefix;                  // the first bytes, read to find the format
  bool ended_in_prefix = false;
  Format format = Format::kUnknown;
  bool readable = true;  // false for a format this build does not read
  std::string failure;   // why a read failed, as the system said
};

struct Counts {
  uint64_t read = 0;
  uint64_t added = 0;  // newer, and so added once the new database is in place
  uint64_t not_newer = 0;
  uint64_t rejected = 0;
};

// The report of one input, given when the run knows whether its sets went in.
struct InputReport {
  std::string shown;
  Format format = Format::kUnknown;
  Counts counts;
};

struct RunState {
  explicit RunState(platform::Platform& run_platform) : platform(run_platform) {}
  platform::Platform& platform;
  bool dry_run = false;
  std::string path;       // the database directory as typed
  std::string directory;  // the same as the platform names files in it
  std::string old_name;   // SATEL.DAT, in full and as messages show it
  std::string old_shown;
  std::string new_name;  // SATEL.$$$
  std::string new_shown;
  std::vector<ImportInput> inputs;
  std::optional<platform::File> old_database;
  int64_t records_before = 0;
  std::optional<platform::File> new_database;
  bool new_database_failed = false;
  std::string new_database_failure;  // why, as the system said
  std::vector<InputReport> reports;  // of the inputs read to their end

  void CloseInputs();
  void DropNewDatabase();
  void CloseAll();
};

void Say(platform::Platform& platform, std::string_view text);
std::string Number(uint64_t n);

// Ends the run with `code`: everything closed, the inputs read so far
// reported as not written, the message and what it leaves said.
int Stop(RunState& state, int code, const std::string& message);

// Each step gives the run's exit code where the run ends in it, nothing
// where the run goes on.
using StepEnd = std::optional<int>;

// Every input opened and its format found, before the directory is
// touched.
StepEnd OpenInputs(RunState& state, SetReader read_sets);

// The directory locked, and the database (when there is one) opened and
// read into `table`.
StepEnd ReadCatalogTable(RunState& state, CatalogTable& table);

// The sets of one input read, checked against `first_too_late`, merged
// into `table`, and the newer ones written to the new database; the input
// is then closed and its report kept.
StepEnd ImportInputSets(RunState& state, ImportInput& input, SetReader read_sets,
                        CatalogTable& table, int32_t first_too_late, Counts& total);

// The new database made at the first set added (so that an import that
// adds nothing writes nothing), then each added record written to it. A
// failure is kept in the state; the run stops once the sets are read.
void WriteAddedRecord(RunState& state, const satdb::SatelliteRecord& record);

// The new database made whole and durable and swapped in with the
// rotation.
StepEnd WriteAndSwap(RunState& state, backup::Rotation& rotation);

}  // namespace orbcull::elements
