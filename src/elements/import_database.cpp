// The import's database: SATEL.DAT read once into the table of catalog
// numbers under the directory lock, the new database started as a copy of
// it at the first set added, then synced and swapped in with the rotation.
#include <algorithm>
#include <string>
#include <vector>

#include "elements/import_steps.h"
#include "satdb/file_names.h"

namespace orbcull::elements {

namespace {

// Records moved per call when the database is read: more than the
// platform's file buffer, so that the bytes go straight between the file
// and the chunk, not once more through the buffer.
constexpr size_t kChunkRecords = 7600;  // 1,048,800 bytes

// Reads the whole database into the table; false when a read failed.
bool ReadDatabase(platform::Platform& platform, platform::File file, int64_t records,
                  CatalogTable& table) {
  std::vector<uint8_t> chunk(kChunkRecords * satdb::kRecordSize);
  for (int64_t done = 0; done < records;) {
    const auto count =
        static_cast<size_t>(std::min<int64_t>(records - done, kChunkRecords));
    const satdb::BlockRead block =
        satdb::ReadRecordBlock(platform, file, done, count, chunk.data(), done == 0);
    if (block.bytes != count * satdb::kRecordSize) return false;
    NoteDatabaseRecords(table, chunk.data(), count);
    done += static_cast<int64_t>(count);
  }
  return true;
}

// Opens SATEL.DAT and reads it into the table. No database is a first
// import; a name that is there but cannot be opened (a directory, a file
// without the right to read it) is a database that cannot be read.
StepEnd ReadOldDatabase(RunState& state, CatalogTable& table) {
  platform::Platform& platform = state.platform;
  state.old_database = platform.Open(state.old_name, platform::Access::kReadOnly);
  if (!state.old_database) {
    const platform::Failure old_failure = platform.LastFailure();
    if (!old_failure.missing)
      return Stop(state, kImportDatabaseUnreadable,
                  state.old_shown + ": " + old_failure.reason);
    for (const std::string& found : platform.FindMatches(state.old_name)) {
      if (found == satdb::kDatabaseName)
        return Stop(state, kImportDatabaseUnreadable,
                    state.old_shown + ": " + old_failure.reason);
    }
    return std::nullopt;
  }
  const auto cannot_read_old = [&]() {
    return Stop(state, kImportDatabaseUnreadable,
                state.old_shown + ": " + platform.LastFailure().reason);
  };
  const std::optional<int64_t> size = platform.Size(*state.old_database);
  if (!size) return cannot_read_old();
  if (*size % static_cast<int64_t>(satdb::kRecordSize) != 0) {
    return Stop(state, kImportDatabaseUnreadable,
                state.old_shown + " ends in a fragment of " +
                    Number(static_cast<uint64_t>(*size) % satdb::kRecordSize) +
                    " bytes, no whole record; orbcull takes it for damaged");
  }
  state.records_before = *size / static_cast<int64_t>(satdb::kRecordSize);
  if (!ReadDatabase(platform, *state.old_database, state.records_before, table))
    return cannot_read_old();
  return std::nullopt;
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

// Creates SATEL.$$$ with the database's owner, group and permission bits
// and its records; false when any of it failed.
bool StartNewDatabase(RunState& state) {
  platform::Platform& platform = state.platform;
  state.new_database = platform.Create(
      state.new_name,
      platform::CreateOptions{platform::Existing::kReplace, state.old_database});
  if (!state.new_database) return false;
  // From here until the swap an interrupt takes the new database with it.
  platform.RemoveOnInterrupt(state.new_name);
  if (!state.old_database) return true;
  return platform.TakeOwnership(*state.new_database, *state.old_database, true) &&
         CopyDatabase(platform, *state.old_database, *state.new_database,
                      state.records_before);
}

void NewDatabaseFails(RunState& state) {
  state.new_database_failed = true;
  state.new_database_failure = state.platform.LastFailure().reason;
}

// The run's own file goes whatever else failed; a removal refused once
// (its look at the file failed) is tried again, so that none is left.
void RemoveNewDatabase(RunState& state) {
  platform::Platform& platform = state.platform;
  if (!platform.Delete(state.new_name) && platform.Exists(state.new_name)) {
    platform.Delete(state.new_name);
  }
  platform.RemoveOnInterrupt({});
}

// Syncs the new database, and closes it where the rotation will not (a
// first import, or a write that failed); whether it is whole and durable.
bool FinishNewDatabase(RunState& state) {
  platform::Platform& platform = state.platform;
  bool written = !state.new_database_failed && state.new_database.has_value();
  if (written && !platform.Sync(*state.new_database)) {
    NewDatabaseFails(state);
    written = false;
  }
  if (state.new_database && (!written || !state.old_database)) {
    if (!platform.Close(*state.new_database) && written) {
      NewDatabaseFails(state);
      written = false;
    }
    state.new_database.reset();
  }
  return written;
}

// The new database in SATEL.DAT's place: through the rotation, or for a
// first import by taking the free name, with no backup of a database
// that was not there.
backup::SwapOutcome SwapIn(RunState& state, backup::Rotation& rotation) {
  platform::Platform& platform = state.platform;
  if (!state.old_database) {
    const backup::SwapOutcome swap = platform.Rename(state.new_name, state.old_name)
                                         ? backup::SwapOutcome::kReplaced
                                         : backup::SwapOutcome::kNotReplaced;
    platform.SyncDirectory(state.directory);
    return swap;
  }
  platform.Close(*state.old_database);
  state.old_database.reset();
  const platform::File written_file = *state.new_database;
  state.new_database.reset();
  return backup::RotateAndSwap(platform, rotation, written_file);
}

}  // namespace

StepEnd ReadCatalogTable(RunState& state, CatalogTable& table) {
  // One run at a time in the directory, as for a cull, locked before the
  // database is opened.
  platform::Platform& platform = state.platform;
  const platform::LockOutcome lock = platform.LockDirectory(state.directory);
  if (lock == platform::LockOutcome::kHeldElsewhere)
    return Stop(state, kImportLocked, state.path + " is in use by another run");
  if (lock == platform::LockOutcome::kFailed)
    return Stop(state, kImportLocked, state.path + ": " + platform.LastFailure().reason);
  return ReadOldDatabase(state, table);
}

void WriteAddedRecord(RunState& state, const satdb::SatelliteRecord& record) {
  if (state.dry_run || state.new_database_failed) return;
  if (!state.new_database && !StartNewDatabase(state)) {
    NewDatabaseFails(state);
    return;
  }
  if (!satdb::WriteRecord(state.platform, *state.new_database, -1, record))
    NewDatabaseFails(state);
}

StepEnd WriteAndSwap(RunState& state, backup::Rotation& rotation) {
  // Whole and durable before it takes the database's place.
  if (!FinishNewDatabase(state)) {
    RemoveNewDatabase(state);
    return Stop(state, kImportNotWritten,
                state.new_shown + ": " + state.new_database_failure);
  }
  const backup::SwapOutcome swap = SwapIn(state, rotation);
  if (swap != backup::SwapOutcome::kReplaced) {
    const std::string reason = state.platform.LastFailure().reason;
    RemoveNewDatabase(state);
    if (swap == backup::SwapOutcome::kNotWritten) {
      return Stop(state, kImportNotWritten, state.new_shown + ": " + reason);
    }
    return Stop(state, kImportNotReplaced, "cannot replace " + state.old_shown);
  }
  state.platform.RemoveOnInterrupt({});
  return std::nullopt;
}

}  // namespace orbcull::elements
