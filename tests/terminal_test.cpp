// End-to-end tests of the tool on a terminal: the break key during a long
// run and at the pause prompt, the line the shell's prompt then starts on,
// the terminal's settings once the tool has ended, function keys read whole,
// and the key taken from redirected input while the prompt shows on the
// terminal: POSIX only, left out of the tests of the Windows tool. Each
// test runs the built binary on a fresh pseudo terminal; every wait is
// bounded, and a tool still running when a test gives up is killed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

// --- Expected console text ---------------------------------------------------

// The first line of stage 2's heading, and of the usage text.
const std::string kStage2Start = kStage2Heading.substr(0, kStage2Heading.find("...") + 3);
const std::string kUsageStart = kUsage.substr(0, kUsage.find("\r\n") + 2);

// What a terminal shows of a run without arguments: cleared screen, banner,
// prompt, the prompt wiped once the key came, and the usage text.
std::string UsageRunOnTerminal() {
  return kClearSequence + kBanner + kPrompt + Erasure() + kUsage;
}

// What the break key leaves behind the tool's last output on a terminal, so
// that the shell's prompt starts on a line of its own.
const std::string kBreakLineEnd = "\r\n";

// The bytes a terminal with output processing `t` passes on for `bytes`:
// with ONLCR, every LF goes out as CR LF.
std::string AsTerminalSends(const std::string& bytes, const struct termios& t) {
  if ((t.c_oflag & OPOST) == 0 || (t.c_oflag & ONLCR) == 0) return bytes;
  std::string sent;
  for (const char c : bytes) {
    if (c == '\n') sent += '\r';
    sent += c;
  }
  return sent;
}

// Shown literally in failure messages: control bytes as \xNN.
std::string Visible(const std::string& bytes) {
  std::ostringstream out;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out << c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    }
  }
  return out.str();
}

// --- Terminal settings ---------------------------------------------------------

bool SameSettings(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

std::string Describe(const struct termios& t) {
  std::ostringstream out;
  out << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag "
      << t.c_cflag << " lflag " << t.c_lflag << std::dec << " VINTR "
      << static_cast<int>(t.c_cc[VINTR]) << " VMIN " << static_cast<int>(t.c_cc[VMIN])
      << " VTIME " << static_cast<int>(t.c_cc[VTIME]) << " cc";
  for (size_t i = 0; i < NCCS; ++i) out << ' ' << static_cast<int>(t.c_cc[i]);
  return out.str();
}

testing::AssertionResult SettingsAre(const struct termios& actual,
                                     const struct termios& expected) {
  if (SameSettings(actual, expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal settings\n  are " << Describe(actual)
                                     << "\n  not " << Describe(expected);
}

// Line mode without echo and without output processing: the bytes read from
// the terminal's other side are exactly those the tool wrote.
struct termios LineModeWithoutEcho(struct termios t) {
  t.c_lflag |= static_cast<tcflag_t>(ICANON | ISIG);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return t;
}

// Close to raw: no line editing, no echo, no translation of input or output,
// and a read that gives up after half a second; only the signal characters
// still act.
struct termios RawWithSignals(struct termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                      ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= static_cast<tcflag_t>(ISIG);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

// Line mode with echo and newline translation, and Ctrl-X in place of Ctrl-C
// as the interrupt character.
struct termios EchoWithOwnInterrupt(struct termios t) {
  t.c_lflag |= static_cast<tcflag_t>(ICANON | ISIG | ECHO | ECHOE | ECHOK | ECHOCTL);
  t.c_oflag |= static_cast<tcflag_t>(OPOST | ONLCR);
  t.c_cc[VINTR] = 0x18;
  t.c_cc[VERASE] = 0x08;
  return t;
}

// --- The tool on a pseudo terminal ---------------------------------------------

// Far beyond what any wait here needs; it only keeps a broken tool from
// stopping the test run.
constexpr std::chrono::seconds kWaitLimit{60};

testing::AssertionResult EndedWithCode(const std::optional<int>& status, int code) {
  if (!status) return testing::AssertionFailure() << "the tool did not end";
  if (WIFSIGNALED(*status)) {
    return testing::AssertionFailure()
           << "the tool was killed by signal " << WTERMSIG(*status);
  }
  if (!WIFEXITED(*status)) return testing::AssertionFailure() << "status " << *status;
  if (WEXITSTATUS(*status) != code) {
    return testing::AssertionFailure() << "the tool ended with " << WEXITSTATUS(*status);
  }
  return testing::AssertionSuccess();
}

// A pseudo terminal, and the tool running with it as its controlling
// terminal and standard output. The test keeps the terminal's own side open
// too, so that its settings and any unread input can be looked at after the
// tool has ended.
class TerminalSession {
 public:
  TerminalSession() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      master_ = slave_ = -1;
      return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }

  ~TerminalSession() {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      int status = 0;
      while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool ok() const { return master_ >= 0; }

  struct termios Settings() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    return t;
  }

  // The settings as the terminal took them.
  struct termios Apply(const struct termios& t) {
    tcsetattr(slave_, TCSANOW, &t);
    return Settings();
  }

  // Starts the tool in a new session on the terminal. Standard input is the
  // terminal, or `input` when it is a descriptor.
  bool Start(const std::vector<std::string>& arguments, int input = -1) {
    std::vector<std::string> argv_storage;
    std::vector<char*> argv = OrbcullArgv(arguments, argv_storage);
    deadline_ = std::chrono::steady_clock::now() + kWaitLimit;
    const pid_t child = fork();
    if (child == 0) {
      // The break signal as a shell hands it to a foreground job.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(input >= 0 ? input : slave_, 0);
      dup2(slave_, 1);
      if (input > 1) close(input);
      execv(argv[0], argv.data());
      _exit(122);
    }
    if (child < 0) return false;
    child_ = child;
    return true;
  }

  // Reads the tool's output until `text` has appeared in it; false when the
  // tool ended without it or the wait ran out.
  bool ReadUntil(const std::string& text) {
    for (;;) {
      if (output_.find(text) != std::string::npos) return true;
      if (Late()) return false;
      if (!ReadSome() && CheckEnded()) {
        while (ReadSome()) {
        }
        return output_.find(text) != std::string::npos;
      }
    }
  }

  // Waits, reading output, until the terminal's settings are no longer
  // `before`: the tool has switched the terminal for its key read. False when
  // the tool ended first or the wait ran out.
  bool WaitForSettingsOtherThan(const struct termios& before) {
    for (;;) {
      if (!SameSettings(Settings(), before)) return true;
      if (Late() || (!ReadSome() && CheckEnded())) return false;
    }
  }

  // Sends bytes as typed on the terminal's keyboard.
  bool Type(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return true;
  }

  // The break signal sent to the tool's process group, as a shell would.
  bool SignalGroup(int signal_number) { return kill(-child_, signal_number) == 0; }

  // Reads the tool's output until it has ended; its wait status, or nothing
  // when the wait ran out.
  std::optional<int> WaitForEnd() {
    for (;;) {
      // Everything written before the end is read before the wait stops.
      const bool read = ReadSome();
      if (!read && ended_) return status_;
      if (!CheckEnded() && Late()) return std::nullopt;
    }
  }

  const std::string& output() const { return output_; }

  // Typed bytes nobody has read.
  std::string UnreadInput() {
    const int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    std::string left;
    char buffer[256];
    ssize_t got;
    while ((got = read(slave_, buffer, sizeof buffer)) > 0) {
      left.append(buffer, static_cast<size_t>(got));
    }
    fcntl(slave_, F_SETFL, flags);
    return left;
  }

 private:
  // Waits briefly for output; true when some was read.
  bool ReadSome() {
    struct pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0 || (ready.revents & POLLIN) == 0) return false;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  bool CheckEnded() {
    if (!ended_ && child_ > 0 && waitpid(child_, &status_, WNOHANG) == child_)
      ended_ = true;
    return ended_;
  }

  bool Late() const { return std::chrono::steady_clock::now() > deadline_; }

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  std::string output_;
};

// --- Databases -------------------------------------------------------------------

// `count` records that stage 1 passes over: all from 1993.
std::string StaleDatabase(size_t count) {
  RawRecord record;
  record.name = "OLD";
  record.catalog_number = 4242;
  const std::string one = RecordBytes(record);
  std::string bytes;
  bytes.reserve(one.size() * count);
  for (size_t i = 0; i < count; ++i) bytes += one;
  return bytes;
}

// `count` records, each of its own satellite, that stage 2 lists and copies.
std::string RecentDatabase(int32_t count) {
  std::string bytes;
  for (int32_t i = 1; i <= count; ++i)
    bytes += RecordBytes(DatedRecord("SAT" + std::to_string(10000 + i), 10000 + i, 5));
  return bytes;
}

// The names of the database files (SATEL.*) in a directory.
std::vector<std::string> DatabaseNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& name : ListDirectory(directory)) {
    if (name.rfind("SATEL.", 0) == 0) names.push_back(name);
  }
  return names;
}

// --- The break key during a run ------------------------------------------------

enum class BreakBy { kTypedInterrupt, kSignalToGroup };

struct RunBreakCase {
  std::string label;
  // Stage 1 has only records to pass over; stage 2 has records to list.
  int stage;
  BreakBy by;
};

// Standard output is the terminal, and the test stops reading it once the
// stage's heading has shown: the tool then fills the terminal's buffer with
// progress marks or listing rows and waits to write more, so that the break
// surely comes in the middle of the stage.
TEST(TerminalBreak, DuringRunEndsWith255AndLeavesDatabaseAndTerminalAsTheyWere) {
  const std::vector<RunBreakCase> cases = {
      {"stage 1, interrupt character typed", 1, BreakBy::kTypedInterrupt},
      {"stage 1, break signal to the process group", 1, BreakBy::kSignalToGroup},
      {"stage 2, interrupt character typed", 2, BreakBy::kTypedInterrupt},
  };
  for (const RunBreakCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string database =
        c.stage == 1 ? StaleDatabase(300000) : RecentDatabase(5000);
    WriteFile(dir.File("SATEL.DAT"), database);
    struct stat old_file;
    ASSERT_EQ(stat(dir.File("SATEL.DAT").c_str(), &old_file), 0);

    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    const struct termios before =
        terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({dir.path(), "12"}));
    ASSERT_TRUE(terminal.ReadUntil(c.stage == 1 ? kStage1Heading : kStage2Start))
        << Visible(terminal.output().substr(0, 400));
    if (c.by == BreakBy::kTypedInterrupt) {
      ASSERT_TRUE(terminal.Type(std::string(1, static_cast<char>(before.c_cc[VINTR]))));
    } else {
      ASSERT_TRUE(terminal.SignalGroup(SIGINT));
    }
    const std::optional<int> status = terminal.WaitForEnd();

    EXPECT_TRUE(EndedWithCode(status, 255));
    const std::string& output = terminal.output();
    const std::string start = kClearSequence + std::string(kBanner) + kStage1Heading;
    EXPECT_EQ(output.rfind(start, 0), 0u) << Visible(output.substr(0, 400));
    if (c.stage == 1 && output.size() >= start.size() + kBreakLineEnd.size()) {
      // The progress marks stop wherever the break came, and the line break
      // follows them.
      const std::string marks = output.substr(
          start.size(), output.size() - start.size() - kBreakLineEnd.size());
      EXPECT_EQ(marks.find_first_not_of('.'), std::string::npos)
          << Visible(output.substr(output.size() - std::min<size_t>(output.size(), 80)));
    }
    EXPECT_GE(output.size(), kBreakLineEnd.size());
    EXPECT_EQ(
        output.substr(output.size() - std::min(output.size(), kBreakLineEnd.size())),
        kBreakLineEnd)
        << Visible(output.substr(output.size() - std::min<size_t>(output.size(), 80)));
    EXPECT_EQ(output.find(kUsageStart), std::string::npos);
    EXPECT_EQ(output.find("ERROR"), std::string::npos);
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));

    // The old database is the same file with the same bytes; the new one
    // stays as the break left it, and no backup was made.
    struct stat after;
    ASSERT_EQ(stat(dir.File("SATEL.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, old_file.st_ino);
    EXPECT_TRUE(ReadFile(dir.File("SATEL.DAT")) == database) << "SATEL.DAT changed";
    EXPECT_EQ(DatabaseNames(dir.path()),
              (std::vector<std::string>{"SATEL.$$$", "SATEL.DAT"}));
  }
}

// --- The break key at the prompt ------------------------------------------------

struct PromptBreakCase {
  std::string label;
  struct termios (*mode)(struct termios);
};

// The tool changes the terminal for its key read; the break key must bring
// back exactly the settings it found, whatever they were, and the break is
// the terminal's own interrupt character.
TEST(TerminalBreak, AtPromptRestoresTheModeFoundBefore) {
  const std::vector<PromptBreakCase> cases = {
      {"line mode without echo", LineModeWithoutEcho},
      {"raw with signals, read timeout", RawWithSignals},
      {"echo, newline translation, Ctrl-X interrupts", EchoWithOwnInterrupt},
  };
  for (const PromptBreakCase& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    const struct termios before = terminal.Apply(c.mode(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({}));
    ASSERT_TRUE(terminal.ReadUntil(kPrompt)) << Visible(terminal.output());
    ASSERT_TRUE(terminal.WaitForSettingsOtherThan(before))
        << "the terminal was never switched for the key read";
    ASSERT_TRUE(terminal.Type(std::string(1, static_cast<char>(before.c_cc[VINTR]))));
    const std::optional<int> status = terminal.WaitForEnd();

    EXPECT_TRUE(EndedWithCode(status, 255));
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));
    // The prompt stays: neither the erasure nor the usage text follows it,
    // only the line break that puts the shell's prompt below it.
    EXPECT_EQ(
        Visible(terminal.output()),
        Visible(AsTerminalSends(
            kClearSequence + std::string(kBanner) + kPrompt + kBreakLineEnd, before)));
  }
}

// A signal other than the break key that ends the tool while it waits for
// the key still leaves the terminal as it was, and the tool ends by that
// signal.
TEST(TerminalBreak, OtherEndingSignalsAtPromptRestoreTheTerminal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    const struct termios before =
        terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({}));
    ASSERT_TRUE(terminal.ReadUntil(kPrompt)) << Visible(terminal.output());
    ASSERT_TRUE(terminal.WaitForSettingsOtherThan(before));
    ASSERT_TRUE(terminal.SignalGroup(signal_number));
    const std::optional<int> status = terminal.WaitForEnd();

    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) << *status;
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));
  }
}

// --- The console of a run on a terminal ------------------------------------------

// One typed key ends the pause: the prompt is wiped, the usage text follows,
// and what was typed after the key stays unread.
TEST(TerminalConsole, KeyAtPromptIsReadAloneAndPromptErased) {
  for (const std::string key : {"x", "\x1B[A"}) {
    SCOPED_TRACE(Visible(key));
    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    const struct termios before =
        terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({}));
    ASSERT_TRUE(terminal.ReadUntil(kPrompt)) << Visible(terminal.output());
    ASSERT_TRUE(terminal.Type(key + "y"));
    EXPECT_TRUE(EndedWithCode(terminal.WaitForEnd(), 255));
    EXPECT_EQ(terminal.output(), kClearSequence + kBanner + kPrompt + Erasure() + kUsage);
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));
    EXPECT_EQ(terminal.UnreadInput(), "y");
  }
}

// On a terminal every run begins with the clear sequence, the ones that end
// with a message included.
TEST(TerminalConsole, ScreenIsClearedBeforeBannerOfEveryRun) {
  TempDir dir;
  {
    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({dir.path(), "12x"}));
    EXPECT_TRUE(EndedWithCode(terminal.WaitForEnd(), 3));
    EXPECT_EQ(terminal.output(), kClearSequence + kBanner + Error3("12x"));
  }
  WriteFile(dir.File("SATEL.DAT"), "");
  TerminalSession terminal;
  terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
  ASSERT_TRUE(terminal.Start({dir.path(), "12"}));
  EXPECT_TRUE(EndedWithCode(terminal.WaitForEnd(), 0));
  EXPECT_EQ(terminal.output(),
            kClearSequence + kBanner + kStage1Heading + kStage2Heading + Summary(0));
}

// --- Keys at the prompt ------------------------------------------------------------

struct KeyCase {
  std::string label;
  std::string key;
  // Typed together with the key; must stay unread.
  std::string after;
};

// Every byte of one key is taken, and nothing typed after it. The screen
// holds the banner and the prompt while the tool waits.
TEST(TerminalKeys, FunctionKeyIsReadWholeAndNothingAfterIt) {
  const std::vector<KeyCase> cases = {
      {"F5", "\x1B[15~", "y"},
      {"Shift-F5", "\x1B[15;2~", "y"},
      {"Ctrl-Up", "\x1B[1;5A", "y"},
      {"F1 of the Linux console", "\x1B[[A", "y"},
      {"F1 as SS3", "\x1BOP", "y"},
      {"two-code key opened by NUL", std::string("\0;", 2), "y"},
      {"ESC alone", "\x1B", ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalSession terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo terminal";
    const struct termios before =
        terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    ASSERT_TRUE(terminal.Start({}));
    ASSERT_TRUE(terminal.ReadUntil(kPrompt)) << Visible(terminal.output());
    ASSERT_TRUE(terminal.WaitForSettingsOtherThan(before));
    EXPECT_EQ(terminal.output(), kClearSequence + kBanner + kPrompt);
    ASSERT_TRUE(terminal.Type(c.key + c.after));
    const std::optional<int> status = terminal.WaitForEnd();

    EXPECT_TRUE(EndedWithCode(status, 255));
    EXPECT_EQ(Visible(terminal.output()), Visible(UsageRunOnTerminal()));
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));
    EXPECT_EQ(Visible(terminal.UnreadInput()), Visible(c.after));
  }
}

// --- Redirected input ----------------------------------------------------------------

struct RedirectedCase {
  std::string label;
  std::string input;
  // Bytes of the input the key takes.
  off_t taken;
};

// Standard output is the terminal and standard input a file: the prompt
// shows, the key comes from the file without a wait, and only the key's
// bytes are taken from it, so that what follows is left for whoever reads
// the file next. The terminal's settings are not touched.
TEST(TerminalRedirectedInput, KeyComesFromFileWhilePromptShowsOnTerminal) {
  const std::vector<RedirectedCase> cases = {
      {"one byte", "x", 1},
      {"one key of three bytes", "xyz", 1},
      {"end of input", "", 0},
      {"two-code key opened by NUL", std::string("\0;z", 3), 2},
      {"escape sequence", "\x1B[15~z", 5},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir.File("keys"), c.input);
    const int keys = open(dir.File("keys").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(keys, 0);
    TerminalSession terminal;
    if (!terminal.ok()) {
      close(keys);
      GTEST_SKIP() << "no pseudo terminal";
    }
    const struct termios before =
        terminal.Apply(LineModeWithoutEcho(terminal.Settings()));
    const bool started = terminal.Start({}, keys);
    const std::optional<int> status =
        started ? terminal.WaitForEnd() : std::optional<int>();
    // The tool's standard input shares this descriptor's position.
    const off_t position = lseek(keys, 0, SEEK_CUR);
    close(keys);

    ASSERT_TRUE(started);
    EXPECT_TRUE(EndedWithCode(status, 255));
    EXPECT_EQ(Visible(terminal.output()), Visible(UsageRunOnTerminal()));
    EXPECT_EQ(position, c.taken);
    EXPECT_TRUE(SettingsAre(terminal.Settings(), before));
  }
}

}  // namespace
}  // namespace orbcull::e2e
