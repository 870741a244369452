/*
 * Turns a decoded input into a concrete starting point and sets up the in-memory platform from it.
 * Resolve settles the raw choices into a date, arguments, flags and a DirectoryState; Materialize
 * then builds those files on the platform, and Prepare sets what the fault layer must refuse. A
 * DirectoryState maps names to indices in a list of files, so a hard link is simply two names with
 * one index. Snapshot flattens such a state for comparison with the directory a run leaves, and
 * the model's expected directory goes through it too.
 */
#include "starting_point.h"

#include <algorithm>
#include <cstdio>

#include "calendar/epoch.h"
#include "record_model.h"
#include "support/sweep.h"

namespace orbcull::fuzz {

namespace {

// Names that are almost those of backups, or of the databases.
constexpr const char* kOddNames[] = {
    "SATEL.B5",  "SATEL.B3X", "satel.b07",  "SATEL.B",  "SATEL.B9",
    "Satel.Bak", "SATEL.DA",  "SATEL.B100", "SATEL.$$", "SATEL.dat",
    "SATEL.$B0",  // the name a copy that becomes SATEL.B00 is written under
};

std::string FullName(const std::string& name) {
  return test::kSweepDirectory + name;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// For 12 the forms are "$C", "+12", "012" and "12". The number itself also goes to the model,
// which thus never parses this text.
std::string MonthsText(uint32_t months, uint8_t form) {
  char text[32];
  switch (form) {
    case kHexadecimal:
      std::snprintf(text, sizeof text, "$%X", months);
      break;
    case kPlusSign:
      std::snprintf(text, sizeof text, "+%u", months);
      break;
    case kLeadingZero:
      std::snprintf(text, sizeof text, "0%u", months);
      break;
    default:
      std::snprintf(text, sizeof text, "%u", months);
  }
  return text;
}

// The stamp a sheet of the record gets, so that it counts as current.
platform::PackedDateTime CurrentStamp(const RecordModel& r) {
  const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(r.year, r.epoch_day);
  const auto date = (int64_t{r.year} - 1980) * 512 +
                    (static_cast<uint16_t>(r.stamp_month) & 0xFF) * 32 + epoch.day;
  return platform::PackedDateTime{static_cast<uint16_t>(date & 0xFFFF), 0};
}

}  // namespace

// The pointer is good only until the next Make, which may move the list; erasing or renaming a
// name does not disturb it.
const StoredFile* DirectoryState::Find(const std::string& name) const {
  const auto it = names.find(name);
  return it == names.end() ? nullptr : &files[it->second];
}

StoredFile* DirectoryState::Find(const std::string& name) {
  const auto it = names.find(name);
  return it == names.end() ? nullptr : &files[it->second];
}

bool DirectoryState::IsRegular(const std::string& name) const {
  const StoredFile* file = Find(name);
  return file != nullptr && file->kind == StoredFile::Kind::kRegular;
}

// An existing name is rebound to the new file, while its other names keep the old one. The old
// entry stays in files even when no name is left, so indices never shift. The reference lasts
// until the next Make.
StoredFile& DirectoryState::Make(const std::string& name, StoredFile file) {
  files.push_back(std::move(file));
  names[name] = files.size() - 1;
  return files.back();
}

// Counts the names that share this one's file, itself included: 1 for a file of its own, 0 for a
// missing name.
int DirectoryState::LinkCount(const std::string& name) const {
  const auto it = names.find(name);
  if (it == names.end()) return 0;
  return static_cast<int>(std::count_if(
      names.begin(), names.end(), [&](const auto& n) { return n.second == it->second; }));
}

std::string SheetFileName(int32_t catalog_number) {
  char text[16];
  // Printed as unsigned, so 7530 gives 07530.SAT and -1 gives 4294967295.SAT, which still fits the
  // buffer with its final NUL.
  std::snprintf(text, sizeof text, "%05u.SAT",
                static_cast<unsigned>(static_cast<uint32_t>(catalog_number)));
  return text;
}

// Builds in a fixed order, database, backups, then placed files, and a later entry takes over a
// name already used. Names are matched exactly, so 07530.sat and 07530.SAT are two entries here.
StartingPoint Resolve(const RunInput& in) {
  StartingPoint s;
  const int year = 1980 + in.today_year;
  // Day 31 in February 2026 becomes 28, so the date is a real one.
  s.today =
      platform::LocalDate{year, in.today_month,
                          std::min<int>(in.today_day, DaysInMonth(year, in.today_month))};
  // 23 December 2026 packs to 46 * 512 + 12 * 32 + 23 = 23959. Files the run creates without a
  // stamp of their own are expected to carry this time.
  s.now = platform::PackedDateTime{
      static_cast<uint16_t>((year - 1980) * 512 + s.today.month * 32 + s.today.day),
      0x6000};
  s.months = static_cast<int32_t>(in.months);
  static const char* const kDirectoryForms[] = {"db", "db/", "db\\"};
  s.arguments = {kDirectoryForms[in.directory_form],
                 MonthsText(in.months, in.months_form)};
  s.output_is_device = (in.platform_flags & kOutputIsDevice) != 0;
  s.links_supported = (in.platform_flags & kNoHardLinks) == 0;
  s.locks_supported = (in.platform_flags & kNoLocks) == 0;
  s.lock_held_elsewhere = in.special == kLockHeldElsewhere;

  DirectoryState& d = s.directory;
  if (in.special != kNoDatabase) {
    d.Make("SATEL.DAT",
           StoredFile{StoredFile::Kind::kRegular, in.database,
                      platform::PackedDateTime{in.database_date, in.database_time},
                      in.special == kReadOnlyDatabase});
  }

  for (int slot = 0; slot <= 100; ++slot) {
    // A count of 100 fills slots 0 to 99 without SATEL.BAK, and 101 adds it. In the mask, slot 100
    // is bit 4 of byte 12, the last of the 13 bytes.
    const bool present =
        in.backup_layout == kBackupsFromB00
            ? (slot < 100 ? slot < in.backup_count : in.backup_count == 101)
            : in.backup_layout == kBackupsByMask &&
                  (in.backup_mask[static_cast<size_t>(slot / 8)] >> (slot % 8) & 1) != 0;
    if (!present) continue;
    // Stamps differ from slot to slot, so a backup that ends up under the wrong name shows in the
    // comparison.
    d.Make(test::BackupName(slot),
           StoredFile{StoredFile::Kind::kRegular, test::BackupBytes(slot),
                      platform::PackedDateTime{static_cast<uint16_t>(0x3000 + slot),
                                               static_cast<uint16_t>(slot)},
                      slot == 100 && (in.platform_flags & kReadOnlyOldestBackup) != 0});
  }

  // Counted from the input's bytes, even when the special case leaves SATEL.DAT out; a trailing
  // fragment does not count.
  const size_t records = in.database.size() / kStoredRecordSize;
  for (const PlacedFile& f : in.files) {
    std::string name;
    switch (f.name_class) {
      case kSheetOfRecord:
      case kLowerCaseSheetOfRecord:
        // With no whole record there is nothing to take the remainder by, so the number itself
        // serves as the catalog number.
        name = SheetFileName(
            records == 0
                ? static_cast<int32_t>(f.number)
                : ReadModelRecord(in.database, f.number % records).catalog_number);
        if (f.name_class == kLowerCaseSheetOfRecord)
          name.replace(name.size() - 3, 3, "sat");
        break;
      case kSheetNumber:
        name = SheetFileName(static_cast<int32_t>(f.number));
        break;
      case kBackupSlot:
        name = test::BackupName(static_cast<int>(f.number % 101));
        break;
      case kLeftover:
        name = "SATEL.$$$";
        break;
      default:
        name = kOddNames[f.number % std::size(kOddNames)];
    }
    if (f.kind == kHardLink) {
      // SATEL.DAT first, then every other regular file in name order.
      std::vector<std::string> targets;
      if (d.IsRegular("SATEL.DAT")) targets.push_back("SATEL.DAT");
      for (const auto& [other, file] : d.names) {
        if (other != "SATEL.DAT" && d.IsRegular(other)) targets.push_back(other);
      }
      // With no regular file to link to, the entry is dropped and the name stays as it was.
      if (targets.empty()) continue;
      // The choice wraps round: link_target 5 with three targets picks the one at index 2. A name
      // that stood for another file now shares the target's.
      d.names[name] = d.names[targets[f.link_target % targets.size()]];
      continue;
    }
    StoredFile file;
    // A FIFO or directory gets neither contents nor a stamp; its time stays at the default of
    // StoredFile.
    file.kind = f.kind == kFifo        ? StoredFile::Kind::kFifo
                : f.kind == kDirectory ? StoredFile::Kind::kDirectory
                                       : StoredFile::Kind::kRegular;
    if (file.kind == StoredFile::Kind::kRegular) {
      file.bytes = f.bytes;
      file.read_only = f.kind == kReadOnly;
      file.time = f.time_mode == kCurrentForRecord && records > 0
                      ? CurrentStamp(ReadModelRecord(in.database, f.number % records))
                      : platform::PackedDateTime{f.date, f.time};
    }
    d.Make(name, std::move(file));
  }
  return s;
}

void Materialize(const StartingPoint& start, platform::MemoryPlatform& fs) {
  const DirectoryState& d = start.directory;
  fs.AddDirectory(kDatabaseDirectory);
  // Each file under its first name, then its other names as links to it.
  std::map<size_t, std::string> first_names;
  // Walks names rather than files, so an entry whose last name was taken over is not created.
  for (const auto& [name, number] : d.names) {
    const auto [first, is_first] = first_names.emplace(number, name);
    if (!is_first) {
      // This goes to the memory platform directly, so linked files can stand in the directory even
      // when the run itself is denied links.
      fs.Link(FullName(first->second), FullName(name));
      continue;
    }
    const StoredFile& file = d.files[number];
    switch (file.kind) {
      case StoredFile::Kind::kRegular:
        fs.AddFile(FullName(name), file.bytes, file.time);
        fs.SetReadOnly(FullName(name), file.read_only);
        break;
      case StoredFile::Kind::kFifo:
        fs.AddFifo(FullName(name));
        break;
      case StoredFile::Kind::kDirectory:
        fs.AddDirectory(FullName(name));
        break;
    }
  }
  fs.SetToday(start.today);
  fs.SetNow(start.now);
  fs.SetOutputIsDevice(start.output_is_device);
  fs.SetLocksSupported(start.locks_supported);
  fs.SetLockHeldElsewhere(start.lock_held_elsewhere);
}

void Prepare(const StartingPoint& start, platform::FaultPlatform& faults) {
  // Refused in the layer the tool runs on, not in the memory platform below it, which has to make
  // the starting links.
  if (!start.links_supported) faults.SetLinksUnsupported();
}

test::Snapshot Snapshot(const DirectoryState& d) {
  // Counted in a pass of its own, since a file's total is known only once its last name has been
  // seen.
  std::map<size_t, int> links;
  for (const auto& [name, number] : d.names) ++links[number];
  test::Snapshot snapshot;
  for (const auto& [name, number] : d.names) {
    const StoredFile& file = d.files[number];
    test::Entry& entry = snapshot[name];
    // Contents are compared for regular files only; other kinds keep an empty entry with their
    // time and link count.
    if (file.kind == StoredFile::Kind::kRegular) entry.bytes = file.bytes;
    entry.date = file.time.date;
    entry.time = file.time.time;
    entry.links = links[number];
  }
  return snapshot;
}

}  // namespace orbcull::fuzz
