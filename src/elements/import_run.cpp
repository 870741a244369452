#include "elements/import_run.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "elements/import_steps.h"
#include "elements/values.h"
#include "satdb/file_names.h"

namespace orbcull::elements {

namespace {

constexpr std::string_view kUsage =
    "Usage: orbcull-import [--dry-run] path file...\n"
    "Adds to the satellite database path/SATEL.DAT every element set of the files\n"
    "that is newer than what the database holds for its catalog number.\n"
    "A file named - is standard input. The format of each file is found from its\n"
    "content: two-line and three-line sets, OMM in CSV, XML, JSON or KVN.\n"
    "\n"
    "An input may be a file, a pipe or a device, named as the system names it;\n"
    "path is read as orbcull reads it (a backslash separates there too).\n"
    "\n"
    "  --dry-run  read and report, change nothing\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --         every argument after it is the path or a file, even one\n"
    "             that begins with -\n"
    "\n"
    "Exit status:\n"
    "  0    every set added or not newer\n"
    "  1    some sets rejected, the others imported\n"
    "  2    a wrong command line\n"
    "  3    an input cannot be opened or read\n"
    "  4    an input is of no known format (or of one this build does not read)\n"
    "  5    another run holds the directory, or it cannot be locked\n"
    "  6    the database cannot be read\n"
    "  7    the new database could not be written whole\n"
    "  8    the new database could not take SATEL.DAT's place\n"
    "  129, 130, 143  ended by SIGHUP, SIGINT or SIGTERM\n"
    "  203  out of memory\n"
    "From 3 up SATEL.DAT is left as it was (with 8 the backups may have moved\n"
    "up a slot, each kept).\n";

constexpr std::string_view kStandardInputName = "(standard input)";

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
  return Number(n) + " " + std::string(n == 1 ? one : many);
}

// One line for each input read to its end. Its sets count as added only
// once the new database is in place: `added` is false when the run stops
// before that, and the newer sets are said to be not written.
void ReportInputs(RunState& state, bool added) {
  for (const InputReport& report : state.reports) {
    const Counts& counts = report.counts;
    const std::string added_text =
        added || counts.added == 0
            ? Number(counts.added) + " added"
            : "0 added (" + Number(counts.added) + " newer, not written)";
    Say(state.platform, report.shown + ": " + std::string(FormatName(report.format)) +
                            ", " + Plural(counts.read, "set", "sets") + " read, " +
                            added_text + ", " + Number(counts.not_newer) +
                            " not newer, " + Number(counts.rejected) + " rejected\n");
  }
  state.reports.clear();
}

// The exits after which SATEL.DAT and its backups are as they were before
// the run; a database that could not be replaced says so itself.
bool LeavesNothingChanged(int code) {
  switch (code) {
    case kImportInputUnreadable:
    case kImportUnknownFormat:
    case kImportLocked:
    case kImportDatabaseUnreadable:
    case kImportNotWritten:
      return true;
    default:
      return false;
  }
}

int UsageError(platform::Platform& platform, const std::string& message) {
  Say(platform, "orbcull-import: " + message + "\n");
  Say(platform, "Try 'orbcull-import --help' for more information.\n");
  return kImportUsage;
}

// A file of the database directory as messages name it: the path as
// typed, joined by the separator it uses itself ('/' when it has none).
std::string ShownName(std::string_view path, std::string_view file) {
  const bool backslashed = path.find('\\') != std::string_view::npos &&
                           path.find('/') == std::string_view::npos;
  std::string shown(path);
  if (!shown.empty() && shown.back() != '/' && shown.back() != '\\')
    shown.push_back(backslashed ? '\\' : '/');
  return shown + std::string(file);
}

// The options, and the path and files after them; the exit code where the
// command line ends the run (help, version or a wrong command line).
StepEnd ReadArguments(platform::Platform& platform,
                      const std::vector<std::string>& arguments, bool& dry_run,
                      std::vector<std::string>& positional) {
  bool options_end = false;
  for (const std::string& argument : arguments) {
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument == "--help") {
      platform.WriteOutput(kUsage);
      return kImportDone;
    } else if (!options_end && argument == "--version") {
      platform.WriteOutput(std::string(kImportVersion) + "\n");
      return kImportDone;
    } else if (!options_end && argument == "--dry-run") {
      dry_run = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      return UsageError(platform, "unknown option '" + argument + "'");
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() < 2) {
    return UsageError(platform, positional.empty() ? "no database directory and no file"
                                                   : "no element-set file");
  }
  // An unset variable in a script must not make the root the database
  // directory, as an empty directory is in a full name.
  if (positional[0].empty()) return UsageError(platform, "the path is empty");
  if (std::count(positional.begin() + 1, positional.end(), "-") > 1) {
    return UsageError(platform, "standard input (-) named more than once");
  }
  return std::nullopt;
}

// The names the run uses, and the inputs as the command line names them.
void NameEverything(RunState& state, const std::vector<std::string>& positional) {
  state.path = positional[0];
  state.directory = positional[0] + "\\";
  state.old_name = state.directory + std::string(satdb::kDatabaseName);
  state.new_name = state.directory + std::string(satdb::kNewDatabaseName);
  state.old_shown = ShownName(positional[0], satdb::kDatabaseName);
  state.new_shown = ShownName(positional[0], satdb::kNewDatabaseName);
  for (size_t i = 1; i < positional.size(); ++i) {
    ImportInput input;
    input.argument = positional[i];
    input.shown =
        input.argument == "-" ? std::string(kStandardInputName) : input.argument;
    state.inputs.push_back(std::move(input));
  }
}

// The last words of a run that leaves the database as it was: a dry run,
// or one that found nothing newer.
int EndUnchanged(RunState& state, const Counts& total, int done) {
  const auto before = static_cast<uint64_t>(state.records_before);
  state.CloseAll();
  ReportInputs(state, true);
  Say(state.platform,
      state.old_shown + ": " + Plural(before, "record", "records") + " before, " +
          Number(state.dry_run ? before + total.added : before) +
          (state.dry_run ? " after an import; a dry run: nothing changed\n"
                         : " after; nothing added, nothing changed\n"));
  return done;
}

int EndReplaced(RunState& state, const Counts& total, int done) {
  const auto before = static_cast<uint64_t>(state.records_before);
  ReportInputs(state, true);
  Say(state.platform, state.old_shown + ": " + Plural(before, "record", "records") +
                          " before, " + Number(before + total.added) + " after\n");
  return done;
}

int Run(RunState& state, const std::vector<std::string>& arguments, SetReader read_sets) {
  std::vector<std::string> positional;
  if (const StepEnd end =
          ReadArguments(state.platform, arguments, state.dry_run, positional)) {
    return *end;
  }
  NameEverything(state, positional);
  if (const StepEnd end = OpenInputs(state, read_sets)) return *end;
  CatalogTable table;
  if (const StepEnd end = ReadCatalogTable(state, table)) return *end;
  // The rotation's names and buffers are made before anything is written,
  // so that running out of memory cannot stop it half-way.
  backup::Rotation rotation = backup::PrepareRotation(state.directory);
  // An epoch that far ahead of today names no set published yet.
  const platform::LocalDate today = state.platform.Today();
  const int32_t first_too_late = FirstDayTooLate(today.year, today.month, today.day);
  Counts total;
  for (ImportInput& input : state.inputs) {
    if (const StepEnd end =
            ImportInputSets(state, input, read_sets, table, first_too_late, total)) {
      return *end;
    }
  }
  const int done = total.rejected > 0 ? kImportSomeRejected : kImportDone;
  if (state.dry_run || total.added == 0) return EndUnchanged(state, total, done);
  if (const StepEnd end = WriteAndSwap(state, rotation)) return *end;
  return EndReplaced(state, total, done);
}

}  // namespace

void RunState::CloseInputs() {
  for (ImportInput& input : inputs) {
    if (input.file) platform.Close(*input.file);
    input.file.reset();
  }
}

void RunState::DropNewDatabase() {
  if (!new_database) return;
  platform.Close(*new_database);
  new_database.reset();
  platform.Delete(directory + std::string(satdb::kNewDatabaseName));
  platform.RemoveOnInterrupt({});
}

void RunState::CloseAll() {
  CloseInputs();
  DropNewDatabase();
  if (old_database) platform.Close(*old_database);
  old_database.reset();
}

void Say(platform::Platform& platform, std::string_view text) {
  platform.WriteError(text);
}

std::string Number(uint64_t n) {
  return std::to_string(n);
}

int Stop(RunState& state, int code, const std::string& message) {
  state.CloseAll();
  ReportInputs(state, false);
  Say(state.platform, "orbcull-import: " + message + "\n");
  if (code == kImportNotReplaced) {
    Say(state.platform, "orbcull-import: the database is kept as it was\n");
  } else if (LeavesNothingChanged(code)) {
    Say(state.platform, "orbcull-import: nothing changed\n");
  }
  return code;
}

int RunImport(platform::Platform& platform, const std::vector<std::string>& arguments,
              SetReader read_sets) {
  RunState state(platform);
  int code;
  try {
    code = Run(state, arguments, read_sets);
  } catch (const std::bad_alloc&) {
    state.CloseAll();
    Say(platform, "orbcull-import: out of memory\norbcull-import: nothing changed\n");
    code = kImportOutOfMemory;
  }
  platform.FlushOutput();
  return code;
}

}  // namespace orbcull::elements
