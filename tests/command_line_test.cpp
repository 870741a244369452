// End-to-end tests of the command line: the banner, the usage text, the
// month count, the numbered errors, the database directory as the messages
// show it, and the console on a file, on the null device and on a terminal.
// Each test runs the built binary in a fresh temporary directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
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

// --- Expected console text ------------------------------------------------

const std::string kTitleLine = "KVX Satellite Database Scanner/Verifier v1.00\r\n";

// The whole output of a run whose old database retains nothing.
const std::string kEmptyRun = kBanner + kStage1Heading + kStage2Heading + Summary(0);

// Every control character is part of a CR LF pair.
void ExpectOnlyCrLfControls(const std::string& output) {
  for (size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<uint8_t>(output[i]);
    if (byte == '\r') {
      EXPECT_TRUE(i + 1 < output.size() && output[i + 1] == '\n') << "lone CR at " << i;
    } else if (byte == '\n') {
      EXPECT_TRUE(i > 0 && output[i - 1] == '\r') << "lone LF at " << i;
    } else {
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F)
          << "control byte " << static_cast<int>(byte) << " at " << i;
    }
  }
}

// --- Directory snapshots ----------------------------------------------------

// What a test compares to show that a run changed nothing in a directory.
struct EntryState {
  std::string kind;  // "file", "directory", "fifo" or "other"
  uint32_t mode = 0;
  int64_t modified_ns = 0;
  std::string content;  // regular files only
  bool operator==(const EntryState&) const = default;
};

void PrintTo(const EntryState& state, std::ostream* os) {
  *os << state.kind << " mode " << std::oct << state.mode << std::dec << " mtime "
      << state.modified_ns << " " << state.content.size() << " bytes";
}

using Snapshot = std::map<std::string, EntryState>;

Snapshot TakeSnapshot(const std::string& directory) {
  Snapshot snapshot;
  for (const std::string& name : ListDirectory(directory)) {
    const std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    EntryState state;
    state.kind = S_ISREG(st.st_mode)    ? "file"
                 : S_ISDIR(st.st_mode)  ? "directory"
                 : S_ISFIFO(st.st_mode) ? "fifo"
                                        : "other";
    state.mode = static_cast<uint32_t>(st.st_mode & 07777);
    state.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                        static_cast<int64_t>(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) state.content = ReadFile(path);
    snapshot[name] = state;
  }
  return snapshot;
}

void MakeDirectory(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Runs the tool with standard output on a pipe whose reading end is already
// closed; the exit status, or 128 + signal.
int RunIntoClosedPipe(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.stdout_to_closed_pipe = true;
  return RunOrbcull(arguments, options).exit_code;
}

// --- Banner -------------------------------------------------------------------

TEST(CommandLineBanner, OpensEveryRunAsThreeLinesWithOnlyCrLf) {
  TempDir dir;
  MakeDirectory(dir.File("db"));
  WriteFile(dir.File("db/SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
  MakeDirectory(dir.File("empty"));
  const std::string banner = kTitleLine + "\r\n" + kBannerRule;
  ASSERT_EQ(banner, kBanner);

  const std::vector<std::vector<std::string>> runs = {
      {},                         // usage
      {dir.File("db"), "12x"},    // ERROR 3
      {dir.File("db"), "2"},      // ERROR 4
      {dir.File("empty"), "12"},  // ERROR 1
      {dir.File("db"), "12"},     // a whole run
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments.empty() ? std::string("no arguments") : arguments.back());
    const RunResult result = RunOrbcull(arguments);
    EXPECT_EQ(result.output.substr(0, banner.size()), banner);
    ExpectOnlyCrLfControls(result.output);
  }
}

// --- Usage ----------------------------------------------------------------------

TEST(CommandLineUsage, WrongArgumentCountShowsUsageWithoutPromptAndTouchesNothing) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
  const Snapshot before = TakeSnapshot(dir.path());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {dir.path()},
      {"12"},
      {dir.path(), "12", "extra"},
      {dir.path(), "12", dir.path(), "12"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(std::to_string(arguments.size()) + " arguments");
    const RunResult result = RunOrbcull(arguments);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.output, kBanner + kUsage);
    EXPECT_EQ(TakeSnapshot(dir.path()), before);
  }
}

// With standard output in a file no key is read: standard input here is a
// pipe that never delivers a byte, so a key read would never return.
TEST(CommandLineUsage, NoKeyIsReadWhenOutputIsAFile) {
  TempDir dir;
  const std::string fifo = dir.File("keys");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, so that the tool's end of the pipe never ends.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  RunOptions options;
  options.stdin_path = fifo;
  const RunResult result = RunOrbcull({dir.path()}, options);
  close(writer);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.output, kBanner + kUsage);
}

// The null device is a character device: the tool prompts and reads a key,
// and the end of its input ends the wait at once.
TEST(CommandLineUsage, NullDeviceOutputAndInputEndAtOnce) {
  TempDir dir;
  RunOptions options;
  options.stdout_path = "/dev/null";
  options.stdin_path = "/dev/null";
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{}, {dir.path()}, {dir.path(), "12", "x"}}) {
    SCOPED_TRACE(std::to_string(arguments.size()) + " arguments");
    const RunResult result = RunOrbcull(arguments, options);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

// --- Month count ------------------------------------------------------------------

enum class Outcome { kAccepted, kTooFew, kIllegal };

struct MonthCase {
  std::string argument;
  Outcome outcome;
};

TEST(CommandLineMonthCount, SyntaxAndLimits) {
  const std::vector<MonthCase> cases = {
      // Decimal and hexadecimal forms of 12, signs, leading zeros and blanks.
      {"12", Outcome::kAccepted},
      {"+012", Outcome::kAccepted},
      {"$C", Outcome::kAccepted},
      {"$c", Outcome::kAccepted},
      {"$0000000000C", Outcome::kAccepted},
      {"+$C", Outcome::kAccepted},
      {"  12", Outcome::kAccepted},
      {"  +$c", Outcome::kAccepted},
      {"3", Outcome::kAccepted},
      {"0000000000003", Outcome::kAccepted},
      {"2147483647", Outcome::kAccepted},
      {"$7FFFFFFF", Outcome::kAccepted},
      {"+2147483647", Outcome::kAccepted},
      // Numbers below 3, negative ones by sign or by the top hexadecimal bit.
      {"2", Outcome::kTooFew},
      {"  2", Outcome::kTooFew},
      {"0", Outcome::kTooFew},
      {"-0", Outcome::kTooFew},
      {"-3", Outcome::kTooFew},
      {"-$5", Outcome::kTooFew},
      {"$FFFFFFFF", Outcome::kTooFew},
      {"$0000FFFFFFFF", Outcome::kTooFew},
      {"$80000000", Outcome::kTooFew},
      {"-$FFFFFFFF", Outcome::kTooFew},  // the negation of -1 is 1
      {"-$80000000", Outcome::kTooFew},
      {"-2147483647", Outcome::kTooFew},
      // Too large for 32 bits.
      {"2147483648", Outcome::kIllegal},
      {"-2147483648", Outcome::kIllegal},
      {"99999999999", Outcome::kIllegal},
      {"$100000000", Outcome::kIllegal},
      {"$FFFFFFFFF", Outcome::kIllegal},
      // Not a number at all.
      {"12x", Outcome::kIllegal},
      {"3.0", Outcome::kIllegal},
      {"1e2", Outcome::kIllegal},
      {"0x10", Outcome::kIllegal},
      {"+-3", Outcome::kIllegal},
      {"--3", Outcome::kIllegal},
      {"+", Outcome::kIllegal},
      {"-", Outcome::kIllegal},
      {"$", Outcome::kIllegal},
      {"-$", Outcome::kIllegal},
      {"$G", Outcome::kIllegal},
      {"$-5", Outcome::kIllegal},
      {"", Outcome::kIllegal},
      {"  ", Outcome::kIllegal},
      {"12 ", Outcome::kIllegal},
      {"1 2", Outcome::kIllegal},
      {"+ 12", Outcome::kIllegal},
      {"\t12", Outcome::kIllegal},
  };
  TempDir dir;
  // For accepted counts: a directory without a database, so that the run
  // goes on to ERROR 1.
  MakeDirectory(dir.File("empty"));
  // For rejected counts: a database the run must not touch, and a
  // directory that does not exist at all.
  MakeDirectory(dir.File("db"));
  WriteFile(dir.File("db/SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
  const Snapshot before = TakeSnapshot(dir.File("db"));
  const Snapshot empty_before = TakeSnapshot(dir.File("empty"));

  for (const MonthCase& c : cases) {
    SCOPED_TRACE("months \"" + c.argument + "\"");
    if (c.outcome == Outcome::kAccepted) {
      const RunResult result = RunOrbcull({dir.File("empty"), c.argument});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.output, kBanner + Error1(dir.File("empty") + "\\"));
      EXPECT_EQ(TakeSnapshot(dir.File("empty")), empty_before);
      continue;
    }
    const std::string expected =
        kBanner +
        (c.outcome == Outcome::kTooFew ? Error4(c.argument) : Error3(c.argument));
    const int expected_code = c.outcome == Outcome::kTooFew ? 4 : 3;
    for (const std::string& directory : {dir.File("db"), dir.File("absent")}) {
      SCOPED_TRACE(directory);
      const RunResult result = RunOrbcull({directory, c.argument});
      EXPECT_EQ(result.exit_code, expected_code);
      EXPECT_EQ(result.output, expected);
    }
    EXPECT_EQ(TakeSnapshot(dir.File("db")), before);
    EXPECT_FALSE(FileExists(dir.File("absent")));
  }
}

// The count is used as given: with 3 months a record of 200 days ago is
// culled, with 12 months (in any of its forms) it stays.
TEST(CommandLineMonthCount, CountSetsTheCutoff) {
  const RawRecord recent = DatedRecord("RECENT", 1, 10);
  const RawRecord older = DatedRecord("OLDER", 2, 200);
  const RawRecord oldest = DatedRecord("OLDEST", 3, 420);
  const std::string old_database = Database({recent, older, oldest});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3", Database({recent})},
      {"+3", Database({recent})},
      {"12", Database({older, recent})},
      {"$C", Database({older, recent})},
      {"  +012", Database({older, recent})},
  };
  for (const auto& [argument, expected] : cases) {
    SCOPED_TRACE("months \"" + argument + "\"");
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), old_database);
    const RunResult result = RunOrbcull({dir.path(), argument});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), expected);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old_database);
  }
}

// Counts beyond what a 16-bit month offset holds reach back before every
// epoch: nothing is culled, also where a 16-bit offset would wrap to a
// cutoff in the future.
TEST(CommandLineMonthCount, LargeCountsKeepEveryDatedRecord) {
  RawRecord sputnik = DatedRecord("SPUTNIK 1", 2, 0);
  sputnik.epoch_year = 1957;
  sputnik.epoch_day = 277.8;
  const RawRecord recent = DatedRecord("AO-10", 14129, 400);
  const std::string old_database = Database({sputnik, recent});
  const std::string expected = Database({recent, sputnik});
  for (const std::string argument :
       {"32768", "32769", "40000", "65536", "2147483647", "$7FFFFFFF"}) {
    SCOPED_TRACE("months " + argument);
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), old_database);
    const RunResult result = RunOrbcull({dir.path(), argument});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), expected);
  }
}

TEST(CommandLineMonthCount, MessagesRepeatTheArgumentAsTyped) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  2", Error4("  2")},
      {"-0", Error4("-0")},
      {"$FFFFFFFF", Error4("$FFFFFFFF")},
      {"+002", Error4("+002")},
      {"12x", Error3("12x")},
      {"  1 2", Error3("  1 2")},
      {"", Error3("")},
  };
  for (const auto& [argument, message] : cases) {
    SCOPED_TRACE("months \"" + argument + "\"");
    const RunResult result = RunOrbcull({dir.File("absent"), argument});
    EXPECT_EQ(result.output, kBanner + message);
  }
}

// --- Numbered errors ----------------------------------------------------------------

TEST(CommandLineErrors, OldDatabaseThatCannotBeOpenedIsError1) {
  struct Case {
    std::string label;
    void (*prepare)(const TempDir&);
    std::string subdirectory;  // the directory argument below the temporary one
  };
  const std::vector<Case> cases = {
      {"missing file", [](const TempDir&) {}, ""},
      {"missing directory", [](const TempDir&) {}, "/absent"},
      {"read-only file",
       [](const TempDir& dir) {
         WriteFile(dir.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
         chmod(dir.File("SATEL.DAT").c_str(), 0444);
       },
       ""},
      {"directory in its place",
       [](const TempDir& dir) { mkdir(dir.File("SATEL.DAT").c_str(), 0755); }, ""},
      {"pipe in its place",
       [](const TempDir& dir) { mkfifo(dir.File("SATEL.DAT").c_str(), 0644); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.prepare(dir);
    const Snapshot before = TakeSnapshot(dir.path());
    const std::string directory = dir.path() + c.subdirectory;
    const RunResult result = RunOrbcull({directory, "12"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, kBanner + Error1(directory + "\\"));
    EXPECT_EQ(TakeSnapshot(dir.path()), before);
  }
}

TEST(CommandLineErrors, NewDatabaseThatCannotBeCreatedIsError2) {
  struct Case {
    std::string label;
    void (*prepare)(const TempDir&);
    mode_t creation_mask = 022;
  };
  const std::vector<Case> cases = {
      // The file would be born read-only: refused, and not left behind.
      {"creation mask without owner write", [](const TempDir&) {}, 0222},
      {"directory in its place",
       [](const TempDir& dir) { mkdir(dir.File("SATEL.$$$").c_str(), 0755); }},
      {"read-only leftover",
       [](const TempDir& dir) {
         WriteFile(dir.File("SATEL.$$$"), std::string(500, 'x'));
         chmod(dir.File("SATEL.$$$").c_str(), 0444);
       }},
      {"pipe in its place",
       [](const TempDir& dir) { mkfifo(dir.File("SATEL.$$$").c_str(), 0644); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A creation mask is POSIX's own.
    if (ToolIsWindows() && c.creation_mask != 022) continue;
    TempDir dir;
    WriteFile(dir.File("SATEL.DAT"), Database({DatedRecord("AO-10", 14129, 5)}));
    WriteFile(dir.File("SATEL.B00"), Database({DatedRecord("AO-10", 14129, 50)}));
    c.prepare(dir);
    const Snapshot before = TakeSnapshot(dir.path());
    const mode_t previous_mask = umask(c.creation_mask);
    const RunResult result = RunOrbcull({dir.path(), "12"});
    umask(previous_mask);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output, kBanner + Error2(dir.path() + "\\"));
    EXPECT_EQ(TakeSnapshot(dir.path()), before);
  }
}

#if ORBCULL_TOOL_IS_POSIX  // flock
// A second run in a directory whose lock another run holds must not
// truncate that run's new database nor swap anything.
TEST(CommandLineErrors, DirectoryHeldByAnotherRunIsError2) {
  for (const bool other_run_writing : {false, true}) {
    SCOPED_TRACE(other_run_writing ? "with the other run's SATEL.$$$" : "no SATEL.$$$");
    TempDir dir;
    const std::string old_database = Database({DatedRecord("AO-10", 14129, 5)});
    WriteFile(dir.File("SATEL.DAT"), old_database);
    WriteFile(dir.File("SATEL.B00"), Database({DatedRecord("AO-10", 14129, 50)}));
    if (other_run_writing) WriteFile(dir.File("SATEL.$$$"), std::string(276, 'n'));
    const Snapshot before = TakeSnapshot(dir.path());

    const int lock = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const RunResult held = RunOrbcull({dir.path(), "12"});
    EXPECT_EQ(held.exit_code, 2);
    EXPECT_EQ(held.output, kBanner + Error2(dir.path() + "\\"));
    EXPECT_EQ(TakeSnapshot(dir.path()), before);
    close(lock);

    // Once the lock is free the same run goes through.
    const RunResult free = RunOrbcull({dir.path(), "12"});
    EXPECT_EQ(free.exit_code, 0);
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), old_database);
    EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old_database);
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
  }
}
#endif  // ORBCULL_TOOL_IS_POSIX

// --- Database directory ----------------------------------------------------------

struct DirectoryCase {
  std::string typed;  // the first argument
  std::string shown;  // the directory as the messages show it
  std::string host;   // where the database lies
};

void ExpectDirectoryForms(const std::vector<DirectoryCase>& cases,
                          const RunOptions& options = {}) {
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE("directory \"" + c.typed + "\"");
    const Snapshot before = TakeSnapshot(c.host);
    const RunResult missing = RunOrbcull({c.typed, "12"}, options);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.output, kBanner + Error1(c.shown));
    EXPECT_EQ(TakeSnapshot(c.host), before);

    std::vector<std::string> after_run = ListDirectory(c.host);
    after_run.insert(after_run.end(), {"SATEL.B00", "SATEL.DAT"});
    std::sort(after_run.begin(), after_run.end());
    WriteFile(c.host + "/SATEL.DAT", "");
    const RunResult run = RunOrbcull({c.typed, "12"}, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, kEmptyRun);
    EXPECT_EQ(ListDirectory(c.host), after_run);
    std::filesystem::remove(c.host + "/SATEL.B00");
    std::filesystem::remove(c.host + "/SATEL.DAT");
  }
}

TEST(CommandLineDirectory, OneTrailingSlashGivesWayToABackslash) {
  TempDir dir;
  const std::string db = dir.File("db");
  MakeDirectory(db);
  MakeDirectory(db + "/sub");
  ExpectDirectoryForms({
      {db, db + "\\", db},
      {db + "/", db + "\\", db},
      {db + "\\", db + "\\", db},
      // Only one of two slashes goes: the name keeps the other.
      {db + "//", db + "/\\", db},
      {db + "\\\\", db + "\\\\", db},
      {db + "/\\", db + "/\\", db},
      // A backslash inside the argument names a directory level as well.
      {db + "\\sub", db + "\\sub\\", db + "/sub"},
      {db + "\\sub/", db + "\\sub\\", db + "/sub"},
  });
}

TEST(CommandLineDirectory, RelativeDirectories) {
  TempDir dir;
  MakeDirectory(dir.File("db"));
  RunOptions options;
  options.working_directory = dir.path();
  ExpectDirectoryForms(
      {
          {".", ".\\", dir.path()},
          {"./", ".\\", dir.path()},
          {"db", "db\\", dir.File("db")},
          {"db\\", "db\\", dir.File("db")},
      },
      options);
}

TEST(CommandLineDirectory, NameWithBlanks) {
  TempDir dir;
  MakeDirectory(dir.File("my sats"));
  ExpectDirectoryForms({
      {dir.File("my sats/"), dir.File("my sats") + "\\", dir.File("my sats")},
      {dir.File("my sats"), dir.File("my sats") + "\\", dir.File("my sats")},
  });
  RunOptions options;
  options.working_directory = dir.path();
  ExpectDirectoryForms({{"my sats/", "my sats\\", dir.File("my sats")}}, options);
}

// An empty directory argument names the root directory.
TEST(CommandLineDirectory, EmptyArgumentNamesTheRoot) {
  if (FileExists("/SATEL.DAT")) GTEST_SKIP() << "the root directory holds a SATEL.DAT";
  const bool new_database_before = FileExists("/SATEL.$$$");
  TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult result = RunOrbcull({"", "12"}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, kBanner + Error1("\\"));
  EXPECT_EQ(FileExists("/SATEL.$$$"), new_database_before);
  EXPECT_FALSE(FileExists("/SATEL.DAT"));
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

// --- Whole runs ------------------------------------------------------------------------

// A SATEL.$$$ left by an interrupted run is truncated and rewritten.
TEST(CommandLineRun, LeftoverNewDatabaseIsRewritten) {
  TempDir dir;
  RawRecord expired;
  expired.name = "EXPIRED";
  expired.catalog_number = 7530;
  expired.epoch_year = 1993;
  expired.epoch_day = 100.25;
  const std::string old_database = Database({expired});
  WriteFile(dir.File("SATEL.DAT"), old_database);
  WriteFile(dir.File("SATEL.$$$"), std::string(500, '\x5A'));
  const RunResult result = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), "");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old_database);
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"SATEL.B00", "SATEL.DAT"}));
}

TEST(CommandLineRun, LeftoverNewDatabaseBesideEmptyDatabase) {
  TempDir dir;
  WriteFile(dir.File("SATEL.DAT"), "");
  WriteFile(dir.File("SATEL.$$$"), std::string(500, '\x5A'));
  const RunResult result = RunOrbcull({dir.path(), "12"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kEmptyRun);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), "");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), "");
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"SATEL.B00", "SATEL.DAT"}));
}

// With descriptor 1 closed the console text goes nowhere: none of it may
// land in the database, the backup or a sheet that took descriptor 1. The
// larger database holds enough expired records that their progress marks
// must be written out while the databases are still open.
TEST(CommandLineRun, ClosedStandardOutputLeavesFilesFreeOfConsoleText) {
  const RawRecord first = DatedRecord("AO-10", 14129, 20);
  const RawRecord second = DatedRecord("UO-11", 14781, 30);
  const std::string expired = RecordBytes(DatedRecord("OLD", 7530, 900));
  for (const int expired_count : {1, 100000}) {
    SCOPED_TRACE(std::to_string(expired_count) + " expired records");
    TempDir dir;
    std::string old_database = RecordBytes(second);
    for (int i = 0; i < expired_count; ++i) old_database += expired;
    old_database += RecordBytes(first);
    WriteFile(dir.File("SATEL.DAT"), old_database);
    RunOptions options;
    options.close_stdout = true;
    const RunResult result = RunOrbcull({dir.path(), "12"}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(ReadFile(dir.File("SATEL.DAT")) == Database({first, second}));
    EXPECT_TRUE(ReadFile(dir.File("SATEL.B00")) == old_database);
    ASSERT_EQ(
        ListDirectory(dir.path()),
        (std::vector<std::string>{"14129.SAT", "14781.SAT", "SATEL.B00", "SATEL.DAT"}));
    for (const std::string sheet : {"14129.SAT", "14781.SAT"}) {
      SCOPED_TRACE(sheet);
      const std::string text = ReadFile(dir.File(sheet));
      EXPECT_FALSE(text.empty());
      for (const std::string console : {"Stage", "KVX", "~~~~~~~", "retained"}) {
        EXPECT_EQ(text.find(console), std::string::npos) << console;
      }
    }
  }
}

// Console text that nobody reads is dropped like any other failed console
// write: the run goes on and its exit code is the usual one.
TEST(CommandLineRun, OutputNobodyReadsChangesNothing) {
  const RawRecord kept = DatedRecord("AO-10", 14129, 20);
  const std::string expired = RecordBytes(DatedRecord("OLD", 7530, 900));
  for (const int expired_count : {1, 100000}) {
    SCOPED_TRACE(std::to_string(expired_count) + " expired records");
    TempDir dir;
    std::string old_database = RecordBytes(kept);
    for (int i = 0; i < expired_count; ++i) old_database += expired;
    WriteFile(dir.File("SATEL.DAT"), old_database);
    EXPECT_EQ(RunIntoClosedPipe({dir.path(), "12"}), 0);
    EXPECT_TRUE(ReadFile(dir.File("SATEL.DAT")) == Database({kept}));
    EXPECT_TRUE(ReadFile(dir.File("SATEL.B00")) == old_database);
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
  }
  TempDir dir;
  EXPECT_EQ(RunIntoClosedPipe({}), 255);
  EXPECT_EQ(RunIntoClosedPipe({dir.path(), "12x"}), 3);
  EXPECT_EQ(RunIntoClosedPipe({dir.path(), "12"}), 1);
}

}  // namespace
}  // namespace orbcull::e2e
