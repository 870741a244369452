// What a power cut leaves on the in-memory platform: a file's bytes and
// date only as last synced, a directory's entries only as last synced.
#include "platform/memory_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orbcull::platform {
namespace {

constexpr PackedDateTime kOld{100, 1};
constexpr PackedDateTime kNow{200, 2};

void WriteFile(MemoryPlatform& m, const char* name, const std::string& bytes, bool sync) {
  const auto file = m.Create(name);
  ASSERT_TRUE(file);
  ASSERT_EQ(m.Write(*file, bytes.data(), bytes.size()),
            static_cast<int64_t>(bytes.size()));
  if (sync) {
    ASSERT_TRUE(m.Sync(*file));
  }
  ASSERT_TRUE(m.Close(*file));
}

// Standard input gives its bytes as asked, then its end or a failure;
// standard error is kept apart from standard output.
TEST(MemoryPlatformConsole, StandardInputAndError) {
  MemoryPlatform memory;
  char buffer[4];
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), 0);
  memory.SetInput("abcdef");
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), 0);
  memory.SetInput("xy", true);
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), 2);
  EXPECT_EQ(memory.ReadInput(buffer, sizeof buffer), -1);
  memory.WriteOutput("out\r\n");
  memory.WriteError("err\n");
  memory.WriteError("more\n");
  EXPECT_EQ(memory.Console(), "out\r\n");
  EXPECT_EQ(memory.ErrorOutput(), "err\nmore\n");
}

TEST(MemoryPlatformPowerCut, KeepsOnlyWhatWasMadeDurable) {
  constexpr auto kLost = MemoryPlatform::UnsyncedNames::kLost;
  constexpr auto kKept = MemoryPlatform::UnsyncedNames::kKept;
  constexpr auto kLastKept = MemoryPlatform::UnsyncedNames::kLastKept;
  constexpr auto kOneKept = MemoryPlatform::UnsyncedNames::kOneKept;
  struct Case {
    const char* what;
    std::function<void(MemoryPlatform&)> steps;
    MemoryPlatform::UnsyncedNames names;
    // The directory after the cut: each name with its bytes.
    std::vector<std::pair<std::string, std::string>> after;
  };
  const auto sync_dir = [](MemoryPlatform& m) {
    ASSERT_EQ(m.SyncDirectory("d\\"), SyncOutcome::kSynced);
  };
  const Case kCases[] = {
      {"new file synced, its name not",
       [](MemoryPlatform& m) { WriteFile(m, "d\\N", "new", true); },
       kLost,
       {{"A", "old"}}},
      {"new file named, its data not synced",
       [&](MemoryPlatform& m) {
         WriteFile(m, "d\\N", "new", false);
         sync_dir(m);
       },
       kLost,
       {{"A", "old"}, {"N", ""}}},
      {"new file synced and named",
       [&](MemoryPlatform& m) {
         WriteFile(m, "d\\N", "new", true);
         sync_dir(m);
       },
       kLost,
       {{"A", "old"}, {"N", "new"}}},
      {"rewritten in place, not synced",
       [&](MemoryPlatform& m) { WriteFile(m, "d\\A", "rewritten", false); },
       kLost,
       {{"A", "old"}}},
      {"rename, no directory sync",
       [](MemoryPlatform& m) { ASSERT_TRUE(m.Rename("d\\A", "d\\B")); },
       kLost,
       {{"A", "old"}}},
      {"rename, then the directory synced",
       [&](MemoryPlatform& m) {
         ASSERT_TRUE(m.Rename("d\\A", "d\\B"));
         sync_dir(m);
       },
       kLost,
       {{"B", "old"}}},
      {"replace and delete, no directory sync",
       [&](MemoryPlatform& m) {
         WriteFile(m, "d\\N", "new", true);
         sync_dir(m);
         ASSERT_TRUE(m.Replace("d\\N", "d\\A"));
         ASSERT_TRUE(m.Delete("d\\A"));
       },
       kLost,
       {{"A", "old"}, {"N", "new"}}},
      {"every name kept, no data",
       [&](MemoryPlatform& m) {
         WriteFile(m, "d\\N", "new", false);
         ASSERT_TRUE(m.Rename("d\\A", "d\\B"));
         WriteFile(m, "d\\B", "rewritten", false);
       },
       kKept,
       {{"B", "old"}, {"N", ""}}},
      // The swap's entry reached the disk, the second name made before it
      // did not: the old file has no name left.
      {"only the last change kept",
       [&](MemoryPlatform& m) {
         WriteFile(m, "d\\N", "new", true);
         sync_dir(m);
         ASSERT_EQ(m.Link("d\\A", "d\\L"), LinkOutcome::kLinked);
         ASSERT_TRUE(m.Replace("d\\N", "d\\A"));
       },
       kLastKept,
       {{"A", "new"}}},
      // A rename into a name that an earlier rename freed keeps that one.
      {"the last change and the one it builds on",
       [&](MemoryPlatform& m) {
         m.AddFile("d\\X", "x");
         m.AddFile("d\\Y", "y");
         ASSERT_TRUE(m.Rename("d\\A", "d\\B"));
         ASSERT_TRUE(m.Delete("d\\Y"));
         ASSERT_TRUE(m.Rename("d\\X", "d\\A"));
       },
       kLastKept,
       {{"A", "x"}, {"B", "old"}, {"Y", "y"}}},
      // Change 0 of three persists; the later ones, on other names, go.
      {"one early change kept, the later ones lost",
       [&](MemoryPlatform& m) {
         m.AddFile("d\\X", "x");
         ASSERT_TRUE(m.Rename("d\\A", "d\\B"));
         ASSERT_TRUE(m.Delete("d\\X"));
         WriteFile(m, "d\\N", "new", true);
       },
       kOneKept,
       {{"B", "old"}, {"X", "x"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform m;
    m.AddFile("d\\A", "old", kOld);
    m.SetNow(kNow);
    c.steps(m);
    m.CutPower(c.names, 0);
    std::vector<std::pair<std::string, std::string>> after;
    for (const std::string& name : m.List("d")) {
      after.emplace_back(name, m.Contents("d\\" + name));
    }
    EXPECT_EQ(after, c.after);
    if (m.Contents("d\\A") == "old") {
      EXPECT_EQ(*m.Time("d\\A"), kOld) << "the date falls back with the bytes";
    }
  }
}

// Where a journal committed the names it committed the dates too, though
// no data: a date set on a file whose bytes were never synced survives
// without them. One sync of the written files keeps both.
TEST(MemoryPlatformPowerCut, DatesWithoutTheirData) {
  constexpr PackedDateTime kStamp{300, 3};
  for (const bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "written files synced" : "not synced");
    MemoryPlatform m;
    m.SetNow(kNow);
    m.AddDirectory("d");
    WriteFile(m, "d\\S", "text", false);
    if (synced) {
      ASSERT_TRUE(m.SyncWrittenFiles("d\\"));
    }
    ASSERT_TRUE(m.SetFileTimeByName("d\\S", kStamp));
    m.CutPower(MemoryPlatform::UnsyncedNames::kKept);
    EXPECT_EQ(m.Contents("d\\S"), synced ? "text" : "");
    EXPECT_EQ(m.Time("d\\S"), kStamp);
  }
}

// A file written over in place may keep its new first bytes through a cut,
// without its new length or date; a file emptied first keeps none of them,
// and a synced one keeps all.
TEST(MemoryPlatformPowerCut, OverwritesWithoutTheirDate) {
  using Data = MemoryPlatform::UnsyncedData;
  struct Case {
    const char* what;
    bool in_place;
    const char* text;
    bool synced;
    Data data;
    const char* bytes_left;
    PackedDateTime time_left;
  };
  const Case cases[] = {
      {"shorter, written over", true, "NEW", false, Data::kOverwritesKept, "NEW text",
       kOld},
      {"longer, written over", true, "NEW TEXT, LONGER", false, Data::kOverwritesKept,
       "NEW TEXT", kOld},
      {"written over, data lost", true, "NEW", false, Data::kLost, "old text", kOld},
      {"emptied first", false, "NEW", false, Data::kOverwritesKept, "old text", kOld},
      {"synced", true, "NEW", true, Data::kOverwritesKept, "NEW", kNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform m;
    m.AddFile("d\\S", "old text", kOld);
    m.SetNow(kNow);
    const auto file = c.in_place ? m.OpenToWriteOver("d\\S") : m.Create("d\\S");
    ASSERT_TRUE(file);
    EXPECT_EQ(m.Time("d\\S"), c.in_place ? kOld : kNow);
    const std::string text = c.text;
    ASSERT_EQ(m.Write(*file, text.data(), text.size()),
              static_cast<int64_t>(text.size()));
    ASSERT_TRUE(m.CutToLength(*file, static_cast<int64_t>(text.size())));
    ASSERT_TRUE(m.Close(*file));
    EXPECT_EQ(m.Contents("d\\S"), text);
    EXPECT_EQ(m.Time("d\\S"), kNow);
    if (c.synced) {
      ASSERT_TRUE(m.SyncWrittenFiles("d\\"));
    }
    m.CutPower(MemoryPlatform::UnsyncedNames::kLost, 0, c.data);
    EXPECT_EQ(m.Contents("d\\S"), c.bytes_left);
    EXPECT_EQ(m.Time("d\\S"), c.time_left);
  }
}

// A directory moved after the lock takes the run's names with it; a
// symbolic link is followed by an open, replaced by a create and dated
// itself.
TEST(MemoryPlatformTest, MovedDirectoriesAndSymbolicLinks) {
  MemoryPlatform m;
  m.AddFile("d\\A", "old");
  m.AddFile("o\\T", "target", kOld);
  ASSERT_EQ(m.LockDirectory("d\\"), LockOutcome::kLocked);
  m.MoveDirectory("d", "e");
  m.AddFile("d\\A", "another");
  EXPECT_TRUE(m.Rename("d\\A", "d\\B"));
  EXPECT_EQ(m.Contents("e\\B"), "old");
  EXPECT_EQ(m.Contents("d\\A"), "another");

  m.AddSymbolicLink("e\\L", "o\\T");
  const auto opened = m.Open("d\\L", Access::kReadOnly);
  ASSERT_TRUE(opened);
  char byte = 0;
  EXPECT_EQ(m.Read(*opened, &byte, 1), 1);
  EXPECT_EQ(byte, 't');
  ASSERT_TRUE(m.Close(*opened));
  EXPECT_EQ(m.FindMatches("d\\L"), std::vector<std::string>{"L"});
  EXPECT_TRUE(m.SetFileTimeByName("d\\L", kNow));
  EXPECT_EQ(m.Time("o\\T"), kOld);
  EXPECT_FALSE(m.Create("d\\L", CreateOptions{Existing::kFail, {}}));
  const auto created = m.Create("d\\L");
  ASSERT_TRUE(created);
  ASSERT_TRUE(m.Close(*created));
  EXPECT_EQ(m.SymbolicLinkTarget("e\\L"), "");
  EXPECT_EQ(m.Contents("o\\T"), "target");
}

TEST(MemoryPlatformPowerCut, LinksOpenFilesAndTheLockGo) {
  MemoryPlatform m;
  m.AddFile("d\\A", "old");
  ASSERT_EQ(m.LockDirectory("d\\"), LockOutcome::kLocked);
  ASSERT_EQ(m.Link("d\\A", "d\\B"), LinkOutcome::kLinked);
  ASSERT_TRUE(m.Open("d\\A", Access::kReadOnly));
  ASSERT_EQ(m.LinkCount("d\\A"), 2);
  m.CutPower();
  EXPECT_EQ(m.List("d"), std::vector<std::string>{"A"});
  EXPECT_EQ(m.LinkCount("d\\A"), 1);
  EXPECT_EQ(m.OpenFileCount(), 0);
  EXPECT_FALSE(m.LockTaken());
}

}  // namespace
}  // namespace orbcull::platform
