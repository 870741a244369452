#include "driver/run.h"

#include <new>
#include <string>

#include "backup/rotation.h"
#include "calendar/cutoff.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "satdb/selection.h"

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

constexpr std::string_view kOldName = "SATEL.DAT";
constexpr std::string_view kNewName = "SATEL.$$$";

// "ERROR n: text" and, where given, a second line under the text.
void WriteError(platform::Platform& platform, int number, std::string_view text,
                std::string_view second_line = {}) {
  std::string message = "ERROR " + std::to_string(number) + ": ";
  message.append(text).append("\r\n");
  if (!second_line.empty())
    message.append("         ").append(second_line).append("\r\n");
  platform.WriteOutput(message);
}

std::string Quoted(std::string_view lead, const std::string& directory,
                   std::string_view name, std::string_view tail) {
  std::string text(lead);
  text.append("\"").append(directory).append(name).append("\"").append(tail);
  return text;
}

calendar::Date CalendarDate(platform::LocalDate today) {
  return calendar::Date{static_cast<uint8_t>(today.day),
                        static_cast<uint8_t>(today.month),
                        static_cast<uint16_t>(today.year)};
}

// `in_stages` is set from the line of progress marks to the end of the
// listing, where the console may stand in the middle of a line.
int Run(platform::Platform& platform, satdb::SheetUpdater update_sheet, bool& in_stages) {
  ShowBanner(platform, kTitle);
  const std::vector<std::string> arguments = platform.Arguments();
  if (arguments.size() != 2) {
    PausePrompt(platform);
    platform.WriteOutput(kUsage);
    return kExitUsage;
  }
  const std::string& months_text = arguments[1];
  const std::optional<int32_t> months = ParseMonthCount(months_text);
  if (!months) {
    WriteError(platform, 3, "Illegal month specification: " + months_text);
    return kExitIllegalMonths;
  }
  if (*months < 3) {
    WriteError(platform, 4, "Can't specify less than 3 months.",
               "You specified " + months_text + " months.");
    return kExitTooFewMonths;
  }
  const std::string directory = NormaliseDirectory(arguments[0]);
  const std::string old_name = directory + std::string(kOldName);
  const std::string new_name = directory + std::string(kNewName);

  const std::optional<platform::File> old_database =
      platform.Open(old_name, platform::Access::kReadWrite);
  if (!old_database) {
    WriteError(platform, 1, "Can't find old satellite database.",
               Quoted("Specified as ", directory, kOldName, "."));
    return kExitNoOldDatabase;
  }
  // One run at a time: a second one would truncate this run's new database.
  // A file system without locks does not stop the run.
  std::optional<platform::File> new_database;
  if (platform.LockDirectory(directory) != platform::LockOutcome::kHeldElsewhere) {
    new_database = platform.Create(new_name);
  }
  if (!new_database) {
    WriteError(platform, 2, "Can't create new satellite database.",
               Quoted("Specified as ", directory, kNewName, "."));
    platform.Close(*old_database);
    return kExitNoNewDatabase;
  }

  const int32_t cutoff_day = calendar::DayNumberFromToday(CalendarDate(platform.Today()),
                                                          0, -int64_t{*months}, 0);
  in_stages = true;
  const satdb::Selection selection =
      satdb::LocateValidSatellites(platform, *old_database, cutoff_day);
  const bool whole = satdb::ExtractValidSatellites(
      platform, *old_database, *new_database, selection.list, directory, update_sheet);
  in_stages = false;
  if (!whole || selection.lost_record) {
    platform.WriteOutput(
        "ERROR 5: Can't write new satellite database.\r\n" +
        Quoted("         Old database kept as ", directory, kOldName, ".\r\n"));
    platform.Delete(new_name);
    return kExitNewDatabaseIncomplete;
  }
  if (!backup::RotateBackups(platform, directory)) {
    platform.WriteOutput(
        "ERROR 6: Can't replace satellite database.\r\n" +
        Quoted("         New database left as ", directory, kNewName, ".\r\n"));
    return kExitNotReplaced;
  }
  return kExitDone;
}

}  // namespace

int RunTool(platform::Platform& platform, satdb::SheetUpdater update_sheet) {
  int code;
  bool in_stages = false;
  try {
    code = Run(platform, update_sheet, in_stages);
  } catch (const std::bad_alloc&) {
    // The message gets a line of its own, also after the progress marks.
    platform.WriteOutput(in_stages ? "\r\nERROR 203: Out of memory.\r\n"
                                   : "ERROR 203: Out of memory.\r\n");
    code = kExitOutOfMemory;
  }
  platform.FlushOutput();
  return code;
}

}  // namespace orbcull::driver
