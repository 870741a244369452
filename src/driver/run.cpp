#include "driver/run.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "backup/rotation.h"
#include "calendar/cutoff.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "satdb/file_names.h"
#include "satdb/selection.h"
#include "sheets/element_sheet.h"

namespace orbcull::driver {

namespace {

constexpr std::string_view kUsage =
    "Syntax:  ORBCULL path months\r\n"
    "\r\n"
    "  where  path    is the path to the directory containing your satellite\r\n"
    "                 database,\r\n"
    "    and  months  is the number of months during which records are valid.\r\n"
    "                 and has a minimum value of 3 months.\r\n"
    "\r\n"
    "This program scans through your Satellite Kepler database, and produces a new\r\n"
    "database containing only records which were last updated during the number of\r\n"
    "months specified, with just two exceptions...\r\n"
    "\r\n"
    "a. If an entry is found for a satellite called \"SUN\", it will be retained.\r\n"
    "\r\n"
    "b. If an entry is found for a satellite called \"MOON\", it will be retained.\r\n"
    "\r\n"
    "This program will keep as many backup copies of the database as you permit it\r\n"
    "up to a limit of 101 such backups.\r\n";

// Each numbered message with the exit code that goes with it, in one place,
// so that a text and its code cannot drift apart. The detail of a run (the
// argument as typed, the directory) goes between `lead` and `tail` on the
// second line, followed by the file it names, or at the end of the first
// line when there is no second line.
struct NumberedMessage {
  ExitCode code;
  std::string_view text;
  std::string_view lead;
  std::string_view file;
  std::string_view tail;
};

constexpr NumberedMessage kMessages[] = {
    {kExitNoOldDatabase, "Can't find old satellite database.", "Specified as \"",
     satdb::kDatabaseName, "\"."},
    {kExitNoNewDatabase, "Can't create new satellite database.", "Specified as \"",
     satdb::kNewDatabaseName, "\"."},
    {kExitIllegalMonths, "Illegal month specification: ", {}, {}, {}},
    {kExitTooFewMonths,
     "Can't specify less than 3 months.",
     "You specified ",
     {},
     " months."},
    {kExitNewDatabaseIncomplete, "Can't write new satellite database.",
     "Old database kept as \"", satdb::kDatabaseName, "\"."},
    {kExitNotReplaced, "Can't replace satellite database.", "New database left as \"",
     satdb::kNewDatabaseName, "\"."},
    {kExitOutOfMemory, "Out of memory.", {}, {}, {}},
};

// Writes the pieces as one piece of output. Short texts are put together
// without allocating, so that the out-of-memory message can still be made.
void WriteJoined(platform::Platform& platform,
                 std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  std::array<char, 512> small;
  std::string large;
  char* out = small.data();
  if (total > small.size()) {
    large.resize(total);
    out = large.data();
  }
  size_t used = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    std::memcpy(out + used, piece.data(), piece.size());
    used += piece.size();
  }
  platform.WriteOutput(std::string_view(out, total));
}

// The message of `code`: "ERROR n: text" and, where it has one, a second
// line under the text. Returns the code.
int Report(platform::Platform& platform, ExitCode code, std::string_view detail = {},
           std::string_view before = {}) {
  const NumberedMessage* message = &kMessages[0];
  for (const NumberedMessage& m : kMessages) {
    if (m.code == code) message = &m;
  }
  std::array<char, 16> number;
  const auto end =
      std::to_chars(number.data(), number.data() + number.size(), static_cast<int>(code))
          .ptr;
  const std::string_view digits(number.data(), static_cast<size_t>(end - number.data()));
  if (message->lead.empty()) {
    WriteJoined(platform,
                {before, "ERROR ", digits, ": ", message->text, detail, "\r\n"});
  } else {
    WriteJoined(platform, {before, "ERROR ", digits, ": ", message->text, "\r\n         ",
                           message->lead, detail, message->file, message->tail, "\r\n"});
  }
  return code;
}

calendar::Date CalendarDate(platform::LocalDate today) {
  return calendar::Date{static_cast<uint8_t>(today.day),
                        static_cast<uint8_t>(today.month),
                        static_cast<uint16_t>(today.year)};
}

// The two databases of a run, open: the old one to read, the new one
// created beside it.
struct Databases {
  platform::File old_database;
  platform::File new_database;
};

// Locks the directory and opens the two databases; none where one cannot
// be opened, the failure reported, its exit code in `failure`.
std::optional<Databases> OpenDatabases(platform::Platform& platform,
                                       const backup::Rotation& rotation, int& failure) {
  const std::string& directory = rotation.directory;
  // One run at a time, locked before the database is opened: a run that
  // opened it first could cull the copy that a finishing run has just made
  // SATEL.B00. Only a file system without locks lets a run go on unlocked.
  const platform::LockOutcome lock = platform.LockDirectory(directory);
  const std::optional<platform::File> old_database =
      platform.Open(rotation.database, platform::Access::kReadWrite);
  if (!old_database) {
    failure = Report(platform, kExitNoOldDatabase, directory);
    return std::nullopt;
  }
  std::optional<platform::File> new_database;
  if (lock == platform::LockOutcome::kLocked ||
      lock == platform::LockOutcome::kUnsupported) {
    // A new file of the run's own, as private as the database it replaces.
    new_database = platform.Create(
        rotation.new_database,
        platform::CreateOptions{platform::Existing::kReplace, *old_database});
  }
  if (!new_database) {
    platform.Close(*old_database);
    failure = Report(platform, kExitNoNewDatabase, directory);
    return std::nullopt;
  }
  return Databases{*old_database, *new_database};
}

// The two stages: selection of the records dated from `cutoff_day` on,
// then extraction with the sheets. True when the new database is whole and
// holds every record selected; the old database is closed.
bool Cull(platform::Platform& platform, const Databases& databases,
          const std::string& directory, int32_t cutoff_day, Sheets keeping) {
  satdb::Selection selection =
      satdb::LocateValidSatellites(platform, databases.old_database, cutoff_day);
  // A selection that lost a record may hold an older duplicate in its
  // place: its sheet would go back to older elements in a run that keeps
  // the old database. Stage 2 then lists as usual but writes no sheet.
  sheets::SheetPass sheet_pass;
  sheet_pass.directory = directory;
  sheet_pass.owner_of = databases.old_database;
  const bool whole = satdb::ExtractValidSatellites(
      platform, databases.old_database, databases.new_database, std::move(selection.list),
      selection.lost_record || keeping == Sheets::kLeftAlone
          ? satdb::SheetKeeper{}
          : sheets::SheetKeeperOf(sheet_pass));
  return whole && !selection.lost_record;
}

// The rotation and swap of a new database that is `ready`, or its close;
// the exit code of the run.
int ReplaceDatabase(platform::Platform& platform, backup::Rotation& rotation,
                    platform::File new_database, bool ready) {
  backup::SwapOutcome swap = backup::SwapOutcome::kNotWritten;
  if (!ready) {
    platform.Close(new_database);
  } else {
    swap = backup::RotateAndSwap(platform, rotation, new_database);
  }
  switch (swap) {
    case backup::SwapOutcome::kReplaced:
      return kExitDone;
    case backup::SwapOutcome::kNotReplaced:
      return Report(platform, kExitNotReplaced, rotation.directory);
    case backup::SwapOutcome::kNotWritten:
      break;
  }
  Report(platform, kExitNewDatabaseIncomplete, rotation.directory);
  platform.Delete(rotation.new_database);
  return kExitNewDatabaseIncomplete;
}

// `in_stages` is set from the line of progress marks to the end of the
// listing, where the console may stand in the middle of a line.
int Run(platform::Platform& platform, const std::vector<std::string>& arguments,
        Sheets keeping, bool& in_stages) {
  ShowBanner(platform, kTitle);
  if (arguments.size() != 2) {
    PausePrompt(platform);
    platform.WriteOutput(kUsage);
    return kExitUsage;
  }
  const std::string& months_text = arguments[1];
  const std::optional<int32_t> months = ParseMonthCount(months_text);
  if (!months) return Report(platform, kExitIllegalMonths, months_text);
  if (*months < 3) return Report(platform, kExitTooFewMonths, months_text);
  // Every name and buffer of the rotation is made now, so that running out
  // of memory cannot stop it half-way.
  backup::Rotation rotation = backup::PrepareRotation(NormaliseDirectory(arguments[0]));
  int failure = kExitDone;
  const std::optional<Databases> databases = OpenDatabases(platform, rotation, failure);
  if (!databases) return failure;
  // The old database's owner, group and permission bits, or a database not
  // written: a database left to root, or more open than the old one, would
  // lock the user out or let others in.
  const bool owned =
      platform.TakeOwnership(databases->new_database, databases->old_database, true);
  const int32_t cutoff_day = calendar::DayNumberFromToday(CalendarDate(platform.Today()),
                                                          0, -int64_t{*months}, 0);
  in_stages = true;
  const bool whole = Cull(platform, *databases, rotation.directory, cutoff_day, keeping);
  in_stages = false;
  return ReplaceDatabase(platform, rotation, databases->new_database, whole && owned);
}

}  // namespace

int RunTool(platform::Platform& platform, const std::vector<std::string>& arguments,
            Sheets keeping) {
  int code;
  bool in_stages = false;
  try {
    code = Run(platform, arguments, keeping, in_stages);
  } catch (const std::bad_alloc&) {
    // The message gets a line of its own, also after the progress marks.
    code = Report(platform, kExitOutOfMemory, {}, in_stages ? "\r\n" : "");
  }
  platform.FlushOutput();
  return code;
}

}  // namespace orbcull::driver
