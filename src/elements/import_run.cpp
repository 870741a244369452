#include "elements/import_run.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "backup/rotation.h"
#include "elements/catalog_table.h"
#include "elements/values.h"
#include "satdb/file_names.h"
#include "satdb/record.h"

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

constexpr std::string_view kOldName = satdb::kDatabaseName;
constexpr std::string_view kNewName = satdb::kNewDatabaseName;
constexpr std::string_view kStandardInputName = "(standard input)";

// Bytes of an input looked at to find its format before anything is
// written; the same bytes are read again, not from the input, in the pass.
constexpr size_t kProbeBytes = 64 * 1024;
constexpr size_t kMaxProbeBytes = 4 * 1024 * 1024;
// Records moved per call when the database is read or copied: more than
// the platform's file buffer, so that the bytes go straight between the
// file and the chunk, not once more through the buffer.
constexpr size_t kChunkRecords = 7600;  // 1,048,800 bytes

struct Input {
  std::string argument;                // as typed, the name it is opened by
  std::string shown;                   // in messages
  std::optional<platform::File> file;  // none for standard input
  std::string prefix;                  // the first bytes, read to find the format
  bool ended_in_prefix = false;
  Format format = Format::kUnknown;
  bool readable = true;  // false for a format this build does not read
  std::string failure;   // why a read failed, as the system said
};

struct Counts {
  uint64_t read = 0;
  uint64_t added = 0;  // newer, and so added once the new database is in place
  uint64_t not_newer = 0;
  uint64_t rejected = 0;
};

// The report of one input, given when the run knows whether its sets went in.
struct InputReport {
  std::string shown;
  Format format = Format::kUnknown;
  Counts counts;
};

// What the run holds open or has made, so that every way out closes it
// and leaves no new database behind.
struct RunState {
  platform::Platform& platform;
  std::vector<Input> inputs;
  std::string directory;
  std::optional<platform::File> old_database;
  std::optional<platform::File> new_database;
  bool new_database_failed = false;
  std::string new_database_failure;  // why, as the system said
  std::vector<InputReport> reports;  // of the inputs read to their end

  void CloseInputs() {
    for (Input& input : inputs) {
      if (input.file) platform.Close(*input.file);
      input.file.reset();
    }
  }
  void DropNewDatabase() {
    if (!new_database) return;
    platform.Close(*new_database);
    new_database.reset();
    platform.Delete(directory + std::string(kNewName));
    platform.RemoveOnInterrupt({});
  }
  void CloseAll() {
    CloseInputs();
    DropNewDatabase();
    if (old_database) platform.Close(*old_database);
    old_database.reset();
  }
};

void Say(platform::Platform& platform, std::string_view text) {
  platform.WriteError(text);
}

std::string Number(uint64_t n) {
  return std::to_string(n);
}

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

int Stop(RunState& state, int code, const std::string& message) {
  state.CloseAll();
  ReportInputs(state, false);
  Say(state.platform, "orbcull-import: " + message + "\n");
  if (code == kImportNotReplaced) {
    Say(state.platform, "orbcull-import: the database is kept as it was\n");
  } else if (code >= 3) {
    Say(state.platform, "orbcull-import: nothing changed\n");
  }
  return code;
}

int UsageError(platform::Platform& platform, const std::string& message) {
  Say(platform, "orbcull-import: " + message + "\n");
  Say(platform, "Try 'orbcull-import --help' for more information.\n");
  return kImportUsage;
}

int64_t ReadInputBytes(platform::Platform& platform, const Input& input, char* buffer,
                       size_t size) {
  return input.file ? platform.Read(*input.file, buffer, size)
                    : platform.ReadInput(buffer, size);
}

// Reads more of an input's first bytes, up to `limit` in all; false when
// the input cannot be read.
bool ReadPrefix(platform::Platform& platform, Input& input, size_t limit) {
  size_t used = input.prefix.size();
  input.prefix.resize(limit);
  while (used < limit) {
    const int64_t got =
        ReadInputBytes(platform, input, input.prefix.data() + used, limit - used);
    if (got < 0) return false;
    if (got == 0) {
      input.ended_in_prefix = true;
      break;
    }
    used += static_cast<size_t>(got);
  }
  input.prefix.resize(used);
  return true;
}

// What the readers make of the first bytes alone: they are handed the
// prefix, and an input that goes on beyond it is cut there.
ReadReport ReadPrefixOnly(SetReader read_sets, const Input& input) {
  size_t served = 0;
  const ReadBytes prefix_only = [&](char* buffer, size_t size) -> int64_t {
    if (served == input.prefix.size()) return input.ended_in_prefix ? 0 : -1;
    const size_t n = std::min(size, input.prefix.size() - served);
    std::memcpy(buffer, input.prefix.data() + served, n);
    served += n;
    return static_cast<int64_t>(n);
  };
  const SetSink ignore{[](const ElementSet&) {}, [](uint64_t, std::string_view) {}};
  return read_sets(prefix_only, ignore);
}

// Opens an input by its name as given and finds its format from its first
// bytes, reading more of them where the readers need more to tell (a long
// run of comment lines). False when the input cannot be opened or read,
// with the system's reason in `input.failure`.
bool OpenInput(platform::Platform& platform, SetReader read_sets, Input& input) {
  if (input.argument != "-") {
    input.file = platform.OpenStream(input.argument);
    if (!input.file) {
      input.failure = platform.LastFailure().reason;
      return false;
    }
  }
  for (size_t limit = kProbeBytes;; limit *= 2) {
    if (!ReadPrefix(platform, input, limit)) {
      input.failure = platform.LastFailure().reason;
      return false;
    }
    const ReadReport report = ReadPrefixOnly(read_sets, input);
    input.format = report.format;
    input.readable = report.outcome != ReadOutcome::kUnsupportedFormat;
    const bool cut_before_the_format =
        report.format == Format::kUnknown && report.outcome == ReadOutcome::kReadFailed;
    if (!cut_before_the_format || input.ended_in_prefix || limit >= kMaxProbeBytes) {
      return true;
    }
  }
}

// Reads the whole database into the table; the number of records, or
// nothing when a read failed.
std::optional<int64_t> ReadDatabase(platform::Platform& platform, platform::File file,
                                    int64_t records, CatalogTable& table) {
  std::vector<uint8_t> chunk(kChunkRecords * satdb::kRecordSize);
  if (!platform.Seek(file, 0)) return std::nullopt;
  int64_t done = 0;
  while (done < records) {
    const auto count =
        static_cast<size_t>(std::min<int64_t>(records - done, kChunkRecords));
    const size_t bytes = count * satdb::kRecordSize;
    size_t got = 0;
    while (got < bytes) {
      const int64_t n = platform.Read(file, chunk.data() + got, bytes - got);
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    NoteDatabaseRecords(table, chunk.data(), count);
    done += static_cast<int64_t>(count);
  }
  return done;
}

// Copies the database's records, bytes and order unchanged, to the start
// of the new database. The system copies them within itself where it can:
// the run has read them once already, for the table.
bool CopyDatabase(platform::Platform& platform, platform::File from, platform::File to,
                  int64_t records) {
  // Pieces of a size the system copies in one go, and a file larger than
  // what one call moves.
  constexpr int64_t kPiece = int64_t{1} << 30;
  if (!platform.Seek(from, 0)) return false;
  int64_t left = records * static_cast<int64_t>(satdb::kRecordSize);
  while (left > 0) {
    const auto want = static_cast<size_t>(std::min<int64_t>(left, kPiece));
    const int64_t got = platform.CopyRange(from, to, want);
    if (got <= 0) return false;
    left -= got;
  }
  // The disk takes the copy while the sets are read and written: the sync
  // before the swap then waits for less.
  return platform.StartWriteBack(to);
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

int Run(RunState& state, const std::vector<std::string>& arguments, SetReader read_sets) {
  platform::Platform& platform = state.platform;
  bool dry_run = false;
  bool options_end = false;
  std::vector<std::string> positional;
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
  state.directory = positional[0] + "\\";
  const std::string old_name = state.directory + std::string(kOldName);
  const std::string new_name = state.directory + std::string(kNewName);
  const std::string old_shown = ShownName(positional[0], kOldName);
  const std::string new_shown = ShownName(positional[0], kNewName);

  // Every input is opened and its format found before the directory is
  // touched: an input that cannot be read changes nothing.
  for (size_t i = 1; i < positional.size(); ++i) {
    Input input;
    input.argument = positional[i];
    input.shown =
        input.argument == "-" ? std::string(kStandardInputName) : input.argument;
    state.inputs.push_back(std::move(input));
  }
  for (Input& input : state.inputs) {
    if (!OpenInput(platform, read_sets, input))
      return Stop(state, kImportInputUnreadable, input.shown + ": " + input.failure);
    if (input.format == Format::kUnknown)
      return Stop(state, kImportUnknownFormat, input.shown + ": no known format");
    if (!input.readable) {
      return Stop(state, kImportUnknownFormat,
                  input.shown + ": " + std::string(FormatName(input.format)) +
                      ", a format this build does not read");
    }
  }

  // One run at a time in the directory, as for a cull, locked before the
  // database is opened.
  const platform::LockOutcome lock = platform.LockDirectory(state.directory);
  if (lock == platform::LockOutcome::kHeldElsewhere)
    return Stop(state, kImportLocked, positional[0] + " is in use by another run");
  if (lock == platform::LockOutcome::kFailed)
    return Stop(state, kImportLocked,
                positional[0] + ": " + platform.LastFailure().reason);

  state.old_database = platform.Open(old_name, platform::Access::kReadOnly);
  const platform::Failure old_failure =
      state.old_database ? platform::Failure{} : platform.LastFailure();
  int64_t records_before = 0;
  CatalogTable table;
  const auto cannot_read_old = [&]() {
    return Stop(state, kImportDatabaseUnreadable,
                old_shown + ": " + platform.LastFailure().reason);
  };
  if (state.old_database) {
    const std::optional<int64_t> size = platform.Size(*state.old_database);
    if (!size) return cannot_read_old();
    if (*size % static_cast<int64_t>(satdb::kRecordSize) != 0) {
      return Stop(state, kImportDatabaseUnreadable,
                  old_shown + " ends in a fragment of " +
                      Number(static_cast<uint64_t>(*size) % satdb::kRecordSize) +
                      " bytes, no whole record; orbcull takes it for damaged");
    }
    records_before = *size / static_cast<int64_t>(satdb::kRecordSize);
    if (!ReadDatabase(platform, *state.old_database, records_before, table))
      return cannot_read_old();
  } else {
    // No database: a first import starts one. A name that is there but
    // cannot be opened (a directory, a file without the right to read it)
    // is a database that cannot be read.
    if (!old_failure.missing)
      return Stop(state, kImportDatabaseUnreadable,
                  old_shown + ": " + old_failure.reason);
    for (const std::string& found : platform.FindMatches(old_name)) {
      if (found == kOldName)
        return Stop(state, kImportDatabaseUnreadable,
                    old_shown + ": " + old_failure.reason);
    }
  }

  // The new database is made at the first set added, so that an import
  // that adds nothing writes nothing.
  // The rotation's names and buffers are made before anything is written,
  // so that running out of memory cannot stop it half-way.
  backup::Rotation rotation = backup::PrepareRotation(state.directory);
  const auto start_new_database = [&]() -> bool {
    state.new_database = platform.Create(
        new_name,
        platform::CreateOptions{platform::Existing::kReplace, state.old_database});
    if (!state.new_database) return false;
    // From here until the swap an interrupt takes the new database with it.
    platform.RemoveOnInterrupt(new_name);
    // The database's owner, group and permission bits, or no database.
    if (!state.old_database) return true;
    return platform.TakeOwnership(*state.new_database, *state.old_database, true) &&
           CopyDatabase(platform, *state.old_database, *state.new_database,
                        records_before);
  };
  const auto new_database_fails = [&]() {
    state.new_database_failed = true;
    state.new_database_failure = platform.LastFailure().reason;
  };
  // An epoch that far ahead of today names no set published yet.
  const platform::LocalDate today = platform.Today();
  const int32_t first_too_late = FirstDayTooLate(today.year, today.month, today.day);

  Counts total;
  for (Input& input : state.inputs) {
    Counts counts;
    size_t served = 0;
    const ReadBytes read = [&](char* buffer, size_t size) -> int64_t {
      if (served < input.prefix.size()) {
        const size_t n = std::min(size, input.prefix.size() - served);
        std::memcpy(buffer, input.prefix.data() + served, n);
        served += n;
        return static_cast<int64_t>(n);
      }
      if (input.ended_in_prefix) return 0;
      const int64_t got = ReadInputBytes(platform, input, buffer, size);
      if (got < 0) input.failure = platform.LastFailure().reason;
      return got;
    };
    const auto reject = [&](uint64_t line, std::string_view reason) {
      ++counts.read;
      ++counts.rejected;
      Say(platform, input.shown + ":" + Number(line) + ": " + std::string(reason) + "\n");
    };
    const SetSink sink{
        [&](const ElementSet& set) {
          const std::string too_late =
              CheckEpochAhead(set, EpochName(input.format), first_too_late);
          if (!too_late.empty()) {
            reject(set.line, too_late);
            return;
          }
          ++counts.read;
          const std::optional<satdb::SatelliteRecord> record = MergeSet(table, set);
          if (!record) {
            ++counts.not_newer;
            return;
          }
          ++counts.added;
          if (dry_run || state.new_database_failed) return;
          if (!state.new_database && !start_new_database()) {
            new_database_fails();
            return;
          }
          if (!satdb::WriteRecord(platform, *state.new_database, -1, *record))
            new_database_fails();
        },
        reject};
    const ReadReport report = read_sets(read, sink);
    if (report.outcome == ReadOutcome::kReadFailed) {
      return Stop(
          state, kImportInputUnreadable,
          input.shown + ": " +
              (input.failure.empty() ? "cannot be read to its end" : input.failure));
    }
    if (report.outcome != ReadOutcome::kRead)
      return Stop(state, kImportUnknownFormat, input.shown + ": no known format");
    // The sets came to their end: the input's file is not needed again.
    if (input.file) platform.Close(*input.file);
    input.file.reset();
    state.reports.push_back(InputReport{input.shown, input.format, counts});
    total.read += counts.read;
    total.added += counts.added;
    total.not_newer += counts.not_newer;
    total.rejected += counts.rejected;
  }
  const int done = total.rejected > 0 ? kImportSomeRejected : kImportDone;
  const uint64_t before = static_cast<uint64_t>(records_before);
  const uint64_t after = before + total.added;

  if (dry_run || total.added == 0) {
    state.CloseAll();
    ReportInputs(state, true);
    Say(platform, old_shown + ": " + Plural(before, "record", "records") + " before, " +
                      Number(dry_run ? after : before) + " after" +
                      (dry_run ? " an import; a dry run: nothing changed\n"
                               : "; nothing added, nothing changed\n"));
    return done;
  }

  // Whole and durable before it takes the database's place.
  bool written = !state.new_database_failed && state.new_database.has_value();
  if (written && !platform.Sync(*state.new_database)) {
    new_database_fails();
    written = false;
  }
  // The rotation closes the new database once it has checked its name; a
  // first import, or one whose write failed, closes it here.
  if (state.new_database && (!written || !state.old_database)) {
    if (!platform.Close(*state.new_database) && written) {
      new_database_fails();
      written = false;
    }
    state.new_database.reset();
  }
  // The run's own file goes whatever else failed; a removal refused once
  // (its look at the file failed) is tried again, so that none is left.
  const auto remove_new_database = [&]() {
    if (!platform.Delete(new_name) && platform.Exists(new_name)) {
      platform.Delete(new_name);
    }
    platform.RemoveOnInterrupt({});
  };
  if (!written) {
    remove_new_database();
    return Stop(state, kImportNotWritten, new_shown + ": " + state.new_database_failure);
  }

  backup::SwapOutcome swap = backup::SwapOutcome::kNotReplaced;
  if (state.old_database) {
    platform.Close(*state.old_database);
    state.old_database.reset();
    const platform::File written_file = *state.new_database;
    state.new_database.reset();
    swap = backup::RotateAndSwap(platform, rotation, written_file);
  } else {
    // A first import: the new database takes a free name, and no backup
    // stands for a database that was not there.
    swap = platform.Rename(new_name, old_name) ? backup::SwapOutcome::kReplaced
                                               : backup::SwapOutcome::kNotReplaced;
    platform.SyncDirectory(state.directory);
  }
  if (swap != backup::SwapOutcome::kReplaced) {
    const std::string reason = platform.LastFailure().reason;
    remove_new_database();
    if (swap == backup::SwapOutcome::kNotWritten) {
      return Stop(state, kImportNotWritten, new_shown + ": " + reason);
    }
    return Stop(state, kImportNotReplaced, "cannot replace " + old_shown);
  }
  platform.RemoveOnInterrupt({});
  ReportInputs(state, true);
  Say(platform, old_shown + ": " + Plural(before, "record", "records") + " before, " +
                    Number(after) + " after\n");
  return done;
}

}  // namespace

int RunImport(platform::Platform& platform, const std::vector<std::string>& arguments,
              SetReader read_sets) {
  RunState state{platform, {}, {}, {}, {}, false, {}, {}};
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
