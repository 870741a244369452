#include "support/trace.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orbcull::test {

namespace {

// The system calls that can change a file or a name; the filter stops the
// tool at these only.
constexpr long kChangingCalls[] = {
    SYS_openat,
#ifdef SYS_open
    SYS_open,
#endif
#ifdef SYS_creat
    SYS_creat,
#endif
#ifdef SYS_truncate
    SYS_truncate,
#endif
#ifdef SYS_unlink
    SYS_unlink,
#endif
#ifdef SYS_rename
    SYS_rename,
#endif
#ifdef SYS_renameat
    SYS_renameat,
#endif
#ifdef SYS_link
    SYS_link,
#endif
    SYS_write,    SYS_pwrite64,  SYS_writev,    SYS_pwritev, SYS_ftruncate,
    SYS_fsync,    SYS_fdatasync, SYS_utimensat, SYS_fchmod,  SYS_fchmodat,
    SYS_unlinkat, SYS_renameat2, SYS_linkat,    SYS_syncfs,
};

// What the call does when it can change a file or a name, in the words of
// RunResult::changes, else null.
const char* Change(long number, const uint64_t* args) {
  const auto creates = [](uint64_t flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; };
  switch (number) {
    case SYS_openat:
      return creates(args[2]) ? "create" : nullptr;
#ifdef SYS_open
    case SYS_open:
      return creates(args[1]) ? "create" : nullptr;
#endif
#ifdef SYS_creat
    case SYS_creat:
      return "create";
#endif
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
      return args[0] == 1 ? "output" : "write";
#ifdef SYS_truncate
    case SYS_truncate:
#endif
    case SYS_ftruncate:
      return "truncate";
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
      return "sync";
    case SYS_utimensat:
      return "stamp";
    case SYS_fchmod:
    case SYS_fchmodat:
      return "mode";
#ifdef SYS_unlink
    case SYS_unlink:
#endif
    case SYS_unlinkat:
      return "delete";
    case SYS_renameat2:
      return (args[4] & RENAME_NOREPLACE) != 0 ? "rename" : "replace";
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_renameat
    case SYS_renameat:
#endif
      return "replace";
#ifdef SYS_link
    case SYS_link:
#endif
    case SYS_linkat:
      return "link";
    default:
      return nullptr;
  }
}

}  // namespace

int WaitStatus(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
  }
  return status;
}

bool BeTraced() {
  constexpr size_t kCalls = sizeof kChangingCalls / sizeof kChangingCalls[0];
  // The low half of openat's flags.
  constexpr uint32_t kOpenatFlags = offsetof(struct seccomp_data, args) + 2 * 8 +
                                    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  // An openat that neither creates nor truncates goes on at once; every
  // listed call jumps to the trace at the end.
  struct sock_filter program[kCalls + 6];
  size_t n = 0;
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2);
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOpenatFlags);
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | O_TRUNC,
                          static_cast<uint8_t>(kCalls + 1), static_cast<uint8_t>(kCalls));
  for (size_t i = 0; i < kCalls; ++i) {
    program[n++] =
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(kChangingCalls[i]),
                 static_cast<uint8_t>(kCalls - i), 0);
  }
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  const struct sock_fprog filter = {static_cast<unsigned short>(n), program};
  return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 &&
         prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

int TraceToTheEnd(pid_t child, uint64_t kill_at, std::vector<std::string>& changes) {
  // A traced child stops once its exec is done.
  int status = WaitStatus(child);
  if (!WIFSTOPPED(status)) return status;
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int pass_on = 0;
  for (;;) {
    ptrace(PTRACE_CONT, child, nullptr, pass_on);
    pass_on = 0;
    status = WaitStatus(child);
    if (!WIFSTOPPED(status)) return status;
    const int event = status >> 16;
    if (event == 0) {
      pass_on = WSTOPSIG(status);  // a signal for the tool
      continue;
    }
    if (event != PTRACE_EVENT_SECCOMP) continue;  // a further exec
    struct __ptrace_syscall_info call;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0 ||
        call.op != PTRACE_SYSCALL_INFO_SECCOMP) {
      continue;
    }
    const char* change = Change(static_cast<long>(call.seccomp.nr), call.seccomp.args);
    if (change == nullptr) continue;
    changes.emplace_back(change);
    if (changes.size() == kill_at) {
      kill(child, SIGKILL);
      do {
        status = WaitStatus(child);
      } while (WIFSTOPPED(status));
      return status;
    }
  }
}

}  // namespace orbcull::test
