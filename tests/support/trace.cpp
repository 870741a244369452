/*
 * Runs a child under ptrace and reports each file-changing system call before it is made. The
 * child calls BeTraced ahead of its exec, which installs a seccomp filter that stops it at the
 * listed calls; the parent calls TraceToTheEnd, which names each stop with Change and appends it
 * to the list of changes. There it can kill the child, or describe the call to a hold and let it
 * go on, fail or end the run by the answer. Paths are read from /proc while the child stands
 * still, so they show the state just before the call.
 */
#include "support/trace.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef RENAME_NOREPLACE
// Stands in where the headers lack the name; the value is the kernel's own.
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
    SYS_write,    SYS_pwrite64,  SYS_writev,   SYS_pwritev,   SYS_ftruncate,
    SYS_fsync,    SYS_fdatasync, SYS_syncfs,   SYS_sync,      SYS_utimensat,
    SYS_fchmod,   SYS_fchmodat,  SYS_unlinkat, SYS_renameat2, SYS_linkat,
};

// What the call does when it can change a file or a name, in the words of
// RunResult::changes, else null.
const char* Change(long number, const uint64_t* args) {
  // An open with neither flag changes nothing by itself; writes made through its descriptor are
  // reported on their own.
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
      // Descriptor 1 is standard output; standard error counts as "write" like a file.
      return args[0] == 1 ? "output" : "write";
#ifdef SYS_truncate
    case SYS_truncate:
#endif
    case SYS_ftruncate:
      return "truncate";
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
    case SYS_sync:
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
      // Without the flag an existing target is overwritten, as the plain rename calls below do.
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
    // A stop that ends here is neither counted nor shown, so a number added to kChangingCalls
    // needs a case above. It needs one in CallName too, and in CallPaths unless its first argument
    // is a descriptor.
    default:
      return nullptr;
  }
}

// The system call's name, for a hold that tells calls of one change apart.
const char* CallName(long number) {
  switch (number) {
    case SYS_openat:
      return "openat";
#ifdef SYS_open
    case SYS_open:
      return "open";
#endif
#ifdef SYS_creat
    case SYS_creat:
      return "creat";
#endif
#ifdef SYS_truncate
    case SYS_truncate:
      return "truncate";
#endif
#ifdef SYS_unlink
    case SYS_unlink:
      return "unlink";
#endif
#ifdef SYS_rename
    case SYS_rename:
      return "rename";
#endif
#ifdef SYS_renameat
    case SYS_renameat:
      return "renameat";
#endif
#ifdef SYS_link
    case SYS_link:
      return "link";
#endif
    case SYS_write:
      return "write";
    case SYS_pwrite64:
      return "pwrite64";
    case SYS_writev:
      return "writev";
    case SYS_pwritev:
      return "pwritev";
    case SYS_ftruncate:
      return "ftruncate";
    case SYS_fsync:
      return "fsync";
    case SYS_fdatasync:
      return "fdatasync";
    case SYS_syncfs:
      return "syncfs";
    case SYS_sync:
      return "sync";
    case SYS_utimensat:
      return "utimensat";
    case SYS_fchmod:
      return "fchmod";
    case SYS_fchmodat:
      return "fchmodat";
    case SYS_unlinkat:
      return "unlinkat";
    case SYS_renameat2:
      return "renameat2";
    case SYS_linkat:
      return "linkat";
    default:
      return "";
  }
}

// Where a link of /proc points: a descriptor's file, the working directory.
std::string ProcLink(pid_t child, const std::string& entry) {
  const std::string link = "/proc/" + std::to_string(child) + "/" + entry;
  std::string target(16384, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  // readlink adds no terminating zero, so its count sets the length; a failure gives an empty
  // path.
  target.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return target;
}

std::string DescriptorPath(pid_t child, uint64_t fd) {
  // The register is 64 bits wide but a descriptor is an int. Cutting it down makes AT_FDCWD, -100,
  // compare equal whether the upper half arrived as ones or as zeros.
  const int descriptor = static_cast<int>(fd);
  return descriptor == AT_FDCWD ? ProcLink(child, "cwd")
                                : ProcLink(child, "fd/" + std::to_string(descriptor));
}

// A text the child holds at `address`, up to its terminating zero.
std::string ChildString(int memory, uint64_t address) {
  std::string text;
  char chunk[256];
  while (text.size() < 65536) {
    const ssize_t got =
        pread(memory, chunk, sizeof chunk, static_cast<off_t>(address + text.size()));
    // A read that fails, for instance at an unmapped page, ends the text with what has been
    // gathered so far.
    if (got <= 0) break;
    const void* end = std::memchr(chunk, '\0', static_cast<size_t>(got));
    if (end != nullptr) {
      text.append(chunk, static_cast<size_t>(static_cast<const char*>(end) - chunk));
      return text;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

// The full host path of a name given relative to a directory descriptor.
std::string JoinedPath(pid_t child, int memory, uint64_t directory, uint64_t address) {
  // A null name means the descriptor itself, as when utimensat stamps an open file; an empty name
  // is treated alike.
  if (address == 0) return DescriptorPath(child, directory);
  const std::string name = ChildString(memory, address);
  if (name.empty()) return DescriptorPath(child, directory);
  if (name[0] == '/') return name;
  return DescriptorPath(child, directory) + "/" + name;
}

// The files and names a call works on; see TracedCall::paths.
std::vector<std::string> CallPaths(pid_t child, long number, const uint64_t* args) {
  const std::string memory_name = "/proc/" + std::to_string(child) + "/mem";
  const int memory = open(memory_name.c_str(), O_RDONLY | O_CLOEXEC);
  // Calls without a directory argument resolve names against the working directory, so they are
  // given the value that DescriptorPath recognises.
  const uint64_t cwd = static_cast<uint64_t>(static_cast<int64_t>(AT_FDCWD));
  std::vector<std::string> paths;
  switch (number) {
    case SYS_openat:
    case SYS_utimensat:
    case SYS_fchmodat:
    case SYS_unlinkat:
      paths.push_back(JoinedPath(child, memory, args[0], args[1]));
      break;
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_truncate
    case SYS_truncate:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
      paths.push_back(JoinedPath(child, memory, cwd, args[0]));
      break;
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
      // The old name goes first and the new one second, an order that holds rely on to tell source
      // from target.
      paths.push_back(JoinedPath(child, memory, cwd, args[0]));
      paths.push_back(JoinedPath(child, memory, cwd, args[1]));
      break;
#ifdef SYS_renameat
    case SYS_renameat:
#endif
    case SYS_renameat2:
    case SYS_linkat:
      paths.push_back(JoinedPath(child, memory, args[0], args[1]));
      paths.push_back(JoinedPath(child, memory, args[2], args[3]));
      break;
    case SYS_sync:
      break;
    default:  // a call on a descriptor
      paths.push_back(DescriptorPath(child, args[0]));
      break;
  }
  if (memory >= 0) close(memory);
  return paths;
}

// Makes the call the child is held at fail with `error` without being
// made: a call skipped at its seccomp stop returns what the return
// register holds.
bool FailCall(pid_t child, int error) {
#if defined(__x86_64__)
  struct user_regs_struct registers;
  if (ptrace(PTRACE_GETREGS, child, nullptr, &registers) != 0) return false;
  // Number -1 matches no system call, so the kernel skips it and leaves rax alone. With ENOSPC,
  // 28, rax becomes -28, which the C library turns into a result of -1 and errno 28.
  registers.orig_rax = static_cast<unsigned long long>(-1LL);
  registers.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
  return ptrace(PTRACE_SETREGS, child, nullptr, &registers) == 0;
#else
  (void)child;
  (void)error;
  return false;
#endif
}

int KillAndReap(pid_t child) {
  kill(child, SIGKILL);
  int status;
  // A stop that was already pending may be reported before the death, so waiting goes on until the
  // child has really ended.
  do {
    status = WaitStatus(child);
  } while (WIFSTOPPED(status));
  return status;
}

}  // namespace

bool CanFailCalls() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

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
  // With 23 listed calls the program has 29 instructions: the tests of the loop stand at 4 to 26,
  // the allow at 27 and the trace at 28. Jumps count from the following instruction, so the test
  // at 4 + i skips 23 - i to reach 28. A number other than openat skips two instructions to the
  // first test.
  size_t n = 0;
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2);
  // The arguments start at byte 16 and take 8 bytes each, so the flags are at 32, or at 36 where
  // the high half comes first.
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
  // The kernel lets an unprivileged process install a filter only after it has given up new
  // privileges. The filter survives the exec. Until the parent has set its options at the exec
  // stop, a listed call fails with ENOSYS, so the child must make none in between.
  return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 &&
         prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

int TraceToTheEnd(pid_t child, uint64_t kill_at, std::vector<std::string>& changes,
                  const CallHold* hold) {
  // A traced child stops once its exec is done.
  int status = WaitStatus(child);
  // The child ended before its exec, so there is nothing to trace and its status is the result.
  if (!WIFSTOPPED(status)) return status;
  // TRACESECCOMP turns the filter's trace answers into stops. TRACEEXEC marks a further exec as an
  // event; otherwise it would look like a SIGTRAP and be passed on to the tool. EXITKILL ends the
  // child if the tracer goes away.
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int pass_on = 0;
  for (;;) {
    ptrace(PTRACE_CONT, child, nullptr, pass_on);
    // Cleared each round so that a signal is delivered once and not again at the next stop.
    pass_on = 0;
    status = WaitStatus(child);
    if (!WIFSTOPPED(status)) return status;
    // The event sits above the low 16 bits: a seccomp stop reads 0x7057F, which gives 7, while a
    // plain signal gives 0.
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
    const long number = static_cast<long>(call.seccomp.nr);
    const uint64_t* args = call.seccomp.args;
    const char* change = Change(number, args);
    if (change == nullptr) continue;
    changes.emplace_back(change);
    // Counting starts at 1, so a kill_at of 0 never matches. The fatal call is listed but not
    // made, and the hold is not asked about it.
    if (changes.size() == kill_at) return KillAndReap(child);
    if (hold != nullptr && *hold) {
      TracedCall held;
      held.index = changes.size();
      held.change = change;
      held.call = CallName(number);
      held.paths = CallPaths(child, number, args);
      const CallAnswer answer = (*hold)(held);
      if (answer.kind == CallAnswer::Kind::kKill) return KillAndReap(child);
      if (answer.kind == CallAnswer::Kind::kFail && !FailCall(child, answer.error)) {
        // Ends the child first, so that the exception does not leave it stopped and unreaped.
        KillAndReap(child);
        throw std::runtime_error("the tracer could not make a call fail");
      }
    }
  }
}

}  // namespace orbcull::test
