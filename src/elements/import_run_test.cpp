// The import's run on the in-memory platform: what it writes, what it
// reports, every exit code, and that every stop leaves the directory as it
// was.
#include "elements/import_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/catalog_table.h"
#include "platform/fault_platform.h"
#include "platform/forwarding_platform.h"
#include "platform/memory_platform.h"
#include "satdb/record.h"
#include "support/element_fixtures.h"
#include "support/element_sets.h"
#include "support/records.h"
#include "support/sweep_machine.h"

namespace orbcull::elements {
namespace {

using platform::FaultMode;
using platform::FaultPlan;
using platform::FaultPlatform;
using platform::MemoryPlatform;
using platform::Operation;
namespace field = satdb::field;

// The platform names files with a backslash while the run's messages show a slash, so the tests
// below spell the same file kDat in lookups and db/SATEL.DAT in expected output.
const std::string kDat = "db\\SATEL.DAT";

// The file image of the record a set becomes.
std::string Image(const ElementSet& set, const KeptFields* kept = nullptr) {
  // The expected bytes come from MapToRecord and EncodeRecord, so a comparison with them proves
  // which records were written and in what order, not that the encoding itself is right.
  const auto image = satdb::EncodeRecord(MapToRecord(set, kept));
  // The size is passed along because a record holds zero bytes, such as the padding of its name; a
  // string built from the pointer alone would end at the first of them.
  return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

KeptFields KeptOf(const test::RawRecord& stored) {
  // The bytes need a named string, since KeptFieldsOfImage gets a bare pointer into them.
  const std::string image = test::RecordBytes(stored);
  return KeptFieldsOfImage(reinterpret_cast<const uint8_t*>(image.data()));
}

std::string Sets(const std::vector<std::string>& lines) {
  std::string text = "SETS\n";
  for (const std::string& line : lines) text += line;
  return text;
}

// The files, and the fault plan and counts of the calls above them.
struct Machine {
  // Must stay declared before the fault platform, which is built on a reference to it: members are
  // initialized in the order of their declaration.
  MemoryPlatform memory;
  FaultPlatform platform{memory};
  Machine() {
    memory.AddDirectory("db");
    memory.AddDirectory("in");
    // The sets are of 2024: no epoch lies too far ahead of this day.
    memory.SetToday({2024, 12, 1});
  }
  // The run goes through the fault platform, which counts its calls and applies the faults. The
  // tests look at the results in memory directly, past both. Files and counts stay from one Run to
  // the next on the same machine.
  int Run(const std::vector<std::string>& arguments,
          SetReader reader = &test::ReadTestSets) {
    return RunImport(platform, arguments, reader);
  }
};

// A database of three records over two catalog numbers, the newer of 5
// stored first, and two backups.
const test::RawRecord kNewestOf5 = [] {
  // The name, the frequency, the step and the filler differ from those of the older record of 5 or
  // are set by hand, so that a new record of 5 shows whose fields it took over.
  test::RawRecord r = test::RawSatellite("KEPT NAME", 5, 2024, 100.5);
  r.frequency = 437.1;
  r.estimated_step = 3;
  r.filler = 0x3C;
  return r;
}();
const test::RawRecord kOlderOf5 = test::RawSatellite("OLD NAME", 5, 2024, 90.5);
const test::RawRecord kOnly6 = test::RawSatellite("SIX", 6, 2024, 100.0);
// The order matters: a table that let the last record of a number win would take epoch 90.5 and
// OLD NAME for 5 in place of 100.5 and KEPT NAME. The three records must also be defined above
// this line, as constants of one file are initialized in order.
const std::string kDatabase = test::Database({kNewestOf5, kOnly6, kOlderOf5});

// The backups hold plain words, so that a test can tell which file a rotation moved into which
// slot.
void LayDatabase(MemoryPlatform& memory) {
  memory.AddFile(kDat, kDatabase);
  memory.AddFile("db\\SATEL.B00", "backup 0");
  memory.AddFile("db\\SATEL.B01", "backup 1");
}

TEST(ImportRunTest, FirstImportStartsTheDatabaseWithoutABackup) {
  Machine m;
  m.memory.AddFile("in\\a.sets", Sets({test::TestSetLine(25544, 2024, 10.5, "iss"),
                                       test::TestSetLine(5, 2024, 11.25)}));
  EXPECT_EQ(m.Run({"db", "in\\a.sets"}), kImportDone);
  // The whole listing is compared, which also shows that neither a SATEL.B00 nor a leftover
  // SATEL.$$$ is there.
  EXPECT_EQ(m.memory.List("db"), std::vector<std::string>{"SATEL.DAT"});
  // Records follow the order of the input, not of the catalog numbers: 25544 comes before 5.
  EXPECT_EQ(m.memory.Contents(kDat), Image(test::TestSet(25544, 2024, 10.5, "iss")) +
                                         Image(test::TestSet(5, 2024, 11.25)));
  EXPECT_EQ(m.memory.ErrorOutput(),
            "in\\a.sets: TLE, 2 sets read, 2 added, 0 not newer, 0 rejected\n"
            "db/SATEL.DAT: 0 records before, 2 after\n");
  // Reports go to standard error; standard output stays empty in an import.
  EXPECT_EQ(m.memory.Console(), "");
  EXPECT_EQ(m.memory.OpenFileCount(), 0);
}

TEST(ImportRunTest, NewerSetsFollowEveryRecordUnchangedWithTheKeptFields) {
  Machine m;
  LayDatabase(m.memory);
  // Half a millisecond as a fraction of a day of 86,400,000 ms, about 5.8e-9. A set later than
  // another by this little must still count as not newer.
  const double half_ms = 0.5 / 86400000.0;
  // Sets are compared with what the run has merged so far, not just with the stored records: the
  // last one, at 101.5 plus half a millisecond, is newer than the stored 100.5 but not than the
  // 101.5 added four lines above it. The five sets split into 2 added, 2 not newer and 1 rejected.
  m.memory.AddFile("in\\a.sets",
                   Sets({test::TestSetLine(5, 2024, 101.5, "renamed"),        // added
                         test::TestSetLine(6, 2024, 100.0),                   // equal
                         "! checksum of line 1 fails\n",                      // rejected
                         test::TestSetLine(7, 2024, 50.0, "new sat"),         // added
                         test::TestSetLine(5, 2024, 101.5 + half_ms)}));      // not newer
  // The table carries over from one input to the next, so 102.5 is measured against the 101.5 of
  // the first file. Day 200 of 2023 is older than day 100 of 2024: the year counts before the day.
  m.memory.AddFile("in\\b.sets", Sets({test::TestSetLine(5, 2024, 102.5),     // added
                                       test::TestSetLine(6, 2023, 200.0)}));  // older
  // One rejected set in the first file decides the code of the whole run, though the second file
  // has none.
  EXPECT_EQ(m.Run({"db", "in\\a.sets", "in\\b.sets"}), kImportSomeRejected);
  const KeptFields kept = KeptOf(kNewestOf5);
  // The old bytes stay in front untouched, and both new records of 5 are appended, giving 3 + 3 =
  // 6. The expected images of 5 are built from sets without a name, so the name "renamed" must not
  // reach the database; number 7 has no stored record and takes the name of its set.
  EXPECT_EQ(m.memory.Contents(kDat), kDatabase +
                                         Image(test::TestSet(5, 2024, 101.5), &kept) +
                                         Image(test::TestSet(7, 2024, 50.0, "new sat")) +
                                         Image(test::TestSet(5, 2024, 102.5), &kept));
  // The replaced database becomes B00 and the older backups each move up one slot, 0 to 1 and 1 to
  // 2.
  EXPECT_EQ(m.memory.Contents("db\\SATEL.B00"), kDatabase);
  EXPECT_EQ(m.memory.Contents("db\\SATEL.B01"), "backup 0");
  EXPECT_EQ(m.memory.Contents("db\\SATEL.B02"), "backup 1");
  EXPECT_EQ(m.memory.List("db"), (std::vector<std::string>{"SATEL.B00", "SATEL.B01",
                                                           "SATEL.B02", "SATEL.DAT"}));
  EXPECT_EQ(m.memory.ErrorOutput(),
            "in\\a.sets:4: checksum of line 1 fails\n"
            "in\\a.sets: TLE, 5 sets read, 2 added, 2 not newer, 1 rejected\n"
            "in\\b.sets: TLE, 2 sets read, 1 added, 1 not newer, 0 rejected\n"
            "db/SATEL.DAT: 3 records before, 6 after\n");
  EXPECT_EQ(m.memory.OpenFileCount(), 0);
}

TEST(ImportRunTest, ImportingTwiceAddsNothingTheSecondTime) {
  Machine m;
  LayDatabase(m.memory);
  m.memory.AddFile("in\\a.sets", Sets({test::TestSetLine(5, 2024, 101.5),
                                       test::TestSetLine(8, 2024, 1.5, "eight")}));
  // An assertion that ends the test, because what follows takes the state after this run as its
  // baseline.
  ASSERT_EQ(m.Run({"db", "in\\a.sets"}), kImportDone);
  const std::vector<std::string> names = m.memory.List("db");
  const std::string database = m.memory.Contents(kDat);
  // Counts add up over both runs, so the values after the first are kept for comparison. They
  // would also reveal a SATEL.$$$ that was created and removed again, which a listing cannot show.
  const int64_t creates = m.platform.Calls(Operation::kCreate);
  const int64_t renames = m.platform.Calls(Operation::kRename);
  MemoryPlatform& memory = m.memory;
  EXPECT_EQ(m.Run({"db", "in\\a.sets"}), kImportDone);
  EXPECT_EQ(memory.List("db"), names);
  EXPECT_EQ(memory.Contents(kDat), database);
  EXPECT_EQ(m.platform.Calls(Operation::kCreate), creates);
  EXPECT_EQ(m.platform.Calls(Operation::kRename), renames);
  // Searched for rather than compared whole, since the first run has written its own report there.
  // The 5 records are the 3 laid down and the 2 added the first time.
  EXPECT_NE(memory.ErrorOutput().find(
                "in\\a.sets: TLE, 2 sets read, 0 added, 2 not newer, 0 rejected\n"
                "db/SATEL.DAT: 5 records before, 5 after; nothing added, nothing "
                "changed\n"),
            std::string::npos);
}

TEST(ImportRunTest, DryRunReadsAndReportsAndChangesNothing) {
  Machine m;
  LayDatabase(m.memory);
  m.memory.AddFile("in\\a.sets", Sets({test::TestSetLine(5, 2024, 101.5)}));
  const test::Snapshot before = test::Inside(m.memory);
  EXPECT_EQ(m.Run({"--dry-run", "db", "in\\a.sets"}), kImportDone);
  EXPECT_EQ(test::Inside(m.memory), before);
  // No create at all, so the set that counts as added did not even start a SATEL.$$$. The 4 in the
  // report is the 3 stored records plus that one.
  EXPECT_EQ(m.platform.Calls(Operation::kCreate), 0);
  EXPECT_EQ(m.memory.ErrorOutput(),
            "in\\a.sets: TLE, 1 set read, 1 added, 0 not newer, 0 rejected\n"
            "db/SATEL.DAT: 3 records before, 4 after an import; a dry run: nothing "
            "changed\n");
}

TEST(ImportRunTest, StandardInputAndTheRealReaders) {
  Machine m;
  m.memory.SetInput(test::kTwoLineSets);
  EXPECT_EQ(m.Run({"db", "-"}, &ReadElementSets), kImportDone);
  const std::string database = m.memory.Contents(kDat);
  // The lines below index into three records, so a wrong size has to end the test here.
  ASSERT_EQ(database.size(), 3 * satdb::kRecordSize);
  // Gives the whole name field, padding included, so the expected strings state their length of
  // 17: the 11 characters of ISS (ZARYA) and 6 zeros.
  const auto name = [&](size_t k) {
    return std::string(database.data() + k * satdb::kRecordSize, satdb::kNameSize);
  };
  EXPECT_EQ(name(0), std::string("ISS (ZARYA)\0\0\0\0\0\0", 17));
  EXPECT_EQ(name(1), std::string("ALPHA FIVE\0\0\0\0\0\0\0", 17));
  EXPECT_EQ(name(2), std::string("00005\0\0\0\0\0\0\0\0\0\0\0\0", 17));
  satdb::SatelliteRecord alpha;
  satdb::DecodeRecord(reinterpret_cast<const uint8_t*>(database.data()) + 138, alpha);
  // Six digits do not fit the five columns of a two-line set; the Alpha-5 form writes this number
  // as A0001, with A standing for 10.
  EXPECT_EQ(satdb::CatalogNumber(alpha), 100001);
  EXPECT_EQ(satdb::EpochYear(alpha), 2024);
  // Day 60 of the leap year 2024 is 29 February, and .75 is 18:00. The fraction is exact in
  // binary, so plain equality works.
  EXPECT_EQ(satdb::EpochDay(alpha), 60.75);
  EXPECT_EQ(m.memory.ErrorOutput(),
            "(standard input): TLE, 3 sets read, 3 added, 0 not newer, 0 rejected\n"
            "db/SATEL.DAT: 0 records before, 3 after\n");
}

// --- Every exit code, and a stop leaves everything as it was ---------------

struct ExitCase {
  const char* what;
  std::vector<std::string> arguments;
  // Runs after the database is laid and before the snapshot; may be empty where a case needs no
  // more than the database.
  std::function<void(Machine&)> prepare;
  int code;
  std::string message;  // a line of standard error (or output, for 0)
};

// The table covers codes 0 and 2 to 8. A run with rejected sets and one out of memory have tests
// of their own, as they end in 1 and 203.
std::vector<ExitCase> ExitCases() {
  const std::string one = Sets({test::TestSetLine(9, 2024, 1.5)});
  const auto input = [](std::string text) {
    // The text is captured by value: the function is called after ExitCases has returned and its
    // locals are gone.
    return [text](Machine& m) { m.memory.AddFile("in\\a.sets", text); };
  };
  const auto with = [](std::function<void(Machine&)> first,
                       std::function<void(Machine&)> second) {
    return [first, second](Machine& m) {
      first(m);
      second(m);
    };
  };
  // Without `partial` the operation fails persistently; with it, the transfer is cut short, as
  // with the 100 given for the write of SATEL.$$$.
  const auto fault = [](Operation operation, std::string name, int64_t partial = -1) {
    const FaultMode mode =
        partial < 0 ? FaultMode::kPersistent : FaultMode::kShortTransfer;
    return [=](Machine& m) {
      m.platform.AddFault(FaultPlan(operation, 1, mode, name, partial));
    };
  };
  const std::vector<std::string> plain = {"db", "in\\a.sets"};
  // Help wins over the missing file that would otherwise be a usage error. In the case that fails
  // after a set was added, set 9 is new to the database, so a SATEL.$$$ has been started and must
  // go. The fragment case appends "partial", 7 bytes that make no whole record.
  return {
      {"help", {"--help", "db"}, input(one), kImportDone, "Usage: orbcull-import"},
      {"version", {"--version"}, {}, kImportDone, "orbcull-import 1.0.0\n"},
      {"no argument", {}, {}, kImportUsage, "no database directory and no file\n"},
      {"no file", {"db"}, {}, kImportUsage, "no element-set file\n"},
      {"unknown option",
       {"--force", "db", "in\\a.sets"},
       input(one),
       kImportUsage,
       "unknown option '--force'\n"},
      {"standard input twice",
       {"db", "-", "-"},
       {},
       kImportUsage,
       "named more than once"},
      {"input missing",
       plain,
       {},
       kImportInputUnreadable,
       "in\\a.sets: No such file or directory\n"},
      {"standard input fails",
       {"db", "-"},
       [](Machine& m) { m.memory.SetInput("", true); },
       kImportInputUnreadable,
       "(standard input): Input/output error\n"},
      {"input fails after a set was added", plain,
       input(Sets({test::TestSetLine(9, 2024, 1.5), "FAIL\n"})), kImportInputUnreadable,
       "in\\a.sets: cannot be read to its end\n"},
      {"second input of no known format",
       {"db", "in\\a.sets", "in\\b.sets"},
       with(input(one), [](Machine& m) { m.memory.AddFile("in\\b.sets", "1,2,3\n"); }),
       kImportUnknownFormat,
       "in\\b.sets: no known format\n"},
      {"locked by another run", plain,
       with(input(one), [](Machine& m) { m.memory.SetLockHeldElsewhere(true); }),
       kImportLocked, "db is in use by another run\n"},
      {"trailing fragment", plain,
       with(input(one),
            [](Machine& m) { m.memory.AddFile(kDat, kDatabase + "partial"); }),
       kImportDatabaseUnreadable, "ends in a fragment of 7 bytes"},
      {"database read fails", plain,
       with(input(one), fault(Operation::kRead, "SATEL.DAT")), kImportDatabaseUnreadable,
       "db/SATEL.DAT: Input/output error\n"},
      {"database cannot be opened", plain,
       with(input(one), fault(Operation::kOpen, "SATEL.DAT")), kImportDatabaseUnreadable,
       "db/SATEL.DAT: Input/output error\n"},
      {"new database not created", plain,
       with(input(one), fault(Operation::kCreate, "SATEL.$$$")), kImportNotWritten,
       "db/SATEL.$$$: Input/output error\n"},
      {"new database written short", plain,
       with(input(one), fault(Operation::kWrite, "SATEL.$$$", 100)), kImportNotWritten,
       "db/SATEL.$$$: Input/output error\n"},
      {"new database not synced", plain,
       with(input(one), fault(Operation::kSync, "SATEL.$$$")), kImportNotWritten,
       "db/SATEL.$$$: Input/output error\n"},
      {"new database not given the old one's owner and mode", plain,
       with(input(one), fault(Operation::kTakeOwnership, "SATEL.$$$")), kImportNotWritten,
       "db/SATEL.$$$: Input/output error\n"},
      {"SATEL.$$$ no longer the file written", plain,
       with(input(one), fault(Operation::kSameFile, "SATEL.$$$")), kImportNotReplaced,
       "cannot replace db/SATEL.DAT\n"},
      {"no second name for the backup", plain,
       with(input(one), fault(Operation::kLink, "SATEL.DAT")), kImportNotReplaced,
       "cannot replace db/SATEL.DAT\n"},
  };
}

TEST(ImportRunTest, EveryExitCodeAndEveryStopChangesNothing) {
  for (const ExitCase& c : ExitCases()) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, so that no fault or file of one reaches the next.
    Machine m;
    LayDatabase(m.memory);
    // Calling an empty std::function would throw.
    if (c.prepare) c.prepare(m);
    // Taken after the preparation, which may itself change the directory, as the fragment case
    // does with SATEL.DAT.
    const test::Snapshot before = test::Inside(m.memory);
    EXPECT_EQ(m.Run(c.arguments), c.code);
    // Help and version are the cases here with code 0, and they print to standard output; the
    // others explain themselves on standard error.
    const std::string& shown =
        c.code == kImportDone ? m.memory.Console() : m.memory.ErrorOutput();
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_EQ(m.memory.OpenFileCount(), 0);
    if (c.code >= kImportUsage) {
      // A rotation that could not swap is undone: every backup in its slot.
      EXPECT_EQ(test::Inside(m.memory), before);
    }
    // Usage errors are left out of this check. A failed swap has its own wording, because the
    // rotation may already have moved files and put them back.
    if (c.code >= 3) {
      EXPECT_NE(m.memory.ErrorOutput().find(c.code == kImportNotReplaced
                                                ? "the database is kept as it was\n"
                                                : "nothing changed\n"),
                std::string::npos);
    }
    // No stop leaves a name for an interrupt to remove later.
    EXPECT_EQ(m.memory.RemovedOnInterrupt(), "");
  }
}

// What an interrupt would remove, each time the run names it.
class InterruptWatch final : public platform::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void RemoveOnInterrupt(std::string_view name) override {
    // Copies the name, as the view need not outlive the call, then passes it on so that the
    // platform below still acts on it.
    named.emplace_back(name);
    ForwardingPlatform::RemoveOnInterrupt(name);
  }
  std::vector<std::string> named;
};

TEST(ImportRunTest, AnInterruptRemovesTheNewDatabaseFromItsCreateToItsSwap) {
  struct Case {
    const char* what;
    std::vector<test::RawRecord> database;  // none: no SATEL.DAT
    std::string sets;
    std::optional<FaultPlan> fault;
    int code;
    std::vector<std::string> named;
  };
  // Number 9 at day 1.5 is new beside a database of 6 alone, but older than the stored 2.5 of the
  // case where nothing is added.
  const std::string newer = Sets({test::TestSetLine(9, 2024, 1.5)});
  const std::vector<std::string> created_then_dropped = {"db\\SATEL.$$$", ""};
  // The name is given to the platform when the new database is made, and that waits for the first
  // added set. A run that adds nothing, or fails before any set, must therefore make no such call,
  // while a failed sync or swap must still make the second one that withdraws the name.
  const Case kCases[] = {
      {"a first import", {}, newer, {}, kImportDone, created_then_dropped},
      {"an import after records", {kOnly6}, newer, {}, kImportDone, created_then_dropped},
      {"nothing added",
       {test::RawSatellite("NINE", 9, 2024, 2.5)},
       newer,
       {},
       kImportDone,
       {}},
      {"an input that fails before any set",
       {kOnly6},
       Sets({"FAIL\n"}),
       {},
       kImportInputUnreadable,
       {}},
      {"a new database that cannot be synced",
       {kOnly6},
       newer,
       FaultPlan(Operation::kSync, 1, FaultMode::kFail, "SATEL.$$$"),
       kImportNotWritten,
       created_then_dropped},
      {"a swap that fails",
       {kOnly6},
       newer,
       FaultPlan(Operation::kReplace, 1, FaultMode::kPersistent),
       kImportNotReplaced,
       created_then_dropped},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform memory;
    memory.SetToday({2024, 12, 1});
    memory.AddDirectory("db");
    // An empty list means no SATEL.DAT at all, as before a first import, not a file of zero
    // length.
    if (!c.database.empty()) memory.AddFile(kDat, test::Database(c.database));
    memory.AddFile("in\\a.sets", c.sets);
    FaultPlatform faults(memory, c.fault);
    // The watch is the outermost layer and the run must be given this one, or its calls would pass
    // unrecorded.
    InterruptWatch watch(faults);
    EXPECT_EQ(RunImport(watch, {"db", "in\\a.sets"}, &test::ReadTestSets), c.code);
    EXPECT_EQ(watch.named, c.named);
    // Holds for all cases: a successful swap has renamed the file away, and a failed run has
    // removed it.
    EXPECT_FALSE(memory.HasName("db\\SATEL.$$$"));
  }
}

// A reader that delivers one set and then runs out of memory.
ReadReport ReadThenRunOutOfMemory(const ReadBytes&, const SetSink& sink) {
  // Delivered before the throw so that the new database is already begun, number 9 being absent
  // from the stored one, and the cleanup has something to remove.
  sink.on_set(test::TestSet(9, 2024, 1.5));
  throw std::bad_alloc();
}

TEST(ImportRunTest, RunningOutOfMemoryEndsWith203AndChangesNothing) {
  Machine m;
  LayDatabase(m.memory);
  m.memory.AddFile("in\\a.sets", Sets({test::TestSetLine(9, 2024, 1.5)}));
  const test::Snapshot before = test::Inside(m.memory);
  EXPECT_EQ(m.Run({"db", "in\\a.sets"}, &ReadThenRunOutOfMemory), kImportOutOfMemory);
  // Compared whole: an input that was not read to its end gets no summary line.
  EXPECT_EQ(m.memory.ErrorOutput(),
            "orbcull-import: out of memory\norbcull-import: nothing changed\n");
  EXPECT_EQ(test::Inside(m.memory), before);
  EXPECT_EQ(m.memory.OpenFileCount(), 0);
  EXPECT_EQ(m.memory.RemovedOnInterrupt(), "");
}

TEST(ImportRunTest, AFirstImportThatCannotTakeTheNameLeavesNothing) {
  Machine m;
  m.memory.AddFile("in\\a.sets", Sets({test::TestSetLine(9, 2024, 1.5)}));
  // With no SATEL.DAT to replace, the new database takes its place by a plain rename, so the fault
  // is put there and not on the replace that a later import uses.
  m.platform.AddFault(
      FaultPlan(Operation::kRename, 1, FaultMode::kPersistent, "SATEL.$$$"));
  EXPECT_EQ(m.Run({"db", "in\\a.sets"}), kImportNotReplaced);
  // An empty directory shows both that SATEL.$$$ was removed and that no SATEL.DAT appeared.
  EXPECT_EQ(m.memory.List("db"), std::vector<std::string>{});
  EXPECT_EQ(m.memory.OpenFileCount(), 0);
}

}  // namespace
}  // namespace orbcull::elements
