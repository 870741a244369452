#include "support/runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orbcull::test {

std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage) {
  storage.assign(1, ORBCULL_BINARY);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

namespace {

// Sets up standard input and output as the options say and starts the
// tool; only returns (with exit code 120 to 125) when that failed.
[[noreturn]] void StartInChild(std::vector<char*>& argv, const RunOptions& options,
                               int captured, int closed_pipe) {
  const int in = open(options.stdin_path.c_str(), O_RDONLY);
  if (in < 0) _exit(120);
  dup2(in, 0);
  close(in);
  if (options.close_stdout) {
    close(1);
  } else if (options.stdout_to_closed_pipe) {
    signal(SIGPIPE, SIG_DFL);
    dup2(closed_pipe, 1);
  } else if (!options.stdout_path.empty()) {
    const int redirected = open(options.stdout_path.c_str(), O_WRONLY);
    if (redirected < 0) _exit(123);
    dup2(redirected, 1);
    close(redirected);
  } else {
    dup2(captured, 1);
  }
  close(captured);
  if (closed_pipe >= 0) close(closed_pipe);
  for (const auto& [key, value] : options.environment)
    setenv(key.c_str(), value.c_str(), 1);
  if (!options.working_directory.empty() &&
      chdir(options.working_directory.c_str()) != 0) {
    _exit(121);
  }
  if (options.file_size_limit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                 static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  if (options.user && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 ||
        setuid(*options.user) != 0) {
      _exit(125);
    }
  }
  if (options.guard_seconds > 0) alarm(options.guard_seconds);  // survives execv
  execv(argv[0], argv.data());
  _exit(122);
}

}  // namespace

RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  std::string out_name =
      (std::filesystem::temp_directory_path() / "orbcull-out-XXXXXX").string();
  const int out = mkstemp(out_name.data());
  if (out < 0) throw std::runtime_error("mkstemp failed: " + out_name);
  unlink(out_name.c_str());

  // The writing end of a pipe nobody reads.
  int closed_pipe = -1;
  if (options.stdout_to_closed_pipe) {
    int ends[2];
    if (pipe(ends) != 0) {
      close(out);
      throw std::runtime_error("pipe failed");
    }
    close(ends[0]);
    closed_pipe = ends[1];
  }

  std::vector<std::string> argv_storage;
  std::vector<char*> argv = OrbcullArgv(arguments, argv_storage);

  const pid_t child = fork();
  if (child == 0) StartInChild(argv, options, out, closed_pipe);
  if (closed_pipe >= 0) close(closed_pipe);
  if (child < 0) {
    close(out);
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      close(out);
      throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
  }
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(out, 0, SEEK_SET);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(out, buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out);
  return result;
}

}  // namespace orbcull::test
