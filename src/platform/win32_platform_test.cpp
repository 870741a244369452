#include "platform/win32_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/platform_contract.h"
#include "support/platform_files.h"

namespace orbcull::platform {
namespace {

using test::Packed;
using test::ReadAll;

// --- Helpers ------------------------------------------------------------

std::wstring Wide(std::string_view text) {
  return WideText(text).value_or(L"");
}

// A fresh directory under the temporary directory, removed with everything
// in it (read-only and hidden files too).
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    static int counter = 0;
    path_ = NarrowText(std::wstring_view(base, length)) + "orbcull-win32-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    CreateDirectoryW(Wide(path_).c_str(), nullptr);
  }
  ~TempDir() { Remove(*WideName(path_)); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // A full name as the tool forms it: the directory, a backslash, the name.
  std::string Name(std::string_view file) const {
    return path_ + "\\" + std::string(file);
  }

 private:
  static void Remove(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = path + L"\\" + name;
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(full);
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(listing, &entry));
      FindClose(listing);
    }
    RemoveDirectoryW(path.c_str());
  }

  std::string path_;
};

bool PutFile(const std::string& name, std::string_view bytes) {
  HANDLE file = CreateFileW(WideName(name)->c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                            &written, nullptr) &&
                  written == bytes.size();
  return CloseHandle(file) && ok;
}

std::optional<std::string> GetFile(const std::string& name) {
  HANDLE file = CreateFileW(WideName(name)->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.append(chunk, got);
  }
  CloseHandle(file);
  return bytes;
}

DWORD AttributesOf(const std::string& name) {
  return GetFileAttributesW(WideName(name)->c_str());
}

bool Exists(const std::string& name) {
  return AttributesOf(name) != INVALID_FILE_ATTRIBUTES;
}

void SetAttributes(const std::string& name, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(WideName(name)->c_str(), attributes)) << name;
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Win32Platform platform_;
};

// --- Names and arguments -------------------------------------------------

TEST(Win32NamesTest, TextIsUtf8InsideAndUtf16Outside) {
  const std::string text = "Sat\xC3\xA9lites \xE6\x98\x9F \xF0\x9F\x9B\xB0";
  const std::optional<std::wstring> wide = WideText(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, std::wstring(L"Sat\u00E9lites \u661F \U0001F6F0"));
  EXPECT_EQ(NarrowText(*wide), text);
  EXPECT_EQ(WideText(""), std::wstring());
  // Bytes that are no UTF-8 name no file.
  EXPECT_FALSE(WideText("SAT\xFF.DAT"));
  EXPECT_FALSE(WideText("\xC3"));
}

TEST(Win32NamesTest, LongFullNamesTakeTheLongForm) {
  EXPECT_EQ(WideName("C:\\SATS\\SATEL.DAT"), std::wstring(L"C:\\SATS\\SATEL.DAT"));
  EXPECT_EQ(WideName("\\SATEL.DAT"), std::wstring(L"\\SATEL.DAT"));
  std::string deep = "C:\\";
  for (int i = 0; i < 30; ++i) deep += "directory\\";
  EXPECT_EQ(WideName(deep + "SATEL.DAT"), L"\\\\?\\" + Wide(deep) + L"SATEL.DAT");
  // Slashes and dots as the plain form takes them.
  std::string slashed = "C:/";
  for (int i = 0; i < 30; ++i) slashed += "directory/./";
  EXPECT_EQ(WideName(slashed + "SATEL.DAT"), L"\\\\?\\" + Wide(deep) + L"SATEL.DAT");
  std::string network = "\\\\server\\share\\";
  for (int i = 0; i < 30; ++i) network += "directory\\";
  EXPECT_EQ(WideName(network + "SATEL.DAT"),
            L"\\\\?\\UNC\\server\\share\\" + Wide(deep.substr(3)) + L"SATEL.DAT");
  EXPECT_EQ(WideName("\\\\?\\C:\\SATEL.DAT"), std::wstring(L"\\\\?\\C:\\SATEL.DAT"));
}

TEST(Win32NamesTest, CommandLineSplitsAsCommandLineToArgvW) {
  struct Case {
    const wchar_t* line;
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {
      {L"orbcull C:\\SATS 12", {"C:\\SATS", "12"}},
      {L"\"C:\\Program Files\\orbcull.exe\" \"C:\\My Sats\" 12", {"C:\\My Sats", "12"}},
      // A backslash before a quote escapes it: the quote ends nothing.
      {L"orbcull \"C:\\My Sats\\\" 12", {"C:\\My Sats\" 12"}},
      {L"orbcull \"C:\\My Sats\\\\\" 12", {"C:\\My Sats\\", "12"}},
      {L"orbcull C:\\SATS\\ 12", {"C:\\SATS\\", "12"}},
      {L"orbcull \"\" 12", {"", "12"}},
      {L"orbcull   a\\\\b   \" 12\"", {"a\\\\b", " 12"}},
      {L"orbcull D:\\Sat\u00E9lites 12", {"D:\\Sat\xC3\xA9lites", "12"}},
      {L"orbcull", {}},
      {L"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(NarrowText(c.line));
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
  }
}

// --- File times ---------------------------------------------------------------

TEST_F(Win32PlatformTest, PackedTimesSurviveASetAndARead) {
  const std::optional<File> file = platform_.Create(dir_.Name("07530.SAT"));
  ASSERT_TRUE(file);
  // Every month of a few years, days at both ends, times across the day.
  for (const int year : {1980, 1993, 2000, 2024, 2038, 2107}) {
    for (int month = 1; month <= 12; ++month) {
      for (const int day : {1, 15, 28}) {
        const PackedDateTime stamp = Packed(year, month, day, (month * 7 + day) % 24,
                                            (day * 13) % 60, (month * 2 + day * 2) % 60);
        ASSERT_TRUE(platform_.SetFileTime(*file, stamp));
        ASSERT_EQ(platform_.GetFileTime(*file), stamp)
            << year << "-" << month << "-" << day;
      }
    }
  }
  // Fields past their range are set as the dates they carry over to.
  ASSERT_TRUE(platform_.SetFileTime(*file, Packed(1993, 13, 10, 0, 0, 0)));
  EXPECT_EQ(platform_.GetFileTime(*file), Packed(1994, 1, 10, 0, 0, 0));
  EXPECT_TRUE(platform_.Close(*file));
}

TEST_F(Win32PlatformTest, TimesOutsideThePackedYearsCannotBeRead) {
  ASSERT_TRUE(PutFile(dir_.Name("OLD.SAT"), "x"));
  struct Case {
    WORD year;
    bool readable;
  };
  for (const Case c : {Case{1979, false}, Case{1980, true}, Case{2107, true},
                       Case{2108, false}, Case{2200, false}}) {
    SCOPED_TRACE(c.year);
    // Midsummer noon, so that no zone's offset moves it into another year.
    SYSTEMTIME universal = {};
    universal.wYear = c.year;
    universal.wMonth = 6;
    universal.wDay = 30;
    universal.wHour = 12;
    FILETIME time;
    ASSERT_TRUE(SystemTimeToFileTime(&universal, &time));
    HANDLE handle =
        CreateFileW(WideName(dir_.Name("OLD.SAT"))->c_str(), FILE_WRITE_ATTRIBUTES, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
    CloseHandle(handle);
    const std::optional<File> file =
        platform_.Open(dir_.Name("OLD.SAT"), Access::kReadOnly);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform_.GetFileTime(*file).has_value(), c.readable);
    EXPECT_TRUE(platform_.Close(*file));
  }
}

// A date set by name lands on the file of that name, read-only or not; a
// directory or a missing name takes none.
TEST_F(Win32PlatformTest, DatesSetByName) {
  ASSERT_TRUE(PutFile(dir_.Name("07530.SAT"), "sheet"));
  ASSERT_TRUE(PutFile(dir_.Name("SATEL.BAK"), "backup"));
  SetAttributes(dir_.Name("SATEL.BAK"), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryW(WideName(dir_.Name("00001.SAT"))->c_str(), nullptr));
  for (const char* name : {"07530.SAT", "SATEL.BAK"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        platform_.SetFileTimeByName(dir_.Name(name), Packed(1993, 5, 3, 2, 41, 16)));
    const std::optional<File> file = platform_.Open(dir_.Name(name), Access::kReadOnly);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform_.GetFileTime(*file), Packed(1993, 5, 3, 2, 41, 16));
    EXPECT_TRUE(platform_.Close(*file));
  }
  // Fields that name no real time carry over here too.
  ASSERT_TRUE(
      platform_.SetFileTimeByName(dir_.Name("07530.SAT"), Packed(1993, 2, 30, 0, 0, 0)));
  const std::optional<File> file =
      platform_.Open(dir_.Name("07530.SAT"), Access::kReadOnly);
  ASSERT_TRUE(file);
  EXPECT_EQ(platform_.GetFileTime(*file), Packed(1993, 3, 2, 0, 0, 0));
  EXPECT_TRUE(platform_.Close(*file));
  EXPECT_FALSE(
      platform_.SetFileTimeByName(dir_.Name("00001.SAT"), Packed(1993, 5, 3, 0, 0, 0)));
  EXPECT_FALSE(
      platform_.SetFileTimeByName(dir_.Name("99999.SAT"), Packed(1993, 5, 3, 0, 0, 0)));
  EXPECT_FALSE(Exists(dir_.Name("99999.SAT")));
}

// --- Kinds of file ----------------------------------------------------------------

// Beside the directories and special files of the contract test: a
// device name is no regular file either, wherever it stands.
TEST_F(Win32PlatformTest, DeviceNamesAreNoRegularFiles) {
  ASSERT_TRUE(CreateDirectoryW(WideName(dir_.Name("SATEL.DAT"))->c_str(), nullptr));
  EXPECT_FALSE(platform_.Open("NUL", Access::kReadOnly));
  EXPECT_FALSE(platform_.Open(dir_.Name("SATEL.DAT") + "\\..\\NUL", Access::kReadWrite));
}

// An open file is never emptied, whichever way its name is spelt.
TEST_F(Win32PlatformTest, CreateLeavesAnOpenFileAloneInAnySpelling) {
  ASSERT_TRUE(PutFile(dir_.Name("SATEL.DAT"), "the database"));
  const std::optional<File> open =
      platform_.Open(dir_.Name("SATEL.DAT"), Access::kReadOnly);
  ASSERT_TRUE(open);
  EXPECT_FALSE(platform_.Create(dir_.Name("SATEL.DAT")));
  EXPECT_FALSE(platform_.Create(dir_.Name("satel.dat")));
  EXPECT_TRUE(platform_.Close(*open));
  EXPECT_EQ(GetFile(dir_.Name("SATEL.DAT")), "the database");
}

// --- Names in a directory -------------------------------------------------------

// Names differ only in the case of their letters, as the file system
// compares them: a rename onto another spelling of a name is refused too.
TEST_F(Win32PlatformTest, RenameNeverReplacesInAnySpelling) {
  ASSERT_TRUE(PutFile(dir_.Name("SATEL.B00"), "newer"));
  ASSERT_TRUE(PutFile(dir_.Name("SATEL.B01"), "older"));
  EXPECT_FALSE(platform_.Rename(dir_.Name("SATEL.B00"), dir_.Name("satel.b01")));
  EXPECT_EQ(GetFile(dir_.Name("SATEL.B00")), "newer");
  EXPECT_EQ(GetFile(dir_.Name("SATEL.B01")), "older");
  EXPECT_TRUE(platform_.Rename(dir_.Name("satel.b01"), dir_.Name("SATEL.B02")));
  EXPECT_FALSE(platform_.Rename(dir_.Name("SATEL.B01"), dir_.Name("SATEL.B03")));
  EXPECT_EQ(GetFile(dir_.Name("SATEL.B02")), "older");
}

// Every file is opened sharing delete: a name the run holds open can still
// be renamed and deleted, by the run and by others.
TEST_F(Win32PlatformTest, OpenNamesCanBeRenamedAndDeleted) {
  ASSERT_TRUE(PutFile(dir_.Name("07530.SAT"), "sheet"));
  ASSERT_TRUE(PutFile(dir_.Name("SATEL.B05"), "backup"));
  const std::optional<File> sheet =
      platform_.Open(dir_.Name("07530.SAT"), Access::kReadWrite);
  const std::optional<File> backup =
      platform_.Open(dir_.Name("SATEL.B05"), Access::kReadOnly);
  ASSERT_TRUE(sheet && backup);
  EXPECT_TRUE(MoveFileExW(WideName(dir_.Name("SATEL.B05"))->c_str(),
                          WideName(dir_.Name("SATEL.B06"))->c_str(), 0));
  EXPECT_TRUE(platform_.Delete(dir_.Name("07530.SAT")));
  EXPECT_EQ(ReadAll(platform_, *backup, 100), "backup");
  EXPECT_TRUE(platform_.Close(*sheet));
  EXPECT_TRUE(platform_.Close(*backup));
  EXPECT_FALSE(Exists(dir_.Name("07530.SAT")));
}

TEST_F(Win32PlatformTest, SearchSeesPlainFilesByTheirLongNamesOnly) {
  for (const char* name :
       {"SATEL.B00", "satel.b01", "SATEL.B02", "SATEL.B03", "SATEL.B04", "SATEL.B0",
        "SATEL.B0000", "SATEL.B10", "SATEL.B05.OLD"}) {
    ASSERT_TRUE(PutFile(dir_.Name(name), name));
  }
  SetAttributes(dir_.Name("SATEL.B02"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir_.Name("SATEL.B03"), FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir_.Name("SATEL.B04"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(CreateDirectoryW(WideName(dir_.Name("SATEL.B06"))->c_str(), nullptr));
  std::vector<std::string> found = platform_.FindMatches(dir_.Name("SATEL.B0?"));
  std::sort(found.begin(), found.end());
  // B02 is hidden, B03 system, B06 a directory; a name whose long form
  // does not match (SATEL.B0000) does not match by a short one either.
  EXPECT_EQ(found, (std::vector<std::string>{"SATEL.B0", "SATEL.B00", "SATEL.B04",
                                             "satel.b01"}));
  EXPECT_TRUE(platform_.FindMatches(dir_.Name("SATEL.B7?")).empty());
  EXPECT_TRUE(platform_.FindMatches(dir_.Name("NO SUCH DIRECTORY\\SATEL.B??")).empty());
  // One name without wildcards, looked up alone under the same rules.
  const std::pair<const char*, std::vector<std::string>> kOneName[] = {
      {"SATEL.B00", {"SATEL.B00"}},
      {"SATEL.B01", {"satel.b01"}},
      {"SATEL.B02", {}},
      {"SATEL.B03", {}},
      {"SATEL.B04", {"SATEL.B04"}},
      {"SATEL.B06", {}},
      {"SATEL.B07", {}},
  };
  for (const auto& [name, expected] : kOneName) {
    EXPECT_EQ(platform_.FindMatches(dir_.Name(name)), expected) << name;
    EXPECT_EQ(platform_.Exists(dir_.Name(name)), !expected.empty()) << name;
  }
}

// --- Names past MAX_PATH and beyond ASCII ----------------------------------------

TEST_F(Win32PlatformTest, LongAndNonAsciiDirectoriesWorkWhole) {
  std::string long_dir = dir_.path();
  while (long_dir.size() < 300) {
    long_dir += "\\Sat\xC3\xA9lites \xE6\x98\x9F 0123456789";
    ASSERT_TRUE(CreateDirectoryW(WideName(long_dir)->c_str(), nullptr));
  }
  const std::string name = long_dir + "\\SATEL.DAT";
  const std::optional<File> file = platform_.Create(name);
  ASSERT_TRUE(file);
  EXPECT_EQ(platform_.Write(*file, "database", 8), 8);
  EXPECT_TRUE(platform_.SetFileTime(*file, Packed(1993, 5, 3, 2, 41, 16)));
  EXPECT_TRUE(platform_.Close(*file));
  EXPECT_EQ(GetFile(name), "database");
  EXPECT_EQ(platform_.Link(name, long_dir + "\\SATEL.B00"), LinkOutcome::kLinked);
  EXPECT_TRUE(platform_.Rename(long_dir + "\\SATEL.B00", long_dir + "\\SATEL.B01"));
  EXPECT_EQ(platform_.FindMatches(long_dir + "\\SATEL.B??"),
            std::vector<std::string>{"SATEL.B01"});
  EXPECT_EQ(platform_.LockDirectory(long_dir + "\\"), LockOutcome::kLocked);
  EXPECT_TRUE(platform_.Delete(long_dir + "\\SATEL.B01"));
  const std::optional<File> again = platform_.Open(name, Access::kReadWrite);
  ASSERT_TRUE(again);
  EXPECT_EQ(platform_.GetFileTime(*again), Packed(1993, 5, 3, 2, 41, 16));
  EXPECT_TRUE(platform_.Close(*again));
}

// --- The lock -----------------------------------------------------------------------

// The lock belongs to the thread that took it, as the tool's one thread
// holds it until the process ends; a thread stands in for another run here.
TEST_F(Win32PlatformTest, LockIsHeldAgainstEveryOtherHolder) {
  const std::string directory = dir_.path() + "\\";
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LockOutcome first = LockOutcome::kFailed;
  std::thread holder([&] {
    first = platform_.LockDirectory(directory);
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
  });
  WaitForSingleObject(taken, INFINITE);
  EXPECT_EQ(first, LockOutcome::kLocked);
  // Every spelling of the directory meets the same lock.
  std::string upper = dir_.path();
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::string slashed = dir_.path();
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  for (const std::string& spelling :
       {directory, dir_.path(), upper + "\\", slashed + "/", dir_.path() + "\\.\\"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(platform_.LockDirectory(spelling), LockOutcome::kHeldElsewhere);
  }
  // Another directory has a lock of its own; none leaves a file behind.
  TempDir other;
  EXPECT_EQ(platform_.LockDirectory(other.path() + "\\"), LockOutcome::kLocked);
  EXPECT_TRUE(platform_.FindMatches(directory + "*.*").empty());
  EXPECT_EQ(platform_.LockDirectory(dir_.Name("NO SUCH DIRECTORY\\")),
            LockOutcome::kFailed);
  SetEvent(release);
  holder.join();
  // A holder that ended without letting go has released the lock.
  EXPECT_EQ(platform_.LockDirectory(directory), LockOutcome::kLocked);
  CloseHandle(release);
  CloseHandle(taken);
}

// The locked directory is held for the run without delete sharing: nobody
// gets the delete access that renaming or moving it takes, so it cannot be
// moved while the run is in it, and the run's own names in it still change.
TEST_F(Win32PlatformTest, TheLockedDirectoryIsHeldAgainstMoving) {
  const std::string run = dir_.Name("run");
  ASSERT_TRUE(CreateDirectoryW(WideName(run)->c_str(), nullptr));
  const auto open_for_moving = [&] {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(WideName(run)->c_str(), DELETE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE) return error;
    CloseHandle(handle);
    return DWORD{ERROR_SUCCESS};
  };
  {
    Win32Platform platform;
    ASSERT_EQ(platform.LockDirectory(run + "\\"), LockOutcome::kLocked);
    EXPECT_EQ(open_for_moving(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_FALSE(
        MoveFileExW(WideName(run)->c_str(), WideName(dir_.Name("moved"))->c_str(), 0));
    EXPECT_FALSE(Exists(dir_.Name("moved")));
    const std::optional<File> file = platform.Create(run + "\\SATEL.$$$");
    ASSERT_TRUE(file);
    EXPECT_EQ(platform.Write(*file, "new", 3), 3);
    EXPECT_TRUE(platform.Close(*file));
    EXPECT_TRUE(platform.Rename(run + "\\SATEL.$$$", run + "\\SATEL.DAT"));
    EXPECT_TRUE(platform.Delete(run + "\\SATEL.DAT"));
  }
  // Once the run has ended, the directory is free again.
  EXPECT_EQ(open_for_moving(), DWORD{ERROR_SUCCESS});
}

// --- Console ------------------------------------------------------------------------

// Points a standard handle at `handle` for the life of the object.
class StandardHandle {
 public:
  StandardHandle(DWORD which, HANDLE handle)
      : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~StandardHandle() { SetStdHandle(which_, saved_); }
  StandardHandle(const StandardHandle&) = delete;
  StandardHandle& operator=(const StandardHandle&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

TEST_F(Win32PlatformTest, OutputToAFileIsBufferedAndUntranslated) {
  const std::wstring name = *WideName(dir_.Name("console.txt"));
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string text = std::string("line\r\n\f\x1B[2J\x1B[H\rsecond\n\0end", 28);
  {
    const StandardHandle output(STD_OUTPUT_HANDLE, file);
    Win32Platform platform;
    EXPECT_EQ(platform.OutputKind(), StandardOutput::kFile);
    platform.WriteOutput(text);
    EXPECT_EQ(GetFile(dir_.Name("console.txt")), "");  // still buffered
    platform.WriteOutput(std::string(70000, 'x'));
  }
  CloseHandle(file);
  EXPECT_EQ(GetFile(dir_.Name("console.txt")), text + std::string(70000, 'x'));

  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  {
    const StandardHandle output(STD_OUTPUT_HANDLE, null_device);
    Win32Platform platform;
    EXPECT_EQ(platform.OutputKind(), StandardOutput::kDevice);
    platform.WriteOutput(text);
  }
  CloseHandle(null_device);
}

TEST_F(Win32PlatformTest, KeysFromRedirectedInputAreBytes) {
  ASSERT_TRUE(PutFile(dir_.Name("keys"), std::string("a\0\x3B\xE0", 4)));
  HANDLE file = CreateFileW(WideName(dir_.Name("keys"))->c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    const StandardHandle input(STD_INPUT_HANDLE, file);
    Win32Platform platform;
    for (const uint8_t code : {uint8_t{'a'}, uint8_t{0}, uint8_t{0x3B}, uint8_t{0xE0}}) {
      const KeyPress key = platform.ReadKey();
      EXPECT_EQ(key.kind, KeyPress::Kind::kCharacter);
      EXPECT_EQ(key.code, code);
    }
    EXPECT_EQ(platform.ReadKey().kind, KeyPress::Kind::kEndOfInput);
  }
  CloseHandle(file);
}

// Standard input is read as a file is, to its end; standard error is
// written at once, untranslated.
TEST_F(Win32PlatformTest, StandardInputAndError) {
  const std::string text =
      std::string("1 25544U\r\n\0\xff", 13) + std::string(70000, 'x');
  ASSERT_TRUE(PutFile(dir_.Name("input"), text));
  HANDLE input = CreateFileW(WideName(dir_.Name("input"))->c_str(), GENERIC_READ,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  const std::wstring errors = *WideName(dir_.Name("errors.txt"));
  HANDLE error = CreateFileW(errors.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  {
    const StandardHandle in(STD_INPUT_HANDLE, input);
    const StandardHandle err(STD_ERROR_HANDLE, error);
    Win32Platform platform({});
    std::string got;
    char buffer[4096];
    int64_t n;
    while ((n = platform.ReadInput(buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, text);
    platform.WriteError("a.tle:3: checksum of line 1 fails\n");
    EXPECT_EQ(GetFile(dir_.Name("errors.txt")), "a.tle:3: checksum of line 1 fails\n");
  }
  CloseHandle(input);
  CloseHandle(error);
}

TEST(Win32TodayTest, IsTheLocalDate) {
  Win32Platform platform;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const LocalDate today = platform.Today();
  EXPECT_EQ(today.year, now.wYear);
  EXPECT_EQ(today.month, now.wMonth);
  EXPECT_EQ(today.day, now.wDay);
}

}  // namespace
}  // namespace orbcull::platform

// The Win32 platform in a fresh temporary directory, for the contract test.
orbcull::test::ContractBench orbcull::test::HostBench() {
  namespace p = orbcull::platform;
  const auto dir = std::make_shared<p::TempDir>();
  const auto full = [dir](const std::string& plain) { return dir->Name(plain); };
  ContractBench bench;
  bench.keep = dir;
  bench.platform = std::make_shared<p::Win32Platform>();
  bench.directory = dir->path() + "\\";
  bench.lay_file = [full](const std::string& plain, const std::string& bytes) {
    ASSERT_TRUE(p::PutFile(full(plain), bytes)) << plain;
  };
  bench.lay_directory = [full](const std::string& plain) {
    ASSERT_TRUE(CreateDirectoryW(p::WideName(full(plain))->c_str(), nullptr)) << plain;
  };
  // Windows has no FIFO or device to put in a file's place.
  bench.set_read_only = [full](const std::string& plain, bool read_only) {
    p::SetAttributes(full(plain),
                     read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  };
  bench.bytes_of = [full](const std::string& plain) -> std::optional<std::string> {
    const DWORD attributes = p::AttributesOf(full(plain));
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    return p::GetFile(full(plain));
  };
  bench.exists = [full](const std::string& plain) { return p::Exists(full(plain)); };
  return bench;
}
