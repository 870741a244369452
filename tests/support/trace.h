// The runner's own parts for a traced run: the child asks to be traced,
// and the test follows the calls that can change a file, killing the tool
// at one of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbcull::test {

// Waits for the child's next change of state, through signals that
// interrupt the wait; its status. Throws when the wait fails.
int WaitStatus(pid_t child);

// In the child, before it starts the tool: asks its parent to trace it,
// stopping only at the calls that can change a file or a name. False when
// the system refuses.
bool BeTraced();

// A call of a traced run that can change a file or a name, as the tool
// enters it (the call not made yet).
struct TracedCall {
  uint64_t index = 0;  // from 1, in the order of RunResult::changes
  std::string change;  // as RunResult::changes names it
  std::string call;    // the system call: "fsync", "syncfs", "renameat2", ...
  // The files and names it works on, as full host paths: the file of a
  // descriptor as the system names it ("/tmp/x/db/SATEL.$$$"), a name
  // relative to a directory descriptor joined to that directory's path;
  // for a rename or a link the old name first.
  std::vector<std::string> paths;
};

// What the traced run does with the call it is held at.
struct CallAnswer {
  enum class Kind { kGoOn, kFail, kKill };
  Kind kind = Kind::kGoOn;
  int error = 0;  // kFail: the call is not made and fails with this errno
};
inline CallAnswer GoOn() {
  return {};
}
inline CallAnswer FailWith(int error) {
  return {CallAnswer::Kind::kFail, error};
}
inline CallAnswer KillThere() {
  return {CallAnswer::Kind::kKill, 0};
}

// Called with each call that can change a file or a name while the tool is
// held at its entry: the test may change the world around it before it
// answers.
using CallHold = std::function<CallAnswer(const TracedCall&)>;

// True when the tracer can make a call fail in place of the system (the
// processors whose registers it knows).
bool CanFailCalls();

// Lets the traced child run to its end, listing in `changes` what each of
// its calls that can change a file or a name does, and kills it by SIGKILL
// as it enters the kill_at-th (from 1), before that call is made. Where
// `hold` is given, each such call is first shown to it, and the tool does
// as it answers. The child's final status.
int TraceToTheEnd(pid_t child, uint64_t kill_at, std::vector<std::string>& changes,
                  const CallHold* hold = nullptr);

}  // namespace orbcull::test
