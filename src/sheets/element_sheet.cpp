#include "sheets/element_sheet.h"

#include <charconv>
#include <optional>

#include "calendar/text.h"
#include "sheets/file_date_time.h"
#include "sheets/real_text.h"

namespace orbcull::sheets {

namespace {

using satdb::LoadField;
namespace field = satdb::field;

template <typename Integer>
void AppendInteger(std::string& out, Integer value, size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<size_t>(end - digits);
  if (length < width) out.append(width - length, ' ');
  out.append(digits, length);
}

double Real(const satdb::SatelliteRecord& record, size_t offset) {
  return LoadField<double>(record, offset);
}

// The sheets of five-digit names, which the listing of the directory
// notes; a sheet of a longer name is always looked for by its name.
constexpr uint32_t kSheetNumbers = 100000;

uint32_t CatalogDigits(const satdb::SatelliteRecord& record) {
  return static_cast<uint32_t>(satdb::CatalogNumber(record));
}

// The stamp of a written sheet: the record's date and time.
platform::FileDate Stamp(const satdb::SatelliteRecord& record,
                         const calendar::DecodedEpoch& epoch) {
  const auto low_byte = [&](size_t offset) {
    return static_cast<uint8_t>(
        static_cast<uint16_t>(LoadField<int16_t>(record, offset)) & 0xFF);
  };
  return platform::FileDate{satdb::EpochYear(record),
                            low_byte(field::kStampMonth),
                            epoch.day,
                            low_byte(field::kStampHour),
                            low_byte(field::kStampMinute),
                            low_byte(field::kStampSecond)};
}

// Room for one more stamp, made before a sheet is written: running out of
// memory once the sheet is written would leave it unstamped by a run that
// ends with 203, and the next run would find it stale.
void MakeRoomForAStamp(SheetPass& pass) {
  if (pass.awaiting.empty()) pass.awaiting.assign(kSheetNumbers, 0);
  if (pass.stamps.size() == pass.stamps.capacity()) {
    pass.stamps.reserve(2 * pass.stamps.size() + 64);
  }
}

// Notes a sheet written whole and closed, for its stamp once its text is
// durable; MakeRoomForAStamp came first.
void Awaits(SheetPass& pass, uint32_t number, const std::string& name,
            const platform::FileDate& stamp) {
  pass.stamps.push_back(
      SheetStamp{name.substr(pass.directory.size()), platform::PackDateTime(stamp)});
  const auto index = static_cast<uint32_t>(pass.stamps.size());
  if (number >= kSheetNumbers) {
    pass.awaiting_wide[number] = index;
    return;
  }
  if (pass.awaiting.empty()) pass.awaiting.assign(kSheetNumbers, 0);
  pass.awaiting[number] = index;
}

// 1 + the index of the stamp that a sheet written earlier in the pass waits
// for, or 0.
uint32_t AwaitingIndex(const SheetPass& pass, uint32_t number) {
  if (number >= kSheetNumbers) {
    const auto found = pass.awaiting_wide.find(number);
    return found == pass.awaiting_wide.end() ? 0 : found->second;
  }
  return pass.awaiting.empty() ? 0 : pass.awaiting[number];
}

// The stamp that a sheet written earlier in the pass waits for, if any.
SheetStamp* Awaiting(SheetPass& pass, uint32_t number) {
  const uint32_t index = AwaitingIndex(pass, number);
  return index == 0 ? nullptr : &pass.stamps[index - 1];
}

// The sheet is about to be written again: it must not get the stamp it
// waits for.
void Forget(SheetPass& pass, uint32_t number) {
  if (SheetStamp* earlier = Awaiting(pass, number)) {
    earlier->name.clear();
    if (number >= kSheetNumbers) {
      pass.awaiting_wide.erase(number);
    } else {
      pass.awaiting[number] = 0;
    }
  }
}

// Notes which sheet names the directory holds. A name in any letter case
// counts, since the file system may not tell them apart.
void ListSheets(platform::Platform& platform, SheetPass& pass) {
  pass.listed = true;
  pass.names_present.assign(kSheetNumbers, false);
  std::string pattern(pass.directory);
  pattern.append("?????.SAT");
  for (const std::string& name : platform.FindMatches(pattern)) {
    if (name.size() != 9) continue;
    uint32_t number = 0;
    bool digits = true;
    for (size_t i = 0; i < 5; ++i) {
      digits = digits && name[i] >= '0' && name[i] <= '9';
      number = number * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    if (digits) pass.names_present[number] = true;
  }
}

// Writes a sheet that the listing showed absent into a new file; false,
// having changed nothing, when the name is taken after all.
// Gives a written sheet the database's owner and group, so that a run as
// root leaves no sheet that the user's own runs cannot write again.
bool TakeOwner(platform::Platform& platform, const SheetPass& pass,
               platform::File sheet) {
  return !pass.owner_of || platform.TakeOwnership(sheet, *pass.owner_of, false);
}

bool CreateAbsentSheet(platform::Platform& platform, SheetPass& pass, uint32_t number,
                       const std::string& name, const satdb::SatelliteRecord& record,
                       const calendar::DecodedEpoch& epoch) {
  const std::string text = SheetText(record);
  MakeRoomForAStamp(pass);
  const auto sheet =
      platform.Create(name, platform::CreateOptions{platform::Existing::kFail, {}});
  if (!sheet) return false;
  const bool written = TakeOwner(platform, pass, *sheet) &&
                       platform.Write(*sheet, text.data(), text.size()) ==
                           static_cast<int64_t>(text.size());
  const bool closed = platform.Close(*sheet);
  // Not stamped unless whole and closed: the next run writes it again.
  if (written && closed) Awaits(pass, number, name, Stamp(record, epoch));
  return true;
}

}  // namespace

std::string CatalogText(uint32_t catalog_number) {
  uint8_t digits = 1;
  for (uint32_t rest = catalog_number / 10; rest > 0; rest /= 10) ++digits;
  return calendar::DigitText(catalog_number, digits < 5 ? 5 : digits);
}

std::string SheetName(std::string_view directory, const satdb::SatelliteRecord& record) {
  std::string name(directory);
  name.append(CatalogText(CatalogDigits(record)));
  name.append(".SAT");
  return name;
}

namespace {

// The lines of the orbit's elements, each a real of width 12 with eight
// decimals, and the blank lines that group them.
struct OrbitLine {
  std::string_view label;
  size_t offset;
};

constexpr OrbitLine kOrbitLines[] = {
    {"\r\n\r\nMean Anomoly:     ", field::kMeanAnomaly},
    {"\r\nArg of Perigee:   ", field::kArgOfPerigee},
    {"\r\nR.A.A.N:          ", field::kAscendingNode},
    {"\r\nInclination:      ", field::kInclination},
    {"\r\nEccentricity:     ", field::kEccentricity},
    {"\r\n\r\nMean Motion:      ", field::kMeanMotion},
    {"\r\nDerived Motion:   ", field::kDerivedMotion},
};

}  // namespace

std::string SheetText(const satdb::SatelliteRecord& r) {
  const auto real = [&r](std::string& out, size_t offset, int width, int decimals) {
    AppendRealText(out, Real(r, offset), width, decimals);
  };
  std::string t;
  t.reserve(512);
  t.append("Satellite:        ").append(r.name);
  t.append("\r\nNASA Catalog:     ");
  t.append(CatalogText(CatalogDigits(r)));
  t.append("\r\n\r\nEpoch Year/Date:  ")
      .append(calendar::DigitText(satdb::EpochYear(r), 4))
      .append("/");
  real(t, field::kEpochDay, 10, 8);
  for (const OrbitLine& line : kOrbitLines) {
    t.append(line.label);
    real(t, line.offset, 12, 8);
  }
  t.append("\r\n\r\nEstimated Step:   ");
  AppendInteger(t, LoadField<uint16_t>(r, field::kEstimatedStep), 3);
  t.append("\r\n\r\nRevolution:       ");
  AppendInteger(t, LoadField<int32_t>(r, field::kRevolution), 1);
  t.append("\r\n\r\nFrequency:        ");
  real(t, field::kFrequency, 15, 6);
  t.append(" MHz\r\n\r\nLast Updated:     ");
  calendar::AppendEpochText(
      t, calendar::DecodeEpoch(satdb::EpochYear(r), satdb::EpochDay(r)));
  t.append("\r\n");
  return t;
}

namespace {

// The steps of the update; false when the sheet could not be opened for
// the freshness test (absent, or not readable).
bool UpdateStepByStep(platform::Platform& platform, SheetPass& pass, uint32_t number,
                      const std::string& name, const satdb::SatelliteRecord& record,
                      const calendar::DecodedEpoch& epoch) {
  const uint16_t year = satdb::EpochYear(record);
  const auto stamp_month = LoadField<int16_t>(record, field::kStampMonth);
  // The time word too, as stored (seconds halved): a sheet whose write
  // failed on the day of its epoch keeps the file system's time of that
  // day, and must not count as current.
  const uint16_t stamp_time = platform::PackDateTime(Stamp(record, epoch)).time;

  // A sheet this pass wrote counts by the stamp it waits for, as it would
  // by the stamp set at once. A sheet that is the run's own (a writable
  // regular file of this one name) is tested through the handle that
  // writes it over in place if it is stale; anything else is opened for
  // reading alone.
  const SheetStamp* earlier = Awaiting(pass, number);
  std::optional<platform::FileDate> found;
  std::optional<platform::File> own;
  if (earlier != nullptr) {
    found = platform::UnpackDateTime(earlier->stamp);
  } else if ((own = platform.OpenToWriteOver(name))) {
    found = FileDateTime(platform, *own);
  } else if (const auto tested = platform.Open(name, platform::Access::kReadOnly)) {
    found = FileDateTime(platform, *tested);
    platform.Close(*tested);
  }
  if (found && found->year == year && int16_t{found->month} == stamp_month &&
      found->day == epoch.day && platform::PackDateTime(*found).time == stamp_time) {
    if (own) platform.Close(*own);
    return true;  // current: content and date stay as they are
  }
  const bool tested = found.has_value();
  Forget(pass, number);

  // Formed before the old sheet is written over. Writing over in place and
  // cutting to length frees no block, as a truncating create does: and
  // whatever a power cut leaves of the text, its date is not this record's
  // stamp, so the next run writes it again. A link, a file with a second
  // name or a read-only one goes through the create.
  const std::string text = SheetText(record);
  MakeRoomForAStamp(pass);
  const auto sheet = own ? own : platform.Create(name);
  if (!sheet) return tested;
  // A sheet written over keeps its owner; a new one takes the database's.
  const bool owned = own || TakeOwner(platform, pass, *sheet);
  const int64_t moved = owned ? platform.Write(*sheet, text.data(), text.size()) : -1;
  const bool written = moved == static_cast<int64_t>(text.size());
  // A write that fell short leaves what a truncating create would have:
  // the bytes written, none of the old text after them.
  const bool cut = !own || platform.CutToLength(*sheet, moved < 0 ? 0 : moved);
  const bool closed = platform.Close(*sheet);
  // Otherwise not stamped: the next run writes it again.
  if (written && cut && closed) Awaits(pass, number, name, Stamp(record, epoch));
  return tested;
}

}  // namespace

void UpdateElementSheet(platform::Platform& platform, SheetPass& pass,
                        const satdb::SatelliteRecord& record,
                        const calendar::DecodedEpoch& epoch) {
  const std::string name = SheetName(pass.directory, record);
  const uint32_t number = CatalogDigits(record);
  if (pass.listed && number < kSheetNumbers && !pass.names_present[number]) {
    // From now on the name may be taken, by this sheet if by nothing else.
    pass.names_present[number] = true;
    if (CreateAbsentSheet(platform, pass, number, name, record, epoch)) return;
  }
  // The directory is listed once a sheet turns out to be missing: where
  // every sheet is there, as on most runs, the listing would cost more
  // than it saves.
  if (!UpdateStepByStep(platform, pass, number, name, record, epoch) && !pass.listed) {
    ListSheets(platform, pass);
  }
}

void StampWrittenSheets(platform::Platform& platform, SheetPass& pass) {
  if (pass.stamps.empty()) return;
  if (platform.SyncWrittenFiles(pass.directory)) {
    std::string name(pass.directory);
    for (const SheetStamp& sheet : pass.stamps) {
      if (sheet.name.empty()) continue;  // written again later, or emptied
      name.resize(pass.directory.size());
      name.append(sheet.name);
      platform.SetFileTimeByName(name, sheet.stamp);
    }
  }
  pass.stamps.clear();
  pass.awaiting.clear();
  pass.awaiting_wide.clear();
}

satdb::SheetKeeper SheetKeeperOf(SheetPass& pass) {
  return satdb::SheetKeeper{
      [](void* state, platform::Platform& platform, const satdb::SatelliteRecord& record,
         const calendar::DecodedEpoch& epoch) {
        UpdateElementSheet(platform, *static_cast<SheetPass*>(state), record, epoch);
      },
      &pass,
      [](void* state, platform::Platform& platform) {
        StampWrittenSheets(platform, *static_cast<SheetPass*>(state));
      }};
}

}  // namespace orbcull::sheets
