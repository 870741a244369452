/*
 * Runs the tool, the import and helper programs as child processes and hands back their output and
 * exit codes. StartOrbcull prepares the descriptors and arguments and forks; StartInChild applies
 * the options in the child and executes the program; WaitForOrbcull collects the output and the
 * status, and RunOrbcull does both in one call. A StartedRun owns its process and descriptors, so
 * a run dropped halfway is killed and reaped. Background does the same for a helper that the test
 * talks to over pipes while it runs. Pipes and capture files are marked close-on-exec, because a
 * stray copy of a writing end in another child would keep a reader from seeing the end.
 */
#include "support/runner.h"

#include "support/trace.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace orbcull::test {

namespace {

#ifdef ORBCULL_LAUNCHER
// Every wine process of the tests runs in the tests' own prefix, silent,
// with nothing to fetch, and with UTF-8 arguments and names.
const bool kWineEnvironment = [] {
  // Set in the test process itself, so that every child inherits it; the 1 replaces a value that
  // is already there.
  setenv("WINEPREFIX", ORBCULL_WINE_PREFIX, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();
#endif

// The result points into `storage`, which must outlive it and stay unchanged. With a launcher,
// argv[0] is the launcher and the program comes second.
std::vector<char*> Argv(const char* program, const std::vector<std::string>& arguments,
                        std::vector<std::string>& storage) {
  storage.clear();
#ifdef ORBCULL_LAUNCHER
  storage.emplace_back(ORBCULL_LAUNCHER);
#endif
  storage.emplace_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken once all strings are in: a growing vector moves its strings, and a short
  // one carries its characters with it.
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The tool as another user starts it when the tests run as root: a copy in
// a temporary directory of this test process that every user may enter,
// made at the first need and removed with the process. Empty, with `error`
// set, when the copy cannot be made.
const std::string& ToolForAnotherUser(std::string& error) {
  // Forked children leave through exec or _exit, which run no destructors of statics, so a child
  // cannot delete the directory under the parent.
  static std::unique_ptr<TempDir> home;
  static std::string tool;
  // Success alone is remembered; after a failure the next call tries again with a new directory.
  if (!tool.empty()) return tool;
  try {
    home = std::make_unique<TempDir>();
  } catch (const std::exception& e) {
    error = e.what();
    return tool;
  }
  const std::string copy = home->File("orbcull");
  std::error_code failed;
  std::filesystem::copy_file(ORBCULL_BINARY, copy, failed);
  if (failed) {
    error = "no copy of the tool in " + home->path() + ": " + failed.message();
  } else if (chmod(home->path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
    error = "the copy of the tool cannot be opened to other users: " +
            std::string(std::strerror(errno));
  } else {
    tool = copy;
  }
  return tool;
}

// Decides whether the copy is started in place of the built binary. Without root the process
// cannot change its user, and the option has no effect.
bool RunsAsAnotherUser(const RunOptions& options) {
  return options.user && geteuid() == 0 && !ToolIsWindows();
}

}  // namespace

// Tries it out in a forked child, because a process that has given up root cannot take it back.
// The child ends with 0 when the copy can be executed, 1 when it cannot and 2 when the change of
// user was refused. An empty answer means no obstacle, and also stands where no copy is used.
std::string WhyToolCannotRunAs(unsigned user) {
  if (geteuid() != 0 || ToolIsWindows()) return "";
  std::string error;
  const std::string& tool = ToolForAnotherUser(error);
  if (tool.empty()) return error;
  const pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (child == 0) {
    // The user goes last: once root is given up, the calls for the groups would be refused.
    // access() judges by the real user, which setuid called by root changes as well.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(access(tool.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    return "the system does not let the tests become user " + std::to_string(user);
  }
  return "user " + std::to_string(user) + " cannot reach the copy of the tool " + tool +
         " (is the temporary directory closed to it?)";
}

std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage) {
  return Argv(ORBCULL_BINARY, arguments, storage);
}

std::vector<char*> ImportArgv(const std::vector<std::string>& arguments,
                              std::vector<std::string>& storage) {
  return Argv(ORBCULL_IMPORT_BINARY, arguments, storage);
}

#ifdef ORBCULL_LAUNCHER
bool ToolIsWindows() {
  return kWineEnvironment;
}

std::vector<char*> WindowsHelperArgv(const std::vector<std::string>& arguments,
                                     std::vector<std::string>& storage) {
  return Argv(ORBCULL_WINDOWS_HELPER, arguments, storage);
}
#else
bool ToolIsWindows() {
  return false;
}

// Without a launcher the result lacks even the closing null, so it must not be handed to
// Background, which reads argv[0]. Ask ToolIsWindows first.
std::vector<char*> WindowsHelperArgv(const std::vector<std::string>&,
                                     std::vector<std::string>& storage) {
  storage.clear();
  return {};
}
#endif

StartGate::StartGate() {
  int ends[2];
  // No byte is ever written to this pipe. A waiting run blocks in read until the last writing end
  // is closed, so one Open releases all runs at once.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_end_ = ends[0];
  write_end_ = ends[1];
}

StartGate::~StartGate() {
  // Opened first, so that a run still waiting is let go rather than left blocked.
  Open();
  close(read_end_);
}

void StartGate::Open() {
  if (write_end_ >= 0) close(write_end_);
  // Makes a second Open, such as the destructor's, do nothing instead of closing a number that may
  // by then belong to another descriptor.
  write_end_ = -1;
}

namespace {

// Sets up standard input and output as the options say and starts the
// tool; only returns (with exit code 118 to 126) when that failed.
[[noreturn]] void StartInChild(std::vector<char*>& argv, const RunOptions& options,
                               int captured, int closed_pipe, int errors) {
  // The child inherited the writing end too and must close its copy, or its own read would never
  // see the end.
  if (options.start_gate != nullptr) {
    if (options.start_gate->opening_end() >= 0) close(options.start_gate->opening_end());
    char byte;
    ssize_t got;
    while ((got = read(options.start_gate->waiting_end(), &byte, 1)) != 0) {
      if (got < 0 && errno != EINTR) _exit(126);
    }
  }
  // Opened before the change of directory and of user: a relative path counts from the tests'
  // directory, and the tests' own rights apply. The same holds for stdout_path below.
  const int in = open(options.stdin_path.c_str(), O_RDONLY);
  if (in < 0) _exit(120);
  // The copy made by dup2 does not carry close-on-exec, so standard input survives the exec.
  dup2(in, 0);
  close(in);
  // The first option that is set wins: closed output, then the broken pipe, then a path, then the
  // capture. In the first three cases the captured output stays empty.
  if (options.close_stdout) {
    close(1);
  } else if (options.stdout_to_closed_pipe) {
    // An ignored SIGPIPE would stay ignored across exec, and the tool would see a write error
    // instead of the signal.
    signal(SIGPIPE, SIG_DFL);
    dup2(closed_pipe, 1);
  } else if (!options.stdout_path.empty()) {
    // Without O_CREAT, so the target must exist already.
    const int redirected = open(options.stdout_path.c_str(), O_WRONLY);
    if (redirected < 0) _exit(123);
    dup2(redirected, 1);
    close(redirected);
  } else {
    dup2(captured, 1);
  }
  close(captured);
  if (closed_pipe >= 0) close(closed_pipe);
  // When no capture is given, the tool writes its errors to the tests' own standard error.
  if (errors >= 0) {
    dup2(errors, 2);
    close(errors);
  }
  for (const auto& [key, value] : options.environment)
    setenv(key.c_str(), value.c_str(), 1);
  if (!options.working_directory.empty() &&
      chdir(options.working_directory.c_str()) != 0) {
    _exit(121);
  }
  // A write past this limit raises SIGXFSZ, or fails with EFBIG where that signal is ignored.
  if (options.file_size_limit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                 static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  if (options.address_space_limit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                                 static_cast<rlim_t>(options.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(119);
  }
  // Root is given up after the files are open and the directory is entered, so the other user
  // needs no access to the paths leading there. The order of the calls matters as in
  // WhyToolCannotRunAs.
  if (options.user && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 ||
        setuid(*options.user) != 0) {
      _exit(125);
    }
  }
  if (options.kill_at_change > 0 || options.at_change) {
    // The leak check of a sanitized build traces the process itself, which
    // a traced process cannot allow.
    const char* asan = getenv("ASAN_OPTIONS");
    // Appended to the present value, which may come from options.environment above, so that other
    // sanitizer options stay in force.
    setenv("ASAN_OPTIONS",
           (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
    if (!BeTraced()) _exit(kTracingRefused);
  }
  // Started this late, the guard does not count the time spent at the start gate. When it runs
  // out, SIGALRM ends the tool unless handled, which ExitCode reports as 128 + 14 = 142.
  if (options.guard_seconds > 0) alarm(options.guard_seconds);  // survives execv
  execv(argv[0], argv.data());
  _exit(122);
}

// Follows the shell's convention for a process ended by a signal: SIGKILL, number 9, gives 137. A
// program that itself exits with 137 looks the same.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

StartedRun::~StartedRun() {
  // A process already reaped must not be signalled, since its number may have been given to
  // another one.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_ >= 0) close(output_);
  if (errors_ >= 0) close(errors_);
}

// The source is left with -1 for the process and both descriptors, so its destructor neither kills
// nor closes what has moved.
StartedRun::StartedRun(StartedRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      output_is_pipe_(other.output_is_pipe_),
      kill_at_change_(other.kill_at_change_),
      at_change_(std::move(other.at_change_)),
      ended_(other.ended_),
      status_(other.status_) {}

StartedRun& StartedRun::operator=(StartedRun&& other) noexcept {
  if (this != &other) {
    // Takes over the run held so far; at the end of this block its destructor kills that process
    // if it is still running and closes its descriptors.
    StartedRun gone(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::exchange(other.output_, -1);
    errors_ = std::exchange(other.errors_, -1);
    output_is_pipe_ = other.output_is_pipe_;
    kill_at_change_ = other.kill_at_change_;
    at_change_ = std::move(other.at_change_);
    ended_ = other.ended_;
    status_ = other.status_;
  }
  return *this;
}

StartedRun StartOrbcull(const std::vector<std::string>& arguments,
                        const RunOptions& options) {
  // WaitForOrbcull reads a pipe to its end before it begins to trace, and a traced process needs
  // its tracer to go on, so the two would wait for each other forever.
  if (options.output_to_pipe && (options.kill_at_change > 0 || options.at_change)) {
    throw std::invalid_argument("a traced run's output cannot be a pipe");
  }
  StartedRun run;
  run.kill_at_change_ = options.kill_at_change;
  // A held run is traced to its end, never killed by a count.
  if (options.at_change && run.kill_at_change_ == 0) run.kill_at_change_ = kCountChanges;
  run.at_change_ = options.at_change;
  // Descriptors are closed at the tool's exec, so that overlapping runs
  // never hold each other's output.
  int captured = -1;
  if (options.output_to_pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
#ifdef F_SETPIPE_SZ
    // As small as the system allows (a page), whatever its default.
    fcntl(ends[1], F_SETPIPE_SZ, 0);
#endif
    run.output_ = ends[0];
    run.output_is_pipe_ = true;
    captured = ends[1];
  } else {
    std::string out_name =
        (std::filesystem::temp_directory_path() / "orbcull-out-XXXXXX").string();
    // A file takes any amount of output with nobody reading. Unlinked at once, it lives on until
    // its last descriptor is closed.
    captured = mkostemp(out_name.data(), O_CLOEXEC);
    if (captured < 0) throw std::runtime_error("mkstemp failed: " + out_name);
    unlink(out_name.c_str());
    // The duplicate shares the file position with the tool, so WaitForOrbcull must seek back
    // before reading. dup drops close-on-exec, which is therefore set anew.
    run.output_ = dup(captured);
    fcntl(run.output_, F_SETFD, FD_CLOEXEC);
  }

  // The writing end of a pipe nobody reads.
  int closed_pipe = -1;
  if (options.stdout_to_closed_pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      close(captured);
      throw std::runtime_error("pipe failed");
    }
    // Closed before the fork, so that no process holds a reading end and the tool's first write
    // already fails.
    close(ends[0]);
    closed_pipe = ends[1];
  }

  // The import's standard error, captured as its output is.
  int errors = -1;
  if (options.tool == Tool::kImport) {
    std::string errors_name =
        (std::filesystem::temp_directory_path() / "orbcull-err-XXXXXX").string();
    errors = mkostemp(errors_name.data(), O_CLOEXEC);
    if (errors < 0) throw std::runtime_error("mkstemp failed: " + errors_name);
    unlink(errors_name.c_str());
    run.errors_ = dup(errors);
    fcntl(run.errors_, F_SETFD, FD_CLOEXEC);
  }

  std::vector<std::string> argv_storage;
  std::vector<char*> argv = options.tool == Tool::kImport
                                ? ImportArgv(arguments, argv_storage)
                                : OrbcullArgv(arguments, argv_storage);
  if (options.tool == Tool::kOrbcull && RunsAsAnotherUser(options)) {
    std::string error;
    // Index 0 is the program here, since RunsAsAnotherUser is false under a launcher. The
    // assignment may move the string's characters, hence the new argv[0] below.
    argv_storage[0] = ToolForAnotherUser(error);
    if (argv_storage[0].empty()) {
      close(captured);
      if (closed_pipe >= 0) close(closed_pipe);
      if (errors >= 0) close(errors);
      throw std::runtime_error(error);
    }
    argv[0] = argv_storage[0].data();
  }

  const pid_t child = fork();
  if (child == 0) StartInChild(argv, options, captured, closed_pipe, errors);
  // The parent must drop its writing end, or reading the output pipe would never come to an end.
  close(captured);
  if (errors >= 0) close(errors);
  if (closed_pipe >= 0) close(closed_pipe);
  if (child < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  run.pid_ = child;
  return run;
}

// Asks without blocking. The system hands out an exit status once, so it is stored for
// WaitForOrbcull, which then skips its own wait. A traced run answers false until it has been
// waited for, because a wait here could take a stop that the tracer has to see.
bool HasEnded(StartedRun& run) {
  if (run.ended_) return true;
  if (run.pid_ <= 0 || run.kill_at_change_ > 0) return false;
  int status = 0;
  if (waitpid(run.pid_, &status, WNOHANG) != run.pid_) return false;
  run.ended_ = true;
  run.status_ = status;
  return true;
}

void SignalRun(StartedRun& run, int signal_number) {
  // A process that has exited but is not yet reaped keeps its number, so the signal cannot reach a
  // stranger.
  if (run.pid_ <= 0 || run.ended_) throw std::runtime_error("no run to signal");
  kill(run.pid_, signal_number);
}

RunResult WaitForOrbcull(StartedRun& run) {
  RunResult result;
  if (run.pid_ <= 0) throw std::runtime_error("no run to wait for");
  const auto read_output = [&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(run.output_, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  };
  // A pipe is read before the end is taken, so that the tool can finish
  // writing.
  if (run.output_is_pipe_) read_output();
  if (!run.ended_) {
    run.status_ = run.kill_at_change_ > 0 ? TraceToTheEnd(run.pid_, run.kill_at_change_,
                                                          result.changes, &run.at_change_)
                                          : WaitStatus(run.pid_);
    run.ended_ = true;
  }
  result.exit_code = ExitCode(run.status_);
  // A file is complete only after the tool has ended, and the shared position then stands wherever
  // the tool left it.
  if (!run.output_is_pipe_) {
    lseek(run.output_, 0, SEEK_SET);
    read_output();
  }
  if (run.errors_ >= 0) {
    lseek(run.errors_, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(run.errors_, buffer, sizeof buffer)) > 0 ||
           (n < 0 && errno == EINTR)) {
      if (n > 0) result.errors.append(buffer, static_cast<size_t>(n));
    }
  }
  return result;
}

// Tail("abcdef", 4) gives "...cdef": the dots come on top of the `bytes` kept.
std::string Tail(const std::string& output, size_t bytes) {
  if (output.size() <= bytes) return output;
  return "..." + output.substr(output.size() - bytes);
}

RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  StartedRun run = StartOrbcull(arguments, options);
  RunResult result = WaitForOrbcull(run);
  // Wine, very rarely, ends with 1 before the tool has started: the tool
  // itself never ends without writing its banner first, and it writes to
  // standard output whatever happens, so this can only be wine's failure
  // and the run is made again, once.
  if (ToolIsWindows() && result.exit_code == 1 && result.output.empty() &&
      result.errors.empty() && !options.close_stdout && !options.stdout_to_closed_pipe &&
      options.stdout_path.empty() && options.kill_at_change == 0 && !options.at_change) {
    std::fprintf(stderr, "wine did not start the tool; starting it again\n");
    StartedRun again = StartOrbcull(arguments, options);
    result = WaitForOrbcull(again);
  }
  return result;
}

RunResult RunImport(const std::vector<std::string>& arguments, RunOptions options) {
  options.tool = Tool::kImport;
  return RunOrbcull(arguments, options);
}

// With a stdout_path nothing writes to the output pipe once the program runs, so ReadLine meets
// its end and returns an empty string.
Background::Background(std::vector<char*> argv, const std::string& stdout_path) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    if (stdout_path.empty()) {
      dup2(output[1], 1);
    } else {
      const int redirected =
          open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (redirected < 0) _exit(123);
      dup2(redirected, 1);
    }
    execv(argv[0], argv.data());
    _exit(122);
  }
  // The child's ends are closed here, so that ReadLine can see the end of the output when the
  // program exits.
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  output_ = output[0];
  if (child < 0) {
    // A constructor that throws gets no destructor call, so both ends are closed by hand.
    close(input_);
    close(output_);
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  pid_ = child;
}

Background::~Background() {
  // The end of its input tells a program that reads it to finish; one still running after 10
  // seconds is killed by Wait. The output pipe stays open until then, so that a last write does
  // not hit a broken pipe.
  CloseInput();
  Wait(10);
  if (output_ >= 0) close(output_);
}

// Bytes past the line wait in pending_ for the next call: after "a\r\nb" has arrived it returns
// "a" and keeps "b". An empty string stands for an empty line, a timeout, an error or the end of
// output alike, and an unfinished last line is not returned.
std::string Background::ReadLine(unsigned seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Worked out anew each round, so that several short reads share one deadline. Less than a
    // millisecond counts as none, which also keeps a negative timeout, meaning no limit, away from
    // poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return std::string();
    struct pollfd ready = {output_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::string();
    char buffer[512];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string();
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

void Background::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void Background::Signal(int signal_number) {
  // Wait sets pid_ to -1 after reaping, so a late signal goes nowhere.
  if (pid_ > 0) kill(pid_, signal_number);
}

// Polls every 20 milliseconds, as waitpid has no timeout. At the deadline it kills the process,
// which normally gives 137; with 0 seconds that follows the first look. Later calls return the
// stored status.
int Background::Wait(unsigned seconds) {
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // There is nothing to reap, so the status known so far is returned.
    if (done < 0 && errno != EINTR) return status_;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  status_ = ExitCode(status);
  return status_;
}

}  // namespace orbcull::test
