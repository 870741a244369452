// The runner's own parts for a traced run: the child asks to be traced,
// and the test follows the calls that can change a file, killing the tool
// at one of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

// Lets the traced child run to its end, listing in `changes` what each of
// its calls that can change a file or a name does, and kills it by SIGKILL
// as it enters the kill_at-th (from 1), before that call is made; the
// child's final status.
int TraceToTheEnd(pid_t child, uint64_t kill_at, std::vector<std::string>& changes);

}  // namespace orbcull::test
