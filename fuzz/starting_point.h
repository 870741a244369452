// A fuzz input made concrete: the arguments, the date and the platform's
// abilities of one run, and the database directory as it stands before it,
// name by name, with the files behind the names, so that links show. The
// same form describes the directory that the run must leave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "run_input.h"
#include "support/promise.h"

namespace orbcull::fuzz {

// The database directory is db, the one of the test support's snapshots
// of the in-memory platform; the tool shows it as db\.
inline constexpr std::string_view kDatabaseDirectory = "db";

struct StoredFile {
  enum class Kind { kRegular, kFifo, kDirectory };
  Kind kind = Kind::kRegular;
  std::string bytes;
  platform::PackedDateTime time;
  bool read_only = false;
};

// The names of the directory and the files they stand for; two names of one
// file share its number.
struct DirectoryState {
  std::map<std::string, size_t> names;
  std::vector<StoredFile> files;

  const StoredFile* Find(const std::string& name) const;
  StoredFile* Find(const std::string& name);
  bool IsRegular(const std::string& name) const;
  // Gives `name` a new file of its own.
  StoredFile& Make(const std::string& name, StoredFile file);
  int LinkCount(const std::string& name) const;
};

struct StartingPoint {
  std::vector<std::string> arguments;  // the directory and the month count, as typed
  int32_t months = 12;
  platform::LocalDate today;
  platform::PackedDateTime now;  // the time that written files get
  bool output_is_device = false;
  bool links_supported = true;
  bool locks_supported = true;
  bool lock_held_elsewhere = false;
  DirectoryState directory;
};

StartingPoint Resolve(const RunInput& input);

// Puts the starting point into a fresh memory platform.
void Materialize(const StartingPoint& start, platform::MemoryPlatform& fs);
// Makes the run's fault plan answer as the starting point's file system:
// links unsupported where it keeps none.
void Prepare(const StartingPoint& start, platform::FaultPlatform& faults);

// The directory as the test support's snapshots show one: each name with
// its bytes, date and time and the number of names of its file.
test::Snapshot Snapshot(const DirectoryState& directory);

// The sheet name of a catalog number: every digit, at least five, and ".SAT".
std::string SheetFileName(int32_t catalog_number);

}  // namespace orbcull::fuzz
