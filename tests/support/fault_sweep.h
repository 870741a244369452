// The fault sweep: whole runs with one planned fault each, for every kind
// of file operation, every way of failing (the call fails, moves half its
// bytes, or starts a run of failures of its kind) and k = 1, 2, ... until a
// run reaches no fault and must then be the fault-free run itself. Every
// run keeps the promise of support/promise.h and changes nothing beyond the
// failed call's own business. The sweeps over the in-memory platform and
// over the real file system each have their test file; this is what they
// share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/operation.h"
#include "support/promise.h"
#include "support/sweep.h"
#include "support/sweep_machine.h"

namespace orbcull::test {

// What the first failed call may change, and the exit code it must give:
// each call is the business of the file it concerns.
Leeway LeewayFor(const platform::InjectedFault& fault, platform::FaultMode mode,
                 const Reference& reference);
// Where a run reached no fault it is the fault-free run, to the byte: what
// differs, or nothing.
std::string DiffersFromTheReference(const Reference& reference, const Outcome& outcome);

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
  for (const platform::FaultMode mode : kModes) {
    for (const platform::Operation op : platform::kOperations) {
      if (mode == platform::FaultMode::kShortTransfer && !platform::MovesBytes(op))
        continue;
      for (int64_t k = 1;; ++k) {
        bench.Lay();
        platform::FaultPlatform faults(bench.Target(), platform::FaultPlan{op, k, mode});
        bench.Prepare(faults);
        Outcome outcome;
        outcome.code = RunWithSheets(faults, bench.Arguments());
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
          broken = BrokenPromises(reference, outcome,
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

// Records the counts of a sweep and prints them.
void ReportSweep(const std::string& what, const SweepCount& count);

}  // namespace orbcull::test
