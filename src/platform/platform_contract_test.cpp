// The contract of the platform interface: every rule that platform.h lists,
// checked by one set of tests on every platform the tool and its tests
// stand on: the in-memory one with either host's name rules, and the host
// the tests are built for (the POSIX platform natively, the Win32 one under
// wine). A host's own test file keeps only what is its system's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "support/platform_contract.h"
#include "support/platform_files.h"

namespace orbcull::platform {
namespace {

using test::Bytes;
using test::ContractBench;
using test::Packed;
using test::ReadAll;

constexpr size_t kRecordSize = 138;

ContractBench MemoryBench(NameRules rules) {
  auto memory = std::make_shared<MemoryPlatform>(rules);
  memory->AddDirectory("db");
  memory->MakeDurable();
  // The names laid out as no regular file.
  auto others = std::make_shared<std::set<std::string>>();
  ContractBench bench;
  bench.platform = memory;
  bench.directory = "db\\";
  bench.lay_file = [memory](const std::string& plain, const std::string& bytes) {
    memory->AddFile("db\\" + plain, bytes);
  };
  bench.lay_directory = [memory, others](const std::string& plain) {
    memory->AddDirectory("db\\" + plain);
    others->insert(plain);
  };
  bench.lay_special = [memory, others](const std::string& plain) {
    memory->AddFifo("db\\" + plain);
    others->insert(plain);
  };
  bench.set_read_only = [memory](const std::string& plain, bool read_only) {
    memory->SetReadOnly("db\\" + plain, read_only);
  };
  bench.bytes_of = [memory, others](const std::string& plain) {
    std::optional<std::string> bytes;
    if (memory->HasName("db\\" + plain) && others->count(plain) == 0) {
      bytes = memory->Contents("db\\" + plain);
    }
    return bytes;
  };
  bench.exists = [memory](const std::string& plain) {
    return memory->HasName("db\\" + plain);
  };
  return bench;
}

struct Subject {
  const char* name;
  std::function<ContractBench()> make;
};

const std::vector<Subject>& Subjects() {
  static const std::vector<Subject> subjects = {
      {"InMemoryWithPosixNames", [] { return MemoryBench(NameRules::kPosix); }},
      {"InMemoryWithWindowsNames", [] { return MemoryBench(NameRules::kWindows); }},
      {"Host", [] { return test::HostBench(); }},
  };
  return subjects;
}

class PlatformContract : public ::testing::TestWithParam<size_t> {
 protected:
  PlatformContract() : bench_(Subjects()[GetParam()].make()), p_(*bench_.platform) {}

  std::string Name(const std::string& plain) const { return bench_.Name(plain); }
  std::optional<std::string> BytesOf(const std::string& plain) const {
    return bench_.bytes_of(plain);
  }
  // Writes a whole file through the platform.
  void WriteThrough(const std::string& plain, const std::string& bytes) {
    const std::optional<File> file = p_.Create(Name(plain));
    ASSERT_TRUE(file) << plain;
    ASSERT_EQ(p_.Write(*file, bytes.data(), bytes.size()),
              static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(p_.Close(*file));
  }
  std::vector<std::string> Found(const std::string& wildcard) {
    std::vector<std::string> names = p_.FindMatches(Name(wildcard));
    std::sort(names.begin(), names.end());
    return names;
  }

  ContractBench bench_;
  Platform& p_;
};

// --- Only regular files open, and no open blocks -------------------------

TEST_P(PlatformContract, OnlyRegularFilesOpenAndNoOpenBlocks) {
  bench_.lay_directory("FOLDER");
  std::vector<std::string> others = {"FOLDER"};
  if (bench_.lay_special) {
    // A FIFO with no writer would block an ordinary open for reading, one
    // with no reader an open for writing.
    bench_.lay_special("PIPE");
    others.push_back("PIPE");
  }
  for (const std::string& name : others) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(p_.Open(Name(name), Access::kReadOnly));
    EXPECT_FALSE(p_.Open(Name(name), Access::kReadWrite));
    for (const Existing existing :
         {Existing::kTruncate, Existing::kReplace, Existing::kFail}) {
      EXPECT_FALSE(p_.Create(Name(name), CreateOptions{existing, {}}));
    }
    EXPECT_FALSE(p_.Delete(Name(name)));
    EXPECT_TRUE(bench_.exists(name));
    EXPECT_EQ(BytesOf(name), std::nullopt) << "still no regular file";
  }
  EXPECT_FALSE(p_.Open(Name("MISSING"), Access::kReadOnly));
  EXPECT_FALSE(p_.Delete(Name("MISSING")));
  EXPECT_FALSE(p_.Open(Name("NO SUCH\\SATEL.DAT"), Access::kReadOnly));
  EXPECT_FALSE(p_.Create(Name("NO SUCH\\SATEL.$$$")));
  EXPECT_FALSE(bench_.exists("NO SUCH"));
}

// --- A file the run writes from the start is its own -----------------------

TEST_P(PlatformContract, CreateNeverWritesIntoAFileThatHasAnotherName) {
  for (const Existing existing : {Existing::kTruncate, Existing::kReplace}) {
    SCOPED_TRACE(existing == Existing::kTruncate ? "truncate" : "replace");
    bench_.lay_file("SATEL.B01", "a backup");
    ASSERT_EQ(p_.Link(Name("SATEL.B01"), Name("SATEL.$$$")), LinkOutcome::kLinked);
    EXPECT_FALSE(p_.OpenToWriteOver(Name("SATEL.$$$")));
    EXPECT_FALSE(p_.OpenToWriteOver(Name("SATEL.B01")));
    const std::optional<File> file = p_.Create(Name("SATEL.$$$"), {existing, {}});
    ASSERT_TRUE(file);
    EXPECT_EQ(p_.Write(*file, "new", 3), 3);
    EXPECT_TRUE(p_.Close(*file));
    EXPECT_EQ(BytesOf("SATEL.B01"), "a backup");
    EXPECT_EQ(BytesOf("SATEL.$$$"), "new");
    ASSERT_TRUE(p_.Delete(Name("SATEL.$$$")));
  }
}

// Neither a file open in the run nor another name of it is ever emptied.
// The second name may lose its name to a new file (POSIX, the in-memory
// platform) or the create may fail (Windows, where the name of an open
// file cannot go while it is open): either way the open file keeps its
// bytes.
TEST_P(PlatformContract, CreateNeverTruncatesAnOpenFile) {
  bench_.lay_file("SATEL.DAT", "the only copy");
  const std::optional<File> database = p_.Open(Name("SATEL.DAT"), Access::kReadWrite);
  ASSERT_TRUE(database);
  EXPECT_FALSE(p_.Create(Name("SATEL.DAT")));
  ASSERT_EQ(p_.Link(Name("SATEL.DAT"), Name("SATEL.$$$")), LinkOutcome::kLinked);
  const std::optional<File> fresh = p_.Create(Name("SATEL.$$$"));
  if (fresh) {
    EXPECT_EQ(p_.Size(*fresh), 0);
    EXPECT_TRUE(p_.Close(*fresh));
    EXPECT_EQ(BytesOf("SATEL.$$$"), "");
  }
  EXPECT_EQ(ReadAll(p_, *database, 100), "the only copy");
  EXPECT_TRUE(p_.Close(*database));
  EXPECT_EQ(BytesOf("SATEL.DAT"), "the only copy");
}

TEST_P(PlatformContract, CreateTruncatesReplacesOrFailsAsAsked) {
  bench_.lay_file("07530.SAT", "an old sheet");
  const std::optional<File> truncated = p_.Create(Name("07530.SAT"));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(p_.Size(*truncated), 0);
  EXPECT_TRUE(p_.Close(*truncated));
  EXPECT_EQ(BytesOf("07530.SAT"), "");

  bench_.lay_file("SATEL.$$$", "a leftover");
  EXPECT_FALSE(p_.Create(Name("SATEL.$$$"), CreateOptions{Existing::kFail, {}}));
  EXPECT_EQ(BytesOf("SATEL.$$$"), "a leftover");
  const std::optional<File> replaced =
      p_.Create(Name("SATEL.$$$"), CreateOptions{Existing::kReplace, {}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(p_.Size(*replaced), 0);
  // The new file may take the permissions of an open one; a handle that is
  // not open makes the create fail.
  const std::optional<File> copy =
      p_.Create(Name("SATEL.B00"), CreateOptions{Existing::kFail, *replaced});
  ASSERT_TRUE(copy);
  EXPECT_TRUE(p_.Close(*copy));
  EXPECT_TRUE(p_.Close(*replaced));
  EXPECT_EQ(BytesOf("SATEL.$$$"), "");
  EXPECT_FALSE(p_.Create(Name("SATEL.$B0"), CreateOptions{Existing::kFail, *replaced}));
  EXPECT_FALSE(bench_.exists("SATEL.$B0"));

  const std::optional<File> made = p_.Create(Name("SATEL.B01"));
  ASSERT_TRUE(made);
  EXPECT_TRUE(p_.Close(*made));
  EXPECT_EQ(BytesOf("SATEL.B01"), "");
}

// A file of the run's own is written over in place and cut to length; one
// open in the run, read-only, absent or no regular file is not opened.
TEST_P(PlatformContract, WritesOverTheRunsOwnFileAndCutsItToLength) {
  struct Case {
    const char* old_text;
    const char* new_text;
  };
  const Case cases[] = {
      {"a longer old sheet", "new"},
      {"old", "a longer new sheet"},
      {"same!", "equal"},
      {"", "into an empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_text);
    bench_.lay_file("07530.SAT", c.old_text);
    const std::optional<File> file = p_.OpenToWriteOver(Name("07530.SAT"));
    ASSERT_TRUE(file);
    EXPECT_EQ(p_.Size(*file), static_cast<int64_t>(std::string(c.old_text).size()));
    const std::string text = c.new_text;
    EXPECT_EQ(p_.Write(*file, text.data(), text.size()),
              static_cast<int64_t>(text.size()));
    EXPECT_TRUE(p_.CutToLength(*file, static_cast<int64_t>(text.size())));
    EXPECT_EQ(p_.Size(*file), static_cast<int64_t>(text.size()));
    EXPECT_TRUE(p_.Close(*file));
    EXPECT_EQ(BytesOf("07530.SAT"), text);
  }

  // A cut takes the bytes written before it into account, buffered or not,
  // and a read after it sees the file as cut.
  const std::optional<File> cut = p_.OpenToWriteOver(Name("07530.SAT"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(ReadAll(p_, *cut, 100), "into an empty file");
  ASSERT_TRUE(p_.Seek(*cut, 0));
  EXPECT_EQ(p_.Write(*cut, "ab", 2), 2);
  EXPECT_TRUE(p_.CutToLength(*cut, 1));
  ASSERT_TRUE(p_.Seek(*cut, 0));
  EXPECT_EQ(ReadAll(p_, *cut, 100), "a");
  EXPECT_FALSE(p_.CutToLength(*cut, -1));
  EXPECT_TRUE(p_.Close(*cut));
  EXPECT_EQ(BytesOf("07530.SAT"), "a");
  EXPECT_FALSE(p_.CutToLength(*cut, 0));  // closed

  // No cut through a handle opened for reading.
  const std::optional<File> reading = p_.Open(Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(p_.CutToLength(*reading, 0));
  // Nor is a file open in the run written over.
  EXPECT_FALSE(p_.OpenToWriteOver(Name("07530.SAT")));
  EXPECT_TRUE(p_.Close(*reading));
  EXPECT_EQ(BytesOf("07530.SAT"), "a");

  bench_.lay_file("07531.SAT", "read-only sheet");
  bench_.set_read_only("07531.SAT", true);
  EXPECT_FALSE(p_.OpenToWriteOver(Name("07531.SAT")));
  EXPECT_EQ(BytesOf("07531.SAT"), "read-only sheet");
  bench_.set_read_only("07531.SAT", false);

  EXPECT_FALSE(p_.OpenToWriteOver(Name("07532.SAT")));
  EXPECT_FALSE(bench_.exists("07532.SAT"));
  bench_.lay_directory("07533.SAT");
  EXPECT_FALSE(p_.OpenToWriteOver(Name("07533.SAT")));
  if (bench_.lay_special) {
    bench_.lay_special("07534.SAT");
    EXPECT_FALSE(p_.OpenToWriteOver(Name("07534.SAT")));
  }
}

// The date of a file opened to be written over is the one the open found,
// until the first write moves it.
TEST_P(PlatformContract, AFileToWriteOverKeepsItsDateUntilWritten) {
  bench_.lay_file("07530.SAT", "an old sheet");
  const PackedDateTime old_date = Packed(2001, 2, 3, 4, 5, 6);
  ASSERT_TRUE(p_.SetFileTimeByName(Name("07530.SAT"), old_date));
  const std::optional<File> file = p_.OpenToWriteOver(Name("07530.SAT"));
  ASSERT_TRUE(file);
  EXPECT_EQ(p_.GetFileTime(*file), old_date);
  EXPECT_TRUE(p_.Close(*file));
  const std::optional<File> again = p_.OpenToWriteOver(Name("07530.SAT"));
  ASSERT_TRUE(again);
  EXPECT_EQ(p_.Write(*again, "new", 3), 3);
  EXPECT_TRUE(p_.CutToLength(*again, 3));
  EXPECT_TRUE(p_.Close(*again));
  EXPECT_EQ(BytesOf("07530.SAT"), "new");
  const std::optional<File> reading = p_.Open(Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(reading);
  EXPECT_NE(p_.GetFileTime(*reading), old_date);
  EXPECT_TRUE(p_.Close(*reading));
}

// --- Read-only files -------------------------------------------------------

TEST_P(PlatformContract, ReadOnlyFilesAreKeptButCanBeRenamedAndStamped) {
  bench_.lay_file("SATEL.BAK", "oldest backup");
  bench_.set_read_only("SATEL.BAK", true);
  EXPECT_FALSE(p_.Open(Name("SATEL.BAK"), Access::kReadWrite));
  for (const Existing existing :
       {Existing::kTruncate, Existing::kReplace, Existing::kFail}) {
    EXPECT_FALSE(p_.Create(Name("SATEL.BAK"), CreateOptions{existing, {}}));
  }
  EXPECT_FALSE(p_.Delete(Name("SATEL.BAK")));
  EXPECT_EQ(BytesOf("SATEL.BAK"), "oldest backup");

  const std::optional<File> file = p_.Open(Name("SATEL.BAK"), Access::kReadOnly);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(p_, *file, 100), "oldest backup");
  EXPECT_EQ(p_.Write(*file, "x", 1), -1);
  const PackedDateTime stamp = Packed(1994, 7, 4, 12, 30, 20);
  EXPECT_TRUE(p_.SetFileTime(*file, stamp));
  EXPECT_EQ(p_.GetFileTime(*file), stamp);
  EXPECT_TRUE(p_.Close(*file));

  EXPECT_TRUE(p_.Rename(Name("SATEL.BAK"), Name("SATEL.B99")));
  EXPECT_FALSE(bench_.exists("SATEL.BAK"));
  EXPECT_EQ(BytesOf("SATEL.B99"), "oldest backup");
  EXPECT_TRUE(p_.SetFileTimeByName(Name("SATEL.B99"), Packed(1993, 5, 3, 2, 41, 16)));
  // Still read-only under its new name.
  EXPECT_FALSE(p_.Open(Name("SATEL.B99"), Access::kReadWrite));
  EXPECT_FALSE(p_.Delete(Name("SATEL.B99")));
  const std::optional<File> again = p_.Open(Name("SATEL.B99"), Access::kReadOnly);
  ASSERT_TRUE(again);
  EXPECT_EQ(p_.GetFileTime(*again), Packed(1993, 5, 3, 2, 41, 16));
  EXPECT_TRUE(p_.Close(*again));
  bench_.set_read_only("SATEL.B99", false);
  EXPECT_TRUE(p_.Delete(Name("SATEL.B99")));
}

// --- Names: the never-replacing rename, the one replacing swap, links ------

TEST_P(PlatformContract, RenameNeverReplaces) {
  bench_.lay_file("SATEL.DAT", "current");
  bench_.lay_file("SATEL.B00", "previous");
  EXPECT_FALSE(p_.Rename(Name("SATEL.DAT"), Name("SATEL.B00")));
  EXPECT_FALSE(p_.Rename(Name("MISSING"), Name("SATEL.B02")));
  EXPECT_EQ(BytesOf("SATEL.DAT"), "current");
  EXPECT_EQ(BytesOf("SATEL.B00"), "previous");
  EXPECT_FALSE(bench_.exists("SATEL.B02"));

  const PackedDateTime stamp = Packed(1993, 5, 3, 2, 41, 16);
  ASSERT_TRUE(p_.SetFileTimeByName(Name("SATEL.B00"), stamp));
  EXPECT_TRUE(p_.Rename(Name("SATEL.B00"), Name("SATEL.B02")));
  EXPECT_FALSE(bench_.exists("SATEL.B00"));
  EXPECT_EQ(BytesOf("SATEL.B02"), "previous");
  const std::optional<File> file = p_.Open(Name("SATEL.B02"), Access::kReadOnly);
  ASSERT_TRUE(file);
  EXPECT_EQ(p_.GetFileTime(*file), stamp) << "a rename keeps the file's date";
  EXPECT_TRUE(p_.Close(*file));
}

TEST_P(PlatformContract, ReplaceSwapsInOneStepAndLinkAddsASecondName) {
  bench_.lay_file("SATEL.DAT", "old database");
  bench_.lay_file("SATEL.$$$", "new database");
  bench_.lay_file("SATEL.B01", "older");
  EXPECT_EQ(p_.Link(Name("SATEL.DAT"), Name("SATEL.B01")), LinkOutcome::kFailed);
  EXPECT_EQ(p_.Link(Name("MISSING"), Name("SATEL.B02")), LinkOutcome::kFailed);
  EXPECT_EQ(BytesOf("SATEL.B01"), "older");
  EXPECT_FALSE(bench_.exists("SATEL.B02"));

  EXPECT_EQ(p_.Link(Name("SATEL.DAT"), Name("SATEL.B00")), LinkOutcome::kLinked);
  EXPECT_EQ(BytesOf("SATEL.B00"), "old database");
  EXPECT_TRUE(p_.Replace(Name("SATEL.$$$"), Name("SATEL.DAT")));
  EXPECT_FALSE(bench_.exists("SATEL.$$$"));
  EXPECT_EQ(BytesOf("SATEL.DAT"), "new database");
  // The second name is the old database itself, which the swap left.
  EXPECT_EQ(BytesOf("SATEL.B00"), "old database");
  EXPECT_FALSE(p_.Replace(Name("SATEL.$$$"), Name("SATEL.DAT")));
  EXPECT_EQ(BytesOf("SATEL.DAT"), "new database");
  EXPECT_TRUE(p_.Replace(Name("SATEL.B01"), Name("SATEL.B05")));
  EXPECT_EQ(BytesOf("SATEL.B05"), "older");
  EXPECT_FALSE(bench_.exists("SATEL.B01"));
}

// The swap's check: a name reaches the open file only while it is that
// file, through its first name or a second one, never once another file
// has taken the name, and never for a directory or a missing name.
TEST_P(PlatformContract, SameFileTellsTheOpenFileFromOneInItsPlace) {
  bench_.lay_file("SATEL.DAT", "old database");
  const std::optional<File> written = p_.Create(Name("SATEL.$$$"));
  ASSERT_TRUE(written);
  const std::optional<File> database = p_.Open(Name("SATEL.DAT"), Access::kReadOnly);
  ASSERT_TRUE(database);
  EXPECT_TRUE(p_.SameFile(*written, Name("SATEL.$$$")));
  EXPECT_FALSE(p_.SameFile(*written, Name("SATEL.DAT")));
  EXPECT_FALSE(p_.SameFile(*written, Name("MISSING")));
  EXPECT_FALSE(p_.SameFile(*database, Name("SATEL.B00")));
  ASSERT_EQ(p_.Link(Name("SATEL.DAT"), Name("SATEL.B00")), LinkOutcome::kLinked);
  EXPECT_TRUE(p_.SameFile(*database, Name("SATEL.B00")));

  // Another file in the name's place, as another process might put there.
  ASSERT_TRUE(p_.Rename(Name("SATEL.$$$"), Name("SATEL.OLD")));
  bench_.lay_file("SATEL.$$$", "planted");
  EXPECT_FALSE(p_.SameFile(*written, Name("SATEL.$$$")));
  EXPECT_TRUE(p_.SameFile(*written, Name("SATEL.OLD")));
  bench_.lay_directory("SATEL.B01");
  EXPECT_FALSE(p_.SameFile(*database, Name("SATEL.B01")));
  // The owner, group and permission bits of the database: true for a run
  // that may set them or, where it may not, keeps what the create gave.
  EXPECT_TRUE(p_.TakeOwnership(*written, *database, true));
  EXPECT_TRUE(p_.TakeOwnership(*written, *database, false));
  EXPECT_FALSE(p_.TakeOwnership(File{12345}, *database, true));
  EXPECT_TRUE(p_.Close(*written));
  EXPECT_FALSE(p_.SameFile(*written, Name("SATEL.$$$")));
  EXPECT_TRUE(p_.Close(*database));
}

// --- The directory search ---------------------------------------------------

TEST_P(PlatformContract, SearchSeesMatchingRegularFilesOnly) {
  for (const char* name :
       {"SATEL.B30", "SATEL.B31", "SATEL.B1", "SATEL.B9XY", "SATEL.B300", "SATEL.DAT"}) {
    bench_.lay_file(name, name);
  }
  bench_.set_read_only("SATEL.B1", true);
  bench_.lay_directory("SATEL.B40");
  if (bench_.lay_special) bench_.lay_special("SATEL.B50");
  bench_.lay_directory("SUB");
  bench_.lay_file("SUB\\SATEL.B20", "in the directory below");
  using Names = std::vector<std::string>;
  EXPECT_EQ(Found("SATEL.B3?"), (Names{"SATEL.B30", "SATEL.B31"}));
  EXPECT_EQ(Found("SATEL.B4?"), Names{});
  EXPECT_EQ(Found("SATEL.B5?"), Names{});
  EXPECT_EQ(Found("SATEL.B1?"), Names{"SATEL.B1"});
  EXPECT_EQ(Found("SATEL.B2?"), Names{}) << "only the named directory is searched";
  EXPECT_EQ(Found("SATEL.B??"), (Names{"SATEL.B1", "SATEL.B30", "SATEL.B31"}));
  // Names that do not fit 8.3 (SATEL.B9XY, SATEL.B300) never match.
  EXPECT_EQ(Found("*.*"), (Names{"SATEL.B1", "SATEL.B30", "SATEL.B31", "SATEL.DAT"}));
  EXPECT_EQ(Found("SUB\\SATEL.B2?"), Names{"SATEL.B20"});
  EXPECT_EQ(Found("MISSING\\SATEL.B3?"), Names{});
  EXPECT_EQ(Found("SATEL.B30\\*.*"), Names{});
  // One name, looked up as it stands: a regular file only.
  for (const auto& [name, exists] : std::initializer_list<std::pair<const char*, bool>>{
           {"SATEL.B30", true},
           {"SATEL.B1", true},
           {"SUB\\SATEL.B20", true},
           {"SATEL.B40", false},
           {"SATEL.B50", false},
           {"SATEL.B32", false},
           {"SATEL.B3?", false},
           {"SUB\\", false},
           {"MISSING\\SATEL.B30", false}}) {
    EXPECT_EQ(p_.Exists(Name(name)), exists) << name;
  }
}

// --- File times -------------------------------------------------------------

TEST_P(PlatformContract, PackedTimesSurviveASetAndARead) {
  bench_.lay_file("07530.SAT", "sheet");
  const std::optional<File> file = p_.Open(Name("07530.SAT"), Access::kReadWrite);
  ASSERT_TRUE(file);
  for (const PackedDateTime stamp :
       {Packed(1980, 1, 1, 0, 0, 0), Packed(1993, 5, 3, 2, 41, 16),
        Packed(2000, 2, 29, 12, 0, 58), Packed(2038, 1, 19, 3, 14, 8),
        Packed(2107, 12, 31, 23, 59, 58)}) {
    ASSERT_TRUE(p_.SetFileTime(*file, stamp));
    EXPECT_EQ(p_.GetFileTime(*file), stamp) << stamp.date << " " << stamp.time;
  }
  EXPECT_TRUE(p_.Close(*file));
  EXPECT_EQ(BytesOf("07530.SAT"), "sheet") << "a stamp changes no byte";
}

// A stamp set on a handle with writes still buffered is the file's date
// after the close: the bytes go out before it.
TEST_P(PlatformContract, TheStampOutlastsBufferedWrites) {
  const std::optional<File> file = p_.Create(Name("07530.SAT"));
  ASSERT_TRUE(file);
  EXPECT_EQ(p_.Write(*file, "sheet text", 10), 10);
  const PackedDateTime stamp = Packed(1993, 5, 3, 2, 41, 16);
  ASSERT_TRUE(p_.SetFileTime(*file, stamp));
  EXPECT_TRUE(p_.Close(*file));
  const std::optional<File> again = p_.Open(Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(again);
  EXPECT_EQ(p_.GetFileTime(*again), stamp);
  EXPECT_TRUE(p_.Close(*again));
  EXPECT_EQ(BytesOf("07530.SAT"), "sheet text");
}

// An open file's date is the one its open found, until the run writes to it
// or stamps it through that handle.
TEST_P(PlatformContract, AnOpenFilesTimeIsTheOneItsOpenFound) {
  bench_.lay_file("07530.SAT", "sheet");
  const PackedDateTime found = Packed(1993, 5, 3, 2, 41, 16);
  const PackedDateTime later = Packed(1994, 7, 4, 12, 30, 20);
  ASSERT_TRUE(p_.SetFileTimeByName(Name("07530.SAT"), found));
  const std::optional<File> file = p_.Open(Name("07530.SAT"), Access::kReadWrite);
  ASSERT_TRUE(file);
  // Changed behind the handle's back, by name and through another handle.
  ASSERT_TRUE(p_.SetFileTimeByName(Name("07530.SAT"), later));
  EXPECT_EQ(p_.GetFileTime(*file), found);
  const std::optional<File> other = p_.Open(Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(other);
  ASSERT_TRUE(p_.SetFileTime(*other, Packed(2001, 1, 1, 0, 0, 0)));
  EXPECT_TRUE(p_.Close(*other));
  EXPECT_EQ(p_.GetFileTime(*file), found);
  // Through the handle itself: a stamp, then a write that moves the time on.
  const PackedDateTime stamp = Packed(2024, 9, 1, 6, 0, 0);
  ASSERT_TRUE(p_.SetFileTime(*file, stamp));
  EXPECT_EQ(p_.GetFileTime(*file), stamp);
  ASSERT_EQ(p_.Write(*file, "S", 1), 1);
  const std::optional<PackedDateTime> written = p_.GetFileTime(*file);
  ASSERT_TRUE(written);
  EXPECT_NE(*written, stamp) << "the write moved the time";
  EXPECT_TRUE(p_.Close(*file));
  EXPECT_EQ(BytesOf("07530.SAT"), "Sheet");
  EXPECT_FALSE(p_.SetFileTimeByName(Name("MISSING"), stamp));
  EXPECT_FALSE(bench_.exists("MISSING"));
}

// --- The lock and syncing ---------------------------------------------------

TEST_P(PlatformContract, TheLockOfADirectory) {
  EXPECT_EQ(p_.LockDirectory(bench_.directory), LockOutcome::kLocked);
  EXPECT_EQ(p_.LockDirectory(Name("MISSING\\")), LockOutcome::kFailed);
}

// --- Inputs read once, and why a call failed ---------------------------------

TEST_P(PlatformContract, AnInputStreamOpensAnythingButADirectoryAndFailuresSayWhy) {
  // An input's path as the host takes it.
  const auto path = [&](const std::string& plain) {
    std::string name = Name(plain);
#ifndef _WIN32
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
#endif
    return name;
  };
  bench_.lay_file("SETS.TLE", "1 25544U");
  const std::optional<File> stream = p_.OpenStream(path("SETS.TLE"));
  ASSERT_TRUE(stream);
  char buffer[64];
  EXPECT_EQ(p_.Read(*stream, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "1 25544U");
  EXPECT_EQ(p_.Read(*stream, buffer, sizeof buffer), 0);
  EXPECT_TRUE(p_.Close(*stream));

  bench_.lay_directory("FOLDER");
  EXPECT_FALSE(p_.OpenStream(path("FOLDER")));
  Failure failure = p_.LastFailure();
  EXPECT_EQ(failure.reason, "Is a directory");
  EXPECT_FALSE(failure.missing);

  EXPECT_FALSE(p_.OpenStream(path("MISSING")));
  failure = p_.LastFailure();
  EXPECT_EQ(failure.reason, "No such file or directory");
  EXPECT_TRUE(failure.missing);

  EXPECT_FALSE(p_.Open(Name("MISSING"), Access::kReadOnly));
  EXPECT_TRUE(p_.LastFailure().missing);
  EXPECT_FALSE(p_.Open(Name("FOLDER"), Access::kReadOnly));
  EXPECT_FALSE(p_.LastFailure().missing);

  EXPECT_EQ(p_.LockDirectory(Name("MISSING\\")), LockOutcome::kFailed);
  EXPECT_EQ(p_.LastFailure().reason, "No such file or directory");
  EXPECT_EQ(p_.LockDirectory(Name("SETS.TLE\\")), LockOutcome::kFailed);
  EXPECT_EQ(p_.LastFailure().reason, "Not a directory");
}

TEST_P(PlatformContract, SyncOutcomes) {
  const std::optional<File> file = p_.Create(Name("SATEL.$$$"));
  ASSERT_TRUE(file);
  EXPECT_EQ(p_.Write(*file, "records", 7), 7);
  EXPECT_TRUE(p_.Flush(*file));
  EXPECT_EQ(p_.Write(*file, "!", 1), 1);
  EXPECT_TRUE(p_.StartWriteBack(*file));
  EXPECT_TRUE(p_.Sync(*file));
  EXPECT_TRUE(p_.Sync(*file)) << "nothing new to make durable";
  EXPECT_TRUE(p_.Close(*file));
  EXPECT_FALSE(p_.Sync(*file)) << "a closed handle";
  EXPECT_FALSE(p_.Flush(*file));
  EXPECT_FALSE(p_.StartWriteBack(*file));
  EXPECT_EQ(p_.SyncDirectory(bench_.directory), SyncOutcome::kSynced);
  EXPECT_TRUE(p_.SyncWrittenFiles(bench_.directory));
  EXPECT_EQ(BytesOf("SATEL.$$$"), "records!");
}

// A write-out begun early leaves the file open to more writes, and to a
// second start while the first may still be under way; the sync, or a close
// without one, still gives the whole file.
TEST_P(PlatformContract, WritesGoOnWhileAWriteOutRuns) {
  const std::string copied = Bytes(0, 400000);
  const std::string more = Bytes(9, 100000);
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "synced" : "closed unsynced");
    const std::optional<File> file = p_.Create(Name("SATEL.$$$"));
    ASSERT_TRUE(file);
    ASSERT_EQ(p_.Write(*file, copied.data(), copied.size()),
              static_cast<int64_t>(copied.size()));
    EXPECT_TRUE(p_.StartWriteBack(*file));
    ASSERT_EQ(p_.Write(*file, more.data(), more.size()),
              static_cast<int64_t>(more.size()));
    EXPECT_TRUE(p_.StartWriteBack(*file));
    ASSERT_EQ(p_.Write(*file, "end", 3), 3);
    if (synced) {
      EXPECT_TRUE(p_.Sync(*file));
    }
    EXPECT_TRUE(p_.Close(*file));
    EXPECT_EQ(BytesOf("SATEL.$$$"), copied + more + "end");
    ASSERT_TRUE(p_.Delete(Name("SATEL.$$$")));
  }
}

// --- Handles and buffered reading and writing ------------------------------

TEST_P(PlatformContract, RejectsHandlesThatAreNotOpen) {
  bench_.lay_file("A", "first");
  bench_.lay_file("B", "second");
  const std::optional<File> a = p_.Open(Name("A"), Access::kReadWrite);
  ASSERT_TRUE(a);
  EXPECT_TRUE(p_.Close(*a));
  // B may well reuse A's slot; A's handle must not reach it.
  const std::optional<File> b = p_.Open(Name("B"), Access::kReadWrite);
  ASSERT_TRUE(b);
  for (const File bad : {*a, File{-1}, File{12345}, File{0x7fffffff}}) {
    SCOPED_TRACE(bad.id);
    char byte = 0;
    EXPECT_EQ(p_.Read(bad, &byte, 1), -1);
    EXPECT_EQ(p_.Write(bad, "x", 1), -1);
    EXPECT_EQ(p_.CopyRange(bad, *b, 1), -1);
    EXPECT_EQ(p_.CopyRange(*b, bad, 1), -1);
    EXPECT_FALSE(p_.Seek(bad, 0));
    EXPECT_FALSE(p_.Size(bad));
    EXPECT_FALSE(p_.Flush(bad));
    EXPECT_FALSE(p_.StartWriteBack(bad));
    EXPECT_FALSE(p_.Sync(bad));
    EXPECT_FALSE(p_.GetFileTime(bad));
    EXPECT_FALSE(p_.SetFileTime(bad, PackedDateTime{}));
    EXPECT_FALSE(p_.Close(bad));
  }
  EXPECT_EQ(ReadAll(p_, *b, 100), "second");
  EXPECT_TRUE(p_.Close(*b));
  EXPECT_FALSE(p_.Close(*b));
  EXPECT_EQ(BytesOf("B"), "second");
}

TEST_P(PlatformContract, ReadsSequentialAndScatteredRecordsExactly) {
  constexpr size_t kRecords = 2000;  // about four read-ahead buffers
  const size_t size = kRecords * kRecordSize + 50;
  bench_.lay_file("SATEL.DAT", Bytes(0, size));
  const std::optional<File> file = p_.Open(Name("SATEL.DAT"), Access::kReadOnly);
  ASSERT_TRUE(file);
  EXPECT_EQ(p_.Size(*file), static_cast<int64_t>(size));

  // The first pass, as stage 1 makes it.
  for (size_t k = 0; k < kRecords; ++k) {
    const int64_t offset = static_cast<int64_t>(k * kRecordSize);
    ASSERT_TRUE(p_.Seek(*file, offset));
    ASSERT_EQ(ReadAll(p_, *file, kRecordSize), Bytes(k * kRecordSize, kRecordSize))
        << "record " << k;
    // The read moved on to the next record.
    ASSERT_EQ(ReadAll(p_, *file, 1), Bytes((k + 1) * kRecordSize, 1));
    ASSERT_TRUE(p_.Seek(*file, offset + static_cast<int64_t>(kRecordSize)));
  }
  // The fragment at the end is read short, then the end gives nothing.
  EXPECT_EQ(ReadAll(p_, *file, kRecordSize), Bytes(kRecords * kRecordSize, 50));
  EXPECT_EQ(ReadAll(p_, *file, kRecordSize), "");

  // Records in a scattered order, as stage 2 reads them again, with runs of
  // neighbours, steps back and reads from the end of the file.
  uint64_t state = 12345;
  std::vector<size_t> order;
  for (int i = 0; i < 600; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const size_t k = static_cast<size_t>(state >> 33) % kRecords;
    order.push_back(k);
    if (i % 7 == 0 && k + 1 < kRecords) order.push_back(k + 1);
    if (i % 11 == 0 && k > 0) order.push_back(k - 1);
  }
  order.push_back(kRecords - 1);
  order.push_back(0);
  for (const size_t k : order) {
    ASSERT_TRUE(p_.Seek(*file, static_cast<int64_t>(k * kRecordSize)));
    ASSERT_EQ(ReadAll(p_, *file, kRecordSize), Bytes(k * kRecordSize, kRecordSize))
        << "record " << k;
  }

  // Reads that straddle a read-ahead buffer, one larger than it, and reads
  // at and past the end.
  struct Piece {
    int64_t offset;
    size_t count;
    size_t expected;
  };
  const Piece pieces[] = {
      {0, 10, 10},       {5, 100000, 100000},  {65530, 20, 20},
      {65536 - 1, 2, 2}, {131000, 1000, 1000}, {0, 300000, size},
      {276000, 138, 50}, {276040, 1000, 10},   {static_cast<int64_t>(size), 1, 0},
      {1000000, 138, 0}, {276049, 1, 1},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.offset);
    ASSERT_TRUE(p_.Seek(*file, piece.offset));
    const std::string expected =
        piece.expected == 0 ? ""
                            : Bytes(static_cast<uint64_t>(piece.offset), piece.expected);
    EXPECT_EQ(ReadAll(p_, *file, piece.count), expected);
    // The read moved on by what it gave.
    const uint64_t next = static_cast<uint64_t>(piece.offset) + piece.expected;
    EXPECT_EQ(ReadAll(p_, *file, 1), next < size ? Bytes(next, 1) : "");
  }
  EXPECT_FALSE(p_.Seek(*file, -1));
  EXPECT_TRUE(p_.Close(*file));
}

TEST_P(PlatformContract, BufferedWritesGiveExactlyTheFileWritten) {
  constexpr size_t kRecords = 2000;
  const std::optional<File> file = p_.Create(Name("SATEL.$$$"));
  ASSERT_TRUE(file);
  for (size_t k = 0; k < kRecords; ++k) {
    const std::string record = Bytes(k * kRecordSize, kRecordSize);
    ASSERT_EQ(p_.Write(*file, record.data(), record.size()),
              static_cast<int64_t>(kRecordSize));
    // The size counts what is still in the buffer.
    ASSERT_EQ(p_.Size(*file), static_cast<int64_t>((k + 1) * kRecordSize))
        << "record " << k;
  }
  EXPECT_TRUE(p_.Flush(*file));
  EXPECT_EQ(BytesOf("SATEL.$$$"), Bytes(0, kRecords * kRecordSize));

  // Overwriting in the middle, then writing on at the end and past it: the
  // gap reads as zero bytes.
  std::string expected = Bytes(0, kRecords * kRecordSize);
  const std::string patch(kRecordSize, 'P');
  ASSERT_TRUE(p_.Seek(*file, 5 * kRecordSize));
  EXPECT_EQ(p_.Write(*file, patch.data(), patch.size()),
            static_cast<int64_t>(kRecordSize));
  expected.replace(5 * kRecordSize, kRecordSize, patch);
  ASSERT_TRUE(p_.Seek(*file, static_cast<int64_t>(expected.size()) + 10));
  EXPECT_EQ(p_.Write(*file, "tail", 4), 4);
  expected += std::string(10, '\0') + "tail";
  EXPECT_EQ(p_.Size(*file), static_cast<int64_t>(expected.size()));
  // One write larger than the buffer.
  const std::string large = Bytes(7, 200000);
  EXPECT_EQ(p_.Write(*file, large.data(), large.size()), 200000);
  expected += large;
  EXPECT_EQ(p_.Size(*file), static_cast<int64_t>(expected.size()));
  // What the handle wrote, read back through it.
  ASSERT_TRUE(p_.Seek(*file, 5 * kRecordSize - 2));
  EXPECT_EQ(ReadAll(p_, *file, 9), expected.substr(5 * kRecordSize - 2, 9));
  EXPECT_TRUE(p_.Sync(*file));
  EXPECT_TRUE(p_.Close(*file));
  EXPECT_EQ(BytesOf("SATEL.$$$"), expected);
}

TEST_P(PlatformContract, ReadsSeeWhatTheSameHandleWrote) {
  bench_.lay_file("SATEL.DAT", Bytes(0, 1000));
  std::string expected = Bytes(0, 1000);
  const std::optional<File> file = p_.Open(Name("SATEL.DAT"), Access::kReadWrite);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(p_, *file, 100), expected.substr(0, 100));  // reads ahead
  ASSERT_TRUE(p_.Seek(*file, 10));
  EXPECT_EQ(p_.Write(*file, "XYZ", 3), 3);
  expected.replace(10, 3, "XYZ");
  EXPECT_EQ(ReadAll(p_, *file, 5), expected.substr(13, 5));
  ASSERT_TRUE(p_.Seek(*file, 0));
  EXPECT_EQ(ReadAll(p_, *file, 20), expected.substr(0, 20));
  ASSERT_TRUE(p_.Seek(*file, 998));
  EXPECT_EQ(p_.Write(*file, "end", 3), 3);
  expected.replace(998, 2, "en");
  expected += "d";
  ASSERT_TRUE(p_.Seek(*file, 990));
  EXPECT_EQ(ReadAll(p_, *file, 100), expected.substr(990));
  // A write larger than the buffer, over bytes read ahead.
  ASSERT_TRUE(p_.Seek(*file, 0));
  EXPECT_EQ(ReadAll(p_, *file, 10), expected.substr(0, 10));
  const std::string large = Bytes(5, 70000);
  EXPECT_EQ(p_.Write(*file, large.data(), large.size()), 70000);
  expected.replace(10, std::string::npos, large);
  for (const int64_t offset : {0, 500, 69990}) {
    ASSERT_TRUE(p_.Seek(*file, offset));
    EXPECT_EQ(ReadAll(p_, *file, 100), expected.substr(static_cast<size_t>(offset), 100));
  }
  EXPECT_TRUE(p_.Close(*file));
  EXPECT_EQ(BytesOf("SATEL.DAT"), expected);
}

// A copy between open files continues each where it stands: after bytes
// still in the writer's buffer, from the reader's position, and the reader
// goes on after what was copied, as if the bytes had been read and written.
TEST_P(PlatformContract, CopiesARangeBetweenOpenFilesWhereEachStands) {
  const std::string source = Bytes(3, 300000);  // several buffers
  bench_.lay_file("SATEL.DAT", source);
  bench_.lay_file("SATEL.BAK", "kept");
  bench_.set_read_only("SATEL.BAK", true);
  const std::optional<File> from = p_.Open(Name("SATEL.DAT"), Access::kReadOnly);
  const std::optional<File> to = p_.Create(Name("SATEL.$$$"));
  ASSERT_TRUE(from && to);
  std::string expected = "head";
  ASSERT_EQ(p_.Write(*to, "head", 4), 4);                   // still in the buffer
  ASSERT_EQ(ReadAll(p_, *from, 10), source.substr(0, 10));  // reads ahead
  int64_t copied = 0;
  while (copied < 250000) {
    const int64_t n = p_.CopyRange(*from, *to, static_cast<size_t>(250000 - copied));
    ASSERT_GT(n, 0) << "after " << copied;
    copied += n;
  }
  expected += source.substr(10, 250000);
  EXPECT_EQ(p_.Size(*to), static_cast<int64_t>(expected.size()));
  // Both go on after the copy: the reader from where it ended.
  EXPECT_EQ(ReadAll(p_, *from, 5), source.substr(250010, 5));
  ASSERT_EQ(p_.Write(*to, "mid", 3), 3);
  expected += "mid";
  // To the reader's end, then nothing more.
  copied = 0;
  for (int64_t n; (n = p_.CopyRange(*from, *to, 1 << 20)) > 0;) copied += n;
  EXPECT_EQ(copied, static_cast<int64_t>(source.size() - 250015));
  expected += source.substr(250015);
  EXPECT_EQ(p_.CopyRange(*from, *to, 100), 0);
  // The writer read back where the copy put the bytes.
  ASSERT_TRUE(p_.Seek(*to, 100000));
  EXPECT_EQ(ReadAll(p_, *to, 20), expected.substr(100000, 20));
  // A file opened for reading takes no copy, nor does a read-only one.
  const std::optional<File> read_only = p_.Open(Name("SATEL.BAK"), Access::kReadOnly);
  ASSERT_TRUE(read_only);
  ASSERT_TRUE(p_.Seek(*from, 0));
  EXPECT_EQ(p_.CopyRange(*from, *read_only, 10), -1);
  EXPECT_TRUE(p_.Close(*read_only));
  EXPECT_TRUE(p_.Sync(*to));
  EXPECT_TRUE(p_.Close(*to));
  EXPECT_TRUE(p_.Close(*from));
  EXPECT_EQ(BytesOf("SATEL.$$$"), expected);
  EXPECT_EQ(BytesOf("SATEL.DAT"), source);
  EXPECT_EQ(BytesOf("SATEL.BAK"), "kept");
}

INSTANTIATE_TEST_SUITE_P(EveryPlatform, PlatformContract,
                         ::testing::Range<size_t>(0, Subjects().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Subjects()[info.param].name);
                         });

}  // namespace
}  // namespace orbcull::platform
