// orbcull-import as a user runs it, and under wine as the Windows build:
// a first import into an empty directory and a cull of it, newer sets
// after the records with one backup generation, standard input, a dry run,
// rejected sets, every exit code with its message, the lock shared with a
// cull, and the new database's permission bits.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/element_fixtures.h"
#include "support/environment.h"
#include "support/promise.h"
#include "support/records.h"
#include "support/runner.h"
#include "support/texts.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

using satdb::kRecordSize;

// Puts a CR before every LF, so "a\nb\n" grows from 4 bytes to 6. The text must come in with LF
// alone: a CR LF already there would turn into CR CR LF.
std::string WithCrLfLines(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// Messages end in LF alone, and every line of a stop names the program.
void ExpectPlainLines(const std::string& errors) {
  EXPECT_EQ(errors.find('\r'), std::string::npos) << errors;
  // No output at all passes. Otherwise the last byte must be LF, so a message cut off in the
  // middle of a line fails here.
  EXPECT_TRUE(errors.empty() || errors.back() == '\n') << errors;
}

TEST(Import, FirstImportIntoAnEmptyDirectoryThenACull) {
  TempDir dir;
  TempDir in;
  WriteFile(in.File("sets.tle"), kTwoLineSets);
  const RunResult imported = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(imported.exit_code, 0) << imported.errors;
  EXPECT_EQ(imported.output, "");
  // The whole of standard error is compared, not searched, so one extra warning or a changed count
  // fails the test.
  EXPECT_EQ(imported.errors,
            in.File("sets.tle") +
                ": TLE, 3 sets read, 3 added, 0 not newer, 0 rejected\n" + dir.path() +
                "/SATEL.DAT: 0 records before, 3 after\n");
  // With no database there before, there is nothing to back up: neither a SATEL.B00 nor a leftover
  // SATEL.$$$ may appear beside the new file.
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"SATEL.DAT"});
  const std::string database = ReadFile(dir.File("SATEL.DAT"));
  ASSERT_EQ(database.size(), 3 * kRecordSize);
  EXPECT_EQ(StoredNameAt(database, 0), "ISS (ZARYA)");
  EXPECT_EQ(StoredNameAt(database, 1), "ALPHA FIVE");
  EXPECT_EQ(StoredNameAt(database, 2), "00005");

  const RunResult culled = RunOrbcull({dir.path(), kAllMonths}, RunOptions{});
  EXPECT_EQ(culled.exit_code, 0) << Tail(culled.output);
  // The listing must show the full six-digit number, 100001, which is one digit too long for the
  // five-column catalog field of a two-line set.
  EXPECT_NE(culled.output.find(ListingRow(100001, "29 Feb 2024 18:00:00z", "ALPHA FIVE")),
            std::string::npos)
      << Tail(culled.output);
  EXPECT_NE(culled.output.find(ListingRow(25544, "20 Sep 2008 12:25:40z", "ISS (ZARYA)")),
            std::string::npos)
      << Tail(culled.output);
  // The names are compared in byte order, not by number, which is why 100001.SAT stands before
  // 25544.SAT.
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"00005.SAT", "100001.SAT", "25544.SAT", "SATEL.B00",
                                      "SATEL.DAT"}));
  // The cull's backup must be the imported file byte for byte, which shows that the cull took the
  // import's output as its input and kept it whole.
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), database);
  const std::string sheet = ReadFile(dir.File("100001.SAT"));
  // A search backwards from position 0 can match only at position 0, so this asks whether the
  // sheet starts with these two lines, CR LF endings included.
  EXPECT_EQ(
      sheet.rfind("Satellite:        ALPHA FIVE\r\nNASA Catalog:     100001\r\n", 0), 0u)
      << sheet;
}

TEST(Import, NewerSetsFollowTheRecordsAsOneBackupGeneration) {
  TempDir dir;
  TempDir in;
  RawRecord kept = RawSatellite("ZARYA", 25544, 2008, 200.5);
  // A two-line set carries no frequency, so if this value turns up in the new ISS record it can
  // only have been copied from this older one.
  kept.frequency = 145.8;
  const std::string old_database =
      Database({kept, RawSatellite("VANGUARD", 5, 2001, 1.5)});
  WriteFile(dir.File("SATEL.DAT"), old_database);
  // An earlier backup with its own text makes the shift visible: it must move on to SATEL.B01 when
  // the old database takes SATEL.B00.
  WriteFile(dir.File("SATEL.B00"), "the backup before");
  WriteFile(in.File("sets.tle"), kTwoLineSets);

  const RunResult first = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(first.exit_code, 0) << first.errors;
  EXPECT_NE(first.errors.find(": TLE, 3 sets read, 2 added, 1 not newer, 0 rejected\n"),
            std::string::npos)
      << first.errors;
  EXPECT_NE(first.errors.find("SATEL.DAT: 2 records before, 4 after\n"),
            std::string::npos);
  ExpectPlainLines(first.errors);
  const std::string database = ReadFile(dir.File("SATEL.DAT"));
  ASSERT_EQ(database.size(), 4 * kRecordSize);
  // Records are only appended. The first two, 276 bytes at 138 each, must stay as they were, even
  // though the first is now outdated by the newer ISS set.
  EXPECT_EQ(database.substr(0, 2 * kRecordSize), old_database);
  // The ISS keeps its name and frequency; the new satellite brings its own.
  EXPECT_EQ(StoredNameAt(database, 2), "ZARYA");
  // Bytes 104 to 111 of a record hold the frequency. For the third record they start at 2 * 138 +
  // 104 = 380 in the file.
  EXPECT_EQ(database.substr(2 * kRecordSize + 104, 8), RecordBytes(kept).substr(104, 8));
  EXPECT_EQ(StoredNameAt(database, 3), "ALPHA FIVE");
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), old_database);
  EXPECT_EQ(ReadFile(dir.File("SATEL.B01")), "the backup before");
  EXPECT_FALSE(FileExists(dir.File("SATEL.$$$")));

  // The same file again adds nothing and writes nothing.
  const Snapshot before = RealSnapshot(dir.path());
  // Every set now has a record of the same epoch, and an equal epoch does not count as newer.
  // Adding nothing is still a success, so the code is 0.
  const RunResult second = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(second.exit_code, 0) << second.errors;
  EXPECT_NE(second.errors.find("3 sets read, 0 added, 3 not newer, 0 rejected\n"),
            std::string::npos);
  // Contents alone would not do for SATEL.DAT: the snapshot covers the directory, so a needless
  // turn of the backups would show up too.
  EXPECT_TRUE(RealSnapshot(dir.path()) == before) << Describe(RealSnapshot(dir.path()));
}

TEST(Import, StandardInputDryRunAndRejectedSets) {
  TempDir dir;
  TempDir in;
  // The ISS with a checksum that fails, then the rest of the fixture.
  std::string text = kTwoLineSets;
  // Only the last digit changes, 7 to 0, and the line keeps its length, so the checksum is the one
  // thing wrong with it. If the fixture no longer held this text, find would give npos and replace
  // would throw, so the test cannot pass unnoticed.
  text.replace(text.find("0  2927"), 7, "0  2920");
  WriteFile(in.File("sets.tle"), WithCrLfLines(text));

  RunOptions from_file;
  from_file.stdin_path = in.File("sets.tle");
  const RunResult dry = RunImport({"--dry-run", dir.path(), "-"}, from_file);
  EXPECT_EQ(dry.exit_code, 1) << dry.errors;
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  EXPECT_NE(dry.errors.find("(standard input):2: "), std::string::npos) << dry.errors;
  EXPECT_NE(dry.errors.find("a dry run: nothing changed\n"), std::string::npos);

  // The same input without --dry-run: the rejected set turns the code to 1 but does not hold back
  // the two good ones, which are written.
  const RunResult real = RunImport({dir.path(), "-"}, from_file);
  EXPECT_EQ(real.exit_code, 1) << real.errors;
  EXPECT_NE(real.errors.find("(standard input): TLE, 3 sets read, 2 added, 0 not newer, "
                             "1 rejected\n"),
            std::string::npos)
      << real.errors;
  ExpectPlainLines(real.errors);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")).size(), 2 * kRecordSize);
}

TEST(Import, EveryStopHasItsCodeAndMessageAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const TempDir& dir, const TempDir& in)>
        arguments;
    // Runs after the default files are written, so it may overwrite or add to them. An empty
    // function leaves the defaults alone.
    std::function<void(const TempDir& dir, const TempDir& in)> lay;
    int code;
    std::string message;
  };
  const auto sets = [](const TempDir& dir, const TempDir& in) {
    return std::vector<std::string>{dir.path(), in.File("sets.tle")};
  };
  const std::vector<Case> cases = {
      {"no arguments",
       [](const TempDir&, const TempDir&) { return std::vector<std::string>{}; },
       {},
       2,
       "orbcull-import: no database directory and no file\n"},
      {"unknown option",
       [](const TempDir& dir, const TempDir&) {
         // Nothing lays out a file x, yet the code expected is 2 and not the 3 of a missing input:
         // the unknown option has to be what stops the run.
         return std::vector<std::string>{"--force", dir.path(), "x"};
       },
       {},
       2,
       "orbcull-import: unknown option '--force'\n"},
      {"input missing", sets, {}, 3, "sets.tle: No such file or directory\n"},
      {"no known format", sets,
       [](const TempDir&, const TempDir& in) {
         WriteFile(in.File("sets.tle"), "hello\n");
       },
       4, ": no known format\n"},
      {"trailing fragment", sets,
       [](const TempDir& dir, const TempDir&) {
         // A record is 138 bytes, so 200 bytes are one whole record and 200 - 138 = 62 bytes left
         // over, the number in the message.
         WriteFile(dir.File("SATEL.DAT"), std::string(200, 'x'));
       },
       6, "ends in a fragment of 62 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir in;
    // A backup stands ready in every case, so a run that turned the backups before it stopped
    // would change the snapshot.
    WriteFile(dir.File("SATEL.B00"), "a backup");
    WriteFile(in.File("sets.tle"), kTwoLineSets);
    // The case's label is a plain char pointer; making a std::string of one side compares the
    // characters and not the addresses.
    if (c.what == std::string("input missing")) unlink(in.File("sets.tle").c_str());
    if (c.lay) c.lay(dir, in);
    // Taken after lay has run, so that only what the import itself does can make a difference.
    const Snapshot before = RealSnapshot(dir.path());
    const RunResult result = RunImport(c.arguments(dir, in));
    EXPECT_EQ(result.exit_code, c.code) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    ExpectPlainLines(result.errors);
    EXPECT_TRUE(RealSnapshot(dir.path()) == before);
    // The closing line is asked for only above code 2; the usage errors, code 2, are held to their
    // own message alone.
    if (c.code > 2) {
      EXPECT_TRUE(result.errors.ends_with("orbcull-import: nothing changed\n"));
    }
  }
  const RunResult help = RunImport({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output.rfind("Usage: orbcull-import [--dry-run] path file...\n", 0), 0u);
  const RunResult version = RunImport({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "orbcull-import 1.0.0\n");
}

// Every OMM format gives the same database of the same two sets, whose
// format the report names; the Windows build says it reads no XML.
TEST(Import, EveryOmmFormatGivesTheSameDatabase) {
  struct Format {
    const char* name;
    const std::string& text;
  };
  // The first format that is read becomes the reference for the rest. CSV comes twice, the second
  // time with its columns in another order, and must be reported under the same name.
  const Format formats[] = {{"OMM CSV", kOmmCsv},
                            {"OMM CSV", kOmmCsvReordered},
                            {"OMM XML", kOmmXml},
                            {"OMM JSON", kOmmJson},
                            {"OMM KVN", kOmmKvn}};
  std::string first;
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    TempDir dir;
    TempDir in;
    WriteFile(in.File("sets"), format.text);
    const RunResult result = RunImport({dir.path(), in.File("sets")});
    if (ToolIsWindows() && format.name == std::string("OMM XML")) {
      EXPECT_EQ(result.exit_code, 4) << result.errors;
      EXPECT_NE(result.errors.find("OMM XML, a format this build does not read\n"),
                std::string::npos)
          << result.errors;
      EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(result.errors, in.File("sets") + ": " + format.name +
                                 ", 2 sets read, 2 added, 0 not newer, 0 rejected\n" +
                                 dir.path() + "/SATEL.DAT: 0 records before, 2 after\n");
    const std::string database = ReadFile(dir.File("SATEL.DAT"));
    ASSERT_EQ(database.size(), 2 * kRecordSize);
    EXPECT_EQ(StoredNameAt(database, 0), "ISS (ZARYA)");
    // A comma and quotation marks in a name need quoting in CSV and the quotation marks need
    // escaping in JSON, so this name shows whether each reader undoes its format's own notation.
    EXPECT_EQ(StoredNameAt(database, 1), "NEW SAT, \"B\"");
    // The first database is compared with itself, each later one with it. EXPECT_TRUE keeps the
    // binary records out of a failure's output.
    if (first.empty()) first = database;
    EXPECT_TRUE(database == first);
    const RunResult culled = RunOrbcull({dir.path(), kAllMonths});
    EXPECT_EQ(culled.exit_code, 0) << Tail(culled.output);
    // The nine-digit catalog number has to survive both the import and the cull, whose sheet is
    // named after it.
    EXPECT_TRUE(FileExists(dir.File("123456789.SAT")));
  }
}

// An import meets the lock of a cull that is still running (its listing
// waits on a full pipe), changes nothing, and goes through once the cull
// has ended.
TEST(Import, AnImportAndACullNeverOverlap) {
  TempDir dir;
  TempDir in;
  std::vector<RawRecord> records;
  for (int k = 0; k < 3000; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "SAT %05d", k);
    // Catalog numbers 30000 to 32999 leave out the three satellites of the fixture, so the later
    // import finds no record of them and adds all three sets.
    records.push_back(DatedRecord(name, 30000 + k, 20));
  }
  const std::string database = Database(records);
  WriteFile(dir.File("SATEL.DAT"), database);
  WriteFile(in.File("sets.tle"), kTwoLineSets);
  RunOptions piped;
  piped.output_to_pipe = true;
  piped.guard_seconds = 120;
  StartedRun cull = StartOrbcull({dir.path(), "12"}, piped);
  // The cull has the lock once it has written its new database's first
  // bytes; from then on it waits on its output.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The import must not start before the lock is held. The deadline ends the wait if the cull
  // never gets that far.
  while (!FileExists(dir.File("SATEL.$$$")) &&
         std::chrono::steady_clock::now() < deadline)
    usleep(1000);
  // This has to run before WaitForOrbcull, while the cull is still held up by its unread output;
  // after that call the lock would be free.
  const RunResult held = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(held.exit_code, 5) << held.errors;
  EXPECT_NE(held.errors.find(" is in use by another run\n"), std::string::npos)
      << held.errors;
  const RunResult culled = WaitForOrbcull(cull);
  EXPECT_EQ(culled.exit_code, 0) << Tail(culled.output);
  // The backup is the database the cull started from, so the refused import neither added records
  // nor turned the backups in between.
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), database);
  const std::string after_cull = ReadFile(dir.File("SATEL.DAT"));

  const RunResult free = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(free.exit_code, 0) << free.errors;
  // Now the import makes its own backup: SATEL.B00 holds the cull's result, and the database has
  // grown by three records, 414 bytes.
  EXPECT_EQ(ReadFile(dir.File("SATEL.B00")), after_cull);
  EXPECT_EQ(ReadFile(dir.File("SATEL.DAT")).size(), after_cull.size() + 3 * kRecordSize);
}

#if ORBCULL_TOOL_IS_POSIX  // permission bits
TEST(Import, NewDatabaseKeepsTheOldOnesPermissionBits) {
  TempDir dir;
  TempDir in;
  WriteFile(dir.File("SATEL.DAT"), Database({RawSatellite("OLD", 5, 2001, 1.5)}));
  // Under the common umask of 022 a new file would get 0644, so 0640 shows that the mode was
  // carried over from the old database.
  ASSERT_EQ(chmod(dir.File("SATEL.DAT").c_str(), 0640), 0);
  WriteFile(in.File("sets.tle"), kTwoLineSets);
  const RunResult result = RunImport({dir.path(), in.File("sets.tle")});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  struct stat st;
  ASSERT_EQ(stat(dir.File("SATEL.DAT").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits along with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A read-only SATEL.BAK at the end of a full chain blocks every backup:
// the new database cannot take SATEL.DAT's place, and is not left behind.
TEST(Import, ABlockedBackupChainKeepsTheDatabase) {
  TempDir dir;
  TempDir in;
  const std::string database = Database({RawSatellite("OLD", 5, 2001, 1.5)});
  WriteFile(dir.File("SATEL.DAT"), database);
  // Every slot is filled, so there is no gap to shift into, and each has its own text, so a chain
  // moved even in part would differ from the snapshot.
  for (int slot = 0; slot < kBackupSlots; ++slot)
    WriteFile(dir.File(BackupName(slot)), "generation " + std::to_string(slot));
  ASSERT_EQ(chmod(dir.File("SATEL.BAK").c_str(), 0444), 0);
  WriteFile(in.File("sets.tle"), kTwoLineSets);
  const Snapshot before = RealSnapshot(dir.path());
  const RunResult result = RunImport({dir.path(), in.File("sets.tle")});
  // The sets themselves are good; code 8 stands for the failure to put the new database in place,
  // and the snapshot below shows that SATEL.DAT and all backups stayed put.
  EXPECT_EQ(result.exit_code, 8) << result.errors;
  EXPECT_TRUE(result.errors.ends_with("orbcull-import: the database is kept as it was\n"))
      << result.errors;
  EXPECT_TRUE(RealSnapshot(dir.path()) == before) << Describe(RealSnapshot(dir.path()));
}

#endif  // ORBCULL_TOOL_IS_POSIX

}  // namespace
}  // namespace orbcull::e2e
