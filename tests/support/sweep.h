// The starting directories of the cull's fault and power-cut sweeps on the
// in-memory platform, and the runs of the cull on them: one database with
// every kind of record (recent, culled, a duplicate, SUN and a trailing
// fragment), beside sheets, backup chains and leftover links.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "support/promise.h"
#include "support/sweep_machine.h"

namespace orbcull::test {

// The database of every starting directory, and the records it keeps.
std::string SweepDatabase();
// The sheets a run writes for the database, each with its stamp.
const Snapshot& CurrentSheets();

struct StartingDirectory {
  std::string name;  // letters and digits, for the test's name
  // Lays out the directory db (SATEL.DAT is there already) and what lies
  // outside it.
  std::function<void(platform::MemoryPlatform&)> lay;
  // Where the file system keeps no second names, every run's fault plan
  // says so (Prepare).
  bool links = true;
};
const std::vector<StartingDirectory>& StartingDirectories();

// A machine with the starting directory laid out and durable, ready for a
// run: today and the date of written files set.
std::unique_ptr<platform::MemoryPlatform> LayOut(const StartingDirectory& start);

// Makes a run's fault plan answer as the starting directory's file system:
// links unsupported where it keeps none.
void Prepare(const StartingDirectory& start, platform::FaultPlatform& faults);
// One whole run on a machine laid out from the starting directory, through
// a fault plan that Prepare set up and that fails nothing.
int RunOn(const StartingDirectory& start, platform::MemoryPlatform& machine);

// One whole run with the element sheets kept, as the tool makes it.
int RunWithSheets(platform::Platform& platform,
                  const std::vector<std::string>& arguments = kSweepArguments);

// The starting directory and what a fault-free run made of it.
Reference MemoryReference(const StartingDirectory& start);

}  // namespace orbcull::test
