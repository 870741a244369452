// orbcull-import as the gate between published files and the database:
// hostile and damaged inputs, each with the outcome it must give (exit
// code, rejection or message, the records it leaves), run against this
// build's tool and under wine against the Windows build; then what only
// POSIX shows (named pipes, a backslash in a name, signals, a full disk).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/element_fixtures.h"
#include "support/elements.h"
#include "support/environment.h"
#include "support/records.h"
#include "support/runner.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

using satdb::kRecordSize;

int16_t Int16At(const std::string& database, size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(database[offset]) |
                              (static_cast<uint8_t>(database[offset + 1]) << 8));
}

// The ISS set with some columns of a line replaced, its checksum made
// right again: `line` 1 or 2, `column` from 1.
std::string IssWith(int line, size_t column, const std::string& text,
                    const std::string& name = "ISS (ZARYA)") {
  std::string line1 = kIssLine1;
  std::string line2 = kIssLine2;
  std::string& changed = line == 1 ? line1 : line2;
  changed.replace(column - 1, text.size(), text);
  return name + "\n" + WithChecksum(line1) + "\n" + WithChecksum(line2) + "\n";
}

// One OMM set in KVN with one key's value replaced.
std::string KvnWith(const std::string& key, const std::string& value) {
  std::string text =
      "CCSDS_OMM_VERS = 2.0\n"
      "CREATION_DATE = 2024-01-07T00:00:00\n"
      "ORIGINATOR = TEST\n"
      "OBJECT_NAME = ISS (ZARYA)\n"
      "OBJECT_ID = 1998-067A\n"
      "CENTER_NAME = EARTH\n"
      "REF_FRAME = TEME\n"
      "TIME_SYSTEM = UTC\n"
      "MEAN_ELEMENT_THEORY = SGP4\n"
      "EPOCH = 2024-01-06T12:21:14.586624\n"
      "MEAN_MOTION = 15.72125391\n"
      "ECCENTRICITY = .0006703\n"
      "INCLINATION = 51.6416\n"
      "RA_OF_ASC_NODE = 247.4627\n"
      "ARG_OF_PERICENTER = 130.5360\n"
      "MEAN_ANOMALY = 325.0288\n"
      "NORAD_CAT_ID = 25544\n"
      "REV_AT_EPOCH = 56353\n"
      "MEAN_MOTION_DOT = -.00002182\n";
  const size_t at = text.find(key + " = ");
  const size_t end = text.find('\n', at);
  text.replace(at, end - at, key + " = " + value);
  return text;
}

// A case of the table: an input file (or the arguments built around the
// test's directories), and what the run must give.
struct GateCase {
  const char* what;
  std::string input;  // the bytes of in/sets
  int code;
  std::string message;             // found on standard error ("" for none)
  std::vector<std::string> names;  // the records' names afterwards, in order
  // The arguments; by default the database directory and in/sets.
  std::function<std::vector<std::string>(const TempDir& dir, const TempDir& in)>
      arguments = {};
  std::function<void(const TempDir& dir, const TempDir& in)> lay = {};
};

std::vector<GateCase> GateCases() {
  const std::string escape = "\x1B]0;PWNED\x07\x1B[31mRED";
  const std::string huge = "1" + std::string(310, '0') + "e-1";
  const std::string tiny = "0." + std::string(324, '0') + "1";
  return {
      // Names are text: no control byte reaches a record.
      {"escape sequences in a name line",
       IssWith(2, 1, "2", escape),
       0,
       "",
       {"?]0;PWNED??[31MRE"}},
      {"a line feed in a CSV name",
       "OBJECT_NAME,NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
       "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY\n"
       "\"ISS\n(ZARYA)\",25544,2024-01-06T12:21:14.586624,15.72125391,.0006703,"
       "51.6416,247.4627,130.5360,325.0288\n",
       0,
       "",
       {"ISS (ZARYA)"}},
      // Plausible values.
      {"an inclination of 999.9999",
       IssWith(2, 9, "999.9999"),
       1,
       "sets:1: inclination is not 0 to 180 degrees\n",
       {}},
      {"an inclination of -51.6416",
       IssWith(2, 9, "-51.6416"),
       1,
       "sets:1: inclination is not 0 to 180 degrees\n",
       {}},
      {"a node of -720",
       IssWith(2, 18, "-720.000"),
       1,
       "sets:1: right ascension of the ascending node is not 0 to 360 degrees\n",
       {}},
      {"a mean motion of 1e-320",
       KvnWith("MEAN_MOTION", "1e-320"),
       1,
       "sets:1: MEAN_MOTION is not 0.001 to 100 revolutions a day\n",
       {}},
      {"a mean motion of 100.5",
       KvnWith("MEAN_MOTION", "100.5"),
       1,
       "sets:1: MEAN_MOTION is not 0.001 to 100 revolutions a day\n",
       {}},
      {"a revolution number below 0",
       KvnWith("REV_AT_EPOCH", "-1"),
       1,
       "sets:1: REV_AT_EPOCH is not 0 to 2,147,483,647\n",
       {}},
      // Numbers past a double's range, whatever their notation.
      {"too large for a double with a negative exponent",
       KvnWith("INCLINATION", huge),
       1,
       "sets:1: INCLINATION is not 0 to 180 degrees\n",
       {}},
      {"too small for a double without an exponent",
       KvnWith("MEAN_MOTION_DOT", tiny),
       0,
       "",
       {"ISS (ZARYA)"}},
      // An epoch decades ahead is refused, and blocks nothing after it.
      {"an epoch in 2056 and then a real set",
       IssWith(1, 19, "56001.00000000") + IssWith(1, 19, "24006.51475216"),
       1,
       "sets:1: epoch is more than 30 days after today\n",
       {"ISS (ZARYA)"}},
      {"an OMM epoch in 2099",
       KvnWith("EPOCH", "2099-01-01T00:00:00"),
       1,
       "sets:1: EPOCH is more than 30 days after today\n",
       {}},
      // Usage, inputs and the directory: each code with its cause.
      {"an empty path",
       kTwoLineSets,
       2,
       "orbcull-import: the path is empty\n",
       {},
       [](const TempDir&, const TempDir& in) {
         return std::vector<std::string>{"", in.File("sets")};
       }},
      {"an input that does not exist",
       "",
       3,
       "nothing: No such file or directory\n",
       {},
       [](const TempDir& dir, const TempDir& in) {
         return std::vector<std::string>{dir.path(), in.File("nothing")};
       }},
      {"an input that is a directory",
       "",
       3,
       ": Is a directory\n",
       {},
       [](const TempDir& dir, const TempDir& in) {
         return std::vector<std::string>{dir.path(), in.path()};
       }},
      {"an input of no known format", "hello\n", 4, "sets: no known format\n", {}},
      {"a database directory that does not exist",
       kTwoLineSets,
       5,
       "nothing: No such file or directory\n",
       {},
       [](const TempDir& dir, const TempDir& in) {
         return std::vector<std::string>{dir.File("nothing"), in.File("sets")};
       }},
      {"a database directory that is a file",
       kTwoLineSets,
       5,
       "sets: Not a directory\n",
       {},
       [](const TempDir&, const TempDir& in) {
         return std::vector<std::string>{in.File("sets"), in.File("sets")};
       }},
      {"a SATEL.DAT that is a directory",
       kTwoLineSets,
       6,
       "/SATEL.DAT: ",
       {},
       {},
       [](const TempDir& dir, const TempDir&) {
         ASSERT_EQ(mkdir(dir.File("SATEL.DAT").c_str(), 0755), 0);
       }},
      {"options end at --",
       kTwoLineSets,
       0,
       "sets: TLE, 3 sets read, 3 added",
       {"ISS (ZARYA)", "ALPHA FIVE", "00005"},
       [](const TempDir& dir, const TempDir& in) {
         return std::vector<std::string>{"--", dir.path(), in.File("sets")};
       }},
  };
}

TEST(ImportGate, EveryHostileInputGivesItsOutcome) {
  for (const GateCase& c : GateCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir in;
    WriteFile(in.File("sets"), c.input);
    if (c.lay) c.lay(dir, in);
    const std::vector<std::string> arguments =
        c.arguments ? c.arguments(dir, in)
                    : std::vector<std::string>{dir.path(), in.File("sets")};
    const RunResult result = RunImport(arguments);
    EXPECT_EQ(result.exit_code, c.code) << result.errors;
    if (!c.message.empty()) {
      EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    // Nothing of an input reaches the terminal as a control byte.
    for (const char byte : result.errors) {
      EXPECT_TRUE(byte == '\n' || static_cast<uint8_t>(byte) >= 0x20)
          << testing::PrintToString(result.errors);
    }
    const std::string database = ReadFile(dir.File("SATEL.DAT"));
    ASSERT_EQ(database.size(), c.names.size() * kRecordSize);
    for (size_t k = 0; k < c.names.size(); ++k)
      EXPECT_EQ(StoredNameAt(database, k), c.names[k]);
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
  }
}

TEST(ImportGate, HelpListsEveryOptionTheEndOfOptionsAndEveryExitCode) {
  const RunResult result = RunImport({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* text : {"--dry-run", "--help", "--version", "  --  ",
                           "Exit status:", "  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ",
                           "  6 ", "  7 ", "  8 ", "129, 130, 143", "  203 "}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n"
                                                           << result.output;
  }
}

TEST(ImportGate, AStampInTheLastHalfSecondOfADayIsItsLastSecond) {
  TempDir dir;
  TempDir in;
  // 0.0864 s before midnight: DecodeEpoch rounds it up to 24:00:00.
  WriteFile(in.File("sets"), IssWith(1, 19, "24001.99999900"));
  const RunResult result = RunImport({dir.path(), in.File("sets")});
  ASSERT_EQ(result.exit_code, 0) << result.errors;
  const std::string database = ReadFile(dir.File("SATEL.DAT"));
  ASSERT_EQ(database.size(), kRecordSize);
  EXPECT_EQ(Int16At(database, 28), 1);   // January
  EXPECT_EQ(Int16At(database, 30), 23);  // hour
  EXPECT_EQ(Int16At(database, 32), 59);  // minute
  EXPECT_EQ(Int16At(database, 34), 59);  // second
}

TEST(ImportGate, OneSetAsTwoLineAndAsOmmGivesTheSameRecord) {
  // 2024 day 6.51475216 is 12:21:14.586624: the OMM day must be the same
  // double, to the last bit.
  TempDir tle_dir;
  TempDir omm_dir;
  TempDir in;
  WriteFile(in.File("sets.tle"), IssWith(1, 19, "24006.51475216"));
  WriteFile(in.File("sets.kvn"), KvnWith("EPOCH", "2024-01-06T12:21:14.586624"));
  ASSERT_EQ(RunImport({tle_dir.path(), in.File("sets.tle")}).exit_code, 0);
  ASSERT_EQ(RunImport({omm_dir.path(), in.File("sets.kvn")}).exit_code, 0);
  const std::string from_tle = ReadFile(tle_dir.File("SATEL.DAT"));
  ASSERT_EQ(from_tle.size(), kRecordSize);
  EXPECT_EQ(ReadFile(omm_dir.File("SATEL.DAT")), from_tle);
}

#if ORBCULL_TOOL_IS_POSIX  // named pipes, backslashes in names, signals, tmpfs

// The two-line set of catalog number `catalog` on the ISS's elements.
std::string NumberedSet(int catalog, const std::string& epoch = "24001.50000000") {
  char field[16];
  std::snprintf(field, sizeof field, "%05d", catalog);
  std::string line1 = kIssLine1;
  std::string line2 = kIssLine2;
  line1.replace(2, 5, field);
  line2.replace(2, 5, field);
  line1.replace(18, 14, epoch);
  return WithChecksum(line1) + "\n" + WithChecksum(line2) + "\n";
}

std::string ManySets(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += NumberedSet(k);
  return text;
}

TEST(ImportGate, AnInputMayBeANamedPipeOrADeviceAndABackslashIsPartOfItsName) {
  TempDir dir;
  TempDir in;
  // A named pipe, as `<(curl ...)` gives one: its writer comes later.
  const std::string fifo = in.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string text = ManySets(600);  // more than a pipe holds
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  const RunResult piped = RunImport({dir.path(), fifo});
  writer.join();
  EXPECT_EQ(piped.exit_code, 0) << piped.errors;
  EXPECT_NE(piped.errors.find("fifo: TLE, 600 sets read, 600 added"), std::string::npos)
      << piped.errors;
  // A character device: read as the empty input it is.
  const RunResult device = RunImport({dir.path(), "/dev/null"});
  EXPECT_EQ(device.exit_code, 4) << device.errors;
  EXPECT_NE(device.errors.find("/dev/null: no known format"), std::string::npos);
  // The input's name as given: the backslash is no separator in it.
  WriteFile(in.File("a\\b.tle"), NumberedSet(601));
  const RunResult backslashed = RunImport({dir.path(), in.File("a\\b.tle")});
  EXPECT_EQ(backslashed.exit_code, 0) << backslashed.errors;
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")).size(), 601 * kRecordSize);
}

TEST(ImportGate, AnInterruptEndsWithItsCodeAndTakesTheNewDatabaseWithIt) {
  struct Case {
    int signal_number;
    int code;
  };
  for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(c.signal_number);
    TempDir dir;
    TempDir in;
    // The database the run starts from: one set imported before.
    WriteFile(in.File("first"), NumberedSet(9999, "23001.50000000"));
    ASSERT_EQ(RunImport({dir.path(), in.File("first")}).exit_code, 0);
    const std::string before = ReadFile(dir.File("SATEL.DAT"));
    // Standard input a named pipe the test holds open: the run has made
    // its new database and waits for more sets when the signal comes.
    const std::string fifo = in.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int held = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    RunOptions options;
    options.stdin_path = fifo;
    options.tool = Tool::kImport;
    options.guard_seconds = 60;
    StartedRun run = StartOrbcull({dir.path(), "-"}, options);
    const std::string text = ManySets(1000);
    ASSERT_EQ(write(held, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FileExists(dir.File("SATEL.$$$")) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(FileExists(dir.File("SATEL.$$$")));
    SignalRun(run, c.signal_number);
    const RunResult result = WaitForOrbcull(run);
    close(held);
    EXPECT_EQ(result.exit_code, c.code) << result.errors;
    EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));
    EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")), before);
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"SATEL.DAT"});
  }
}

TEST(ImportGate, AFullDiskNamesTheFileAndItsReasonAndAddsNothing) {
  SmallDisk disk(8, 8);
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
  TempDir in;
  WriteFile(in.File("sets"), ManySets(2000));  // 276,000 bytes of records
  const RunResult result = RunImport({disk.path(), in.File("sets")});
  EXPECT_EQ(result.exit_code, 7) << result.errors;
  EXPECT_NE(result.errors.find("sets: TLE, 2000 sets read, 0 added (2000 newer, not "
                               "written), 0 not newer, 0 rejected\n"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("orbcull-import: " + disk.path() +
                               "/SATEL.$$$: No space left on device\n"
                               "orbcull-import: nothing changed\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(ListDirectory(disk.path()), std::vector<std::string>{});
}

#endif  // ORBCULL_TOOL_IS_POSIX

}  // namespace
}  // namespace orbcull::e2e
