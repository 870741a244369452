// The console, the keyboard, the break key and the clock of the POSIX
// platform.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix_platform.h"

namespace orbcull::platform {

namespace {

// How long the rest of an escape sequence may take to arrive after ESC.
constexpr int kEscapeWaitMilliseconds = 50;
// No function or cursor key sends more than this after its introducer.
constexpr int kMaxSequenceBytes = 16;

// Writes to a descriptor of the console; errors are dropped, as there is
// nowhere to report them.
void WriteConsole(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd wait = {fd, POLLOUT, 0};
        if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return;
    }
    if (written == 0) return;
    data += written;
    count -= static_cast<size_t>(written);
  }
}

void WriteStandardOutput(std::string_view text) {
  WriteConsole(STDOUT_FILENO, text.data(), text.size());
}

// --- Terminal state shared with the break handler ----------------------

// The settings ReadKey found on the terminal, and whether they are
// currently replaced; the break handler puts them back.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_changed = 0;

void RestoreTerminal() {
  if (g_terminal_changed != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_changed = 0;
  }
}

// Whether standard output is a terminal, decided once when the break
// handler is installed, so that the handler itself need not ask.
volatile sig_atomic_t g_output_is_terminal = 0;

void OnBreak(int) {
  // tcsetattr, write and _exit are async-signal-safe.
  if (g_terminal_changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  // The shell's prompt then starts on a line of its own: the break may come
  // in the middle of a line, and at the pause nothing echoes the key.
  if (g_output_is_terminal != 0) {
    static constexpr char kLineBreak[] = {'\r', '\n'};
    const ssize_t written = write(STDOUT_FILENO, kLineBreak, sizeof kLineBreak);
    static_cast<void>(written);
  }
  _exit(255);
}

// Any other signal that ends the process still leaves the terminal as it
// was, then ends it as the signal would have.
void OnEndingSignal(int signal_number) {
  if (g_terminal_changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// --- Interrupts of an import ------------------------------------------------

// The file an interrupt removes: set while the run's new database exists
// and has not been swapped in. The handler reads them only once the flag
// says they are whole.
volatile sig_atomic_t g_removal_set = 0;
int g_removal_directory = AT_FDCWD;
char g_removal_name[4096];

void OnInterrupt(int signal_number) {
  // unlinkat and _exit are async-signal-safe.
  if (g_removal_set != 0) unlinkat(g_removal_directory, g_removal_name, 0);
  _exit(128 + signal_number);
}

// --- Keyboard -----------------------------------------------------------

// One byte from standard input: 1 when read, 0 at its end or on an error.
int ReadInputByte(uint8_t& byte) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return 1;
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      struct pollfd wait = {STDIN_FILENO, POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return 0;
  }
}

// True when standard input has a byte (or its end) within `milliseconds`.
bool InputArrives(int milliseconds) {
  for (;;) {
    struct pollfd wait = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&wait, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool NextSequenceByte(uint8_t& byte) {
  return InputArrives(kEscapeWaitMilliseconds) && ReadInputByte(byte) == 1;
}

// Consumes the rest of a control sequence after ESC and its introducer
// ('[' or 'O'): parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
// then one final byte 0x40-0x7E. The Linux console sends F1-F5 as
// ESC [ [ and one letter.
void SkipSequence(uint8_t introducer) {
  uint8_t byte = 0;
  for (int i = 0; i < kMaxSequenceBytes; ++i) {
    if (!NextSequenceByte(byte)) return;
    if (i == 0 && introducer == '[' && byte == '[') {
      NextSequenceByte(byte);
      return;
    }
    if (byte < 0x20 || byte > 0x3F) return;
  }
}

KeyPress ReadKeyBytes() {
  KeyPress key;
  uint8_t byte = 0;
  if (ReadInputByte(byte) == 0) return key;
  constexpr uint8_t kEscape = 0x1B;
  if (byte != kEscape) return KeyPress{KeyPress::Kind::kCharacter, byte};
  uint8_t next = 0;
  if (!NextSequenceByte(next)) return KeyPress{KeyPress::Kind::kCharacter, kEscape};
  // An escape sequence, or ESC and one key (Alt with that key): one key.
  if (next == '[' || next == 'O') SkipSequence(next);
  return KeyPress{KeyPress::Kind::kExtended, 0};
}

}  // namespace

// --- Process set-up -------------------------------------------------------

void PrepareStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) continue;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // A reader that went away (orbcull ... | head) must not stop a run between
  // the writing of the new database and its swap; a file-size limit makes
  // the write fail, and the run reports it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void InstallBreakHandler() {
  g_output_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous;
    // A signal the caller chose to ignore stays ignored, as a shell does for
    // a job it starts in the background.
    if (sigaction(ending, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    action.sa_handler = ending == SIGINT ? OnBreak : OnEndingSignal;
    sigaction(ending, &action, nullptr);
  }
}

void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One interrupt at a time: a second one waits for the first to end.
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, ending);
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous;
    if (sigaction(ending, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(ending, &action, nullptr);
  }
}

void SetInterruptRemoval(int directory, std::string_view name) {
  g_removal_set = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g_removal_directory >= 0) close(g_removal_directory);
  g_removal_directory = AT_FDCWD;
  if (name.empty() || name.size() >= sizeof g_removal_name) {
    if (directory >= 0) close(directory);
    return;
  }
  std::memcpy(g_removal_name, name.data(), name.size());
  g_removal_name[name.size()] = '\0';
  g_removal_directory = directory;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_removal_set = 1;
}

void PosixPlatform::RemoveOnInterrupt(std::string_view name) {
  if (name.empty()) {
    SetInterruptRemoval(AT_FDCWD, {});
    return;
  }
  const Located at = Locate(name);
  // The handler needs a descriptor of its own: the one Locate found may
  // close with it.
  const int directory =
      at.directory == AT_FDCWD ? AT_FDCWD : fcntl(at.directory, F_DUPFD_CLOEXEC, 0);
  if (at.directory != AT_FDCWD && directory < 0) return;
  SetInterruptRemoval(directory, at.name);
}

// --- Console ----------------------------------------------------------------

void PosixPlatform::WriteOutput(std::string_view text) {
  if (output_kind_ == StandardOutput::kTerminal) {
    WriteStandardOutput(text);
    return;
  }
  output_buffer_.Append(text, WriteStandardOutput);
}

void PosixPlatform::FlushOutput() {
  output_buffer_.Flush(WriteStandardOutput);
}

KeyPress PosixPlatform::ReadKey() {
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return ReadKeyBytes();
  // Saved before they are changed, so that the break handler always finds
  // settings worth restoring.
  g_saved_terminal = settings;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_changed = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Ctrl-C still raises the break signal: ISIG stays as it was.
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  const KeyPress key = ReadKeyBytes();
  RestoreTerminal();
  return key;
}

// --- Standard input and error -------------------------------------------------

int64_t PosixPlatform::ReadInput(void* buffer, size_t count) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, count);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      struct pollfd wait = {STDIN_FILENO, POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

void PosixPlatform::WriteError(std::string_view text) {
  WriteConsole(STDERR_FILENO, text.data(), text.size());
}

// --- Clock --------------------------------------------------------------------

LocalDate PosixPlatform::Today() {
  const time_t now = time(nullptr);
  struct tm local;
  LocalDate today;
  if (localtime_r(&now, &local) == nullptr) return today;
  today.year = local.tm_year + 1900;
  today.month = local.tm_mon + 1;
  today.day = local.tm_mday;
  return today;
}

}  // namespace orbcull::platform
