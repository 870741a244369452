#include "run_model.h"

#include <cmath>
#include <cstdint>

#include "calendar/cutoff.h"
#include "calendar/epoch.h"
#include "record_model.h"
#include "satdb/record.h"
#include "sheets/element_sheet.h"
#include "support/retained_chain.h"
#include "support/sweep.h"
#include "support/texts.h"

namespace orbcull::fuzz {

namespace {

using Kind = StoredFile::Kind;

// Days from 1 January 1970 of a proleptic Gregorian date; an overlong day
// counts on into the next month.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day falls at the end. For 1 January 2000, y is
  // 1999, era 4, yoe 399, doy 306 and doe 146037, which gives 584388 + 146037 - 719468 = 10957.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// From 14 September 1752 on, the day number is the Julian Day Number minus
// 1,721,513; 1 January 2000 is 730,032.
int64_t GregorianDayNumber(int64_t year, int64_t month, int64_t day) {
  return DaysFromCivil(year, month, day) - DaysFromCivil(2000, 1, 1) + 730032;
}

// The rotation's test of decade g: one of its ten slot names, exactly as
// written, holds a regular file. For regular files this is the outcome of
// the 8.3 search SATEL.Bg?; a name such as SATEL.B3X beside a slot that
// holds no regular file does not make the decade count.
bool DecadeHoldsBackup(const DirectoryState& d, int decade) {
  for (int slot = decade * 10; slot <= decade * 10 + 9; ++slot) {
    const StoredFile* file = d.Find(test::BackupName(slot));
    if (file != nullptr && file->kind == Kind::kRegular) return true;
  }
  return false;
}

class RunModel {
 public:
  explicit RunModel(const StartingPoint& start) : start_(start) {
    out_.directory = start.directory;
    if (start.output_is_device) out_.console += test::kClearSequence;
    out_.console += test::kBanner;
  }

  Outcome Run() {
    DirectoryState& d = out_.directory;
    const std::string& shown = test::kSweepDirectory;
    const StoredFile* old = d.Find("SATEL.DAT");
    // The order of these checks decides the exit code: without a usable database the run ends with
    // 1 even if the lock is held elsewhere.
    if (old == nullptr || old->kind != Kind::kRegular || old->read_only) {
      return End(1, test::Error1(shown));
    }
    if (start_.lock_held_elsewhere) return End(2, test::Error2(shown));
    if (const StoredFile* leftover = d.Find("SATEL.$$$")) {
      if (leftover->kind != Kind::kRegular || leftover->read_only) {
        return End(2, test::Error2(shown));
      }
    }
    // Copied because the Make below grows the file list and may leave old dangling.
    const std::string database = old->bytes;
    // Make gives the name a new file, so if a leftover SATEL.$$$ was a link to SATEL.DAT, the
    // database's bytes stay untouched.
    d.Make("SATEL.$$$", StoredFile{Kind::kRegular, {}, start_.now, false});

    // Stage 1.
    const int32_t cutoff = ExpectedCutoffDay(start_.today, start_.months);
    test::RetainedChain chain;
    std::string marks;
    // Each started 138 bytes give one mark: 286 bytes make two records and a fragment of 10, so
    // three marks. An empty database gives none.
    for (size_t index = 0; index * kStoredRecordSize < database.size(); ++index) {
      if ((index + 1) * kStoredRecordSize > database.size()) {
        marks += '.';  // a trailing fragment is no record
        continue;
      }
      const RecordModel r = ReadModelRecord(database, index);
      const int32_t day_number = ExpectedEpochDayNumber(r.year, r.epoch_day);
      // The comparison is strict, so an epoch on the cutoff day itself is dropped. An epoch that
      // names no day is INT32_MIN and cannot exceed any cutoff; SUN and MOON stay regardless.
      if (!(day_number > cutoff || r.name == "SUN" || r.name == "MOON")) {
        marks += '.';
        continue;
      }
      marks += static_cast<char>(chain.Offer(satdb::RetainedEntry{
          r.name, r.catalog_number, day_number, static_cast<int32_t>(index)}));
    }
    out_.console += test::kStage1Heading + marks + test::kStage2Heading;

    // Stage 2.
    for (const satdb::RetainedEntry& entry : chain.Entries()) {
      const RecordModel r =
          ReadModelRecord(database, static_cast<size_t>(entry.record_index));
      UpdateSheet(r);
      // The listing leaves out characters 12 and 13 of the epoch text, which must therefore be at
      // least 14 characters long.
      const std::string text = calendar::EpochText(r.year, r.epoch_day);
      out_.console += test::ListingRow(r.catalog_number,
                                       text.substr(0, 12) + text.substr(14), r.name);
      out_.new_database += r.image;
      ++out_.retained;
    }
    out_.console += test::Summary(out_.retained);
    // Looked up afresh, because new sheets may have moved the file list since SATEL.$$$ was made.
    d.Find("SATEL.$$$")->bytes = out_.new_database;

    // A failed rotation returns before the swap, so SATEL.DAT keeps the old database and SATEL.$$$
    // the finished new one, with any backup moves already made.
    if (!Rotate()) return End(6, test::Error6(shown));
    return End(0, {});
  }

 private:
  Outcome End(int code, const std::string& message) {
    out_.exit_code = code;
    out_.console += message;
    return out_;
  }

  // The freshness test by the sheet's date and time word, then a new text
  // and its stamp.
  void UpdateSheet(const RecordModel& r) {
    DirectoryState& d = out_.directory;
    const std::string name = SheetFileName(r.catalog_number);
    const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(r.year, r.epoch_day);
    // Only the low byte of a stamp field enters the packed words. A stamp of 12:34:56 gives 24576
    // + 1088 + 28 = 25692.
    const auto low = [](int16_t v) { return static_cast<uint16_t>(v) & 0xFF; };
    const int64_t time =
        low(r.stamp_hour) * 2048 + low(r.stamp_minute) * 32 + low(r.stamp_second) / 2;
    StoredFile* sheet = d.Find(name);
    if (sheet != nullptr && sheet->kind == Kind::kRegular) {
      const uint16_t date = sheet->time.date;
      // The date word holds years 1980 to 2107, so a sheet for a year outside them never matches.
      // The month is compared as the full 16-bit field, not by its low byte.
      if (1980 + date / 512 == r.year &&
          static_cast<int16_t>(date / 32 % 16) == r.stamp_month &&
          date % 32 == epoch.day && sheet->time.time == (time & 0xFFFF)) {
        return;
      }
    }
    // A sheet that cannot be written is passed over without a message; its record still gets a
    // listing row and a place in the new database.
    if (sheet != nullptr && (sheet->kind != Kind::kRegular || sheet->read_only)) return;
    // A name with a second one loses it to a new file; a file of its own
    // is emptied in place.
    if (sheet == nullptr || d.LinkCount(name) > 1) {
      sheet = &d.Make(name, StoredFile{});
    }
    satdb::SatelliteRecord record;
    satdb::DecodeRecord(reinterpret_cast<const uint8_t*>(r.stored.data()), record);
    sheet->bytes = sheets::SheetText(record);
    // A year before 1980 makes this negative and the low 16 bits are kept: 31 December 1979 is
    // -512 + 384 + 31 = -97, stored as 65439.
    const int64_t date =
        (int64_t{r.year} - 1980) * 512 + low(r.stamp_month) * 32 + epoch.day;
    sheet->time = platform::PackedDateTime{static_cast<uint16_t>(date & 0xFFFF),
                                           static_cast<uint16_t>(time & 0xFFFF)};
  }

  // Never overwrites: an existing target or a missing source leaves both names alone. The kind is
  // not looked at, so a FIFO or directory moves too.
  bool Rename(const std::string& from, const std::string& to) {
    auto& names = out_.directory.names;
    const auto source = names.find(from);
    if (source == names.end() || names.count(to) != 0) return false;
    const size_t file = source->second;
    names.erase(source);
    names[to] = file;
    return true;
  }

  bool Delete(const std::string& name) {
    const StoredFile* file = out_.directory.Find(name);
    if (file == nullptr || file->kind != Kind::kRegular || file->read_only) return false;
    out_.directory.names.erase(name);
    return true;
  }

  // What an interrupted run left, put right before the rotation: the held
  // oldest generation back or gone, a SATEL.B00 that is a second name of
  // SATEL.DAT gone, and a marked copy of SATEL.DAT as SATEL.B00 gone.
  bool Tidy() {
    DirectoryState& d = out_.directory;
    if (d.IsRegular("SATEL.$BK") && !Rename("SATEL.$BK", "SATEL.BAK") &&
        d.IsRegular("SATEL.BAK")) {
      Delete("SATEL.$BK");
    }
    const auto b00 = d.names.find("SATEL.B00");
    if (b00 != d.names.end() && b00->second == d.names.at("SATEL.DAT")) {
      Delete("SATEL.B00");
    }
    if (!d.IsRegular("SATEL.$B1")) return true;
    if (d.IsRegular("SATEL.B00") &&
        d.Find("SATEL.B00")->bytes == d.Find("SATEL.DAT")->bytes &&
        !Delete("SATEL.B00")) {
      return false;
    }
    return Delete("SATEL.$B1");
  }

  // The rotation, each decade searched when its turn comes, then the old
  // database as a second name or a marked copy SATEL.B00, and the
  // replacing swap; SATEL.BAK's generation is held until the swap, and
  // where there is none every change is undone.
  bool Rotate() {
    DirectoryState& d = out_.directory;
    if (!Tidy()) return false;
    const DirectoryState tidied = d;
    const StoredFile* oldest = d.Find("SATEL.BAK");
    const bool held = oldest != nullptr && oldest->kind == Kind::kRegular &&
                      !oldest->read_only && Rename("SATEL.BAK", "SATEL.$BK");
    Rename(test::BackupName(99), "SATEL.BAK");
    for (int decade = 9; decade >= 0; --decade) {
      if (!DecadeHoldsBackup(d, decade)) continue;
      for (int slot = decade == 9 ? 98 : decade * 10 + 9; slot >= decade * 10; --slot) {
        Rename(test::BackupName(slot), test::BackupName(slot + 1));
      }
    }
    bool made = false;
    bool copied = false;
    bool temporary_gone = false;
    if (start_.links_supported) {
      if (d.names.count("SATEL.B00") == 0) {
        d.names["SATEL.B00"] = d.names.at("SATEL.DAT");
        made = true;
      }
    } else {
      // The mark, then a copy written as a new SATEL.$B0 and named
      // SATEL.B00; a copy that cannot take that name goes again.
      d.Make("SATEL.$B1", StoredFile{Kind::kRegular, {}, start_.now, false});
      const StoredFile* temporary = d.Find("SATEL.$B0");
      if (temporary == nullptr ||
          (temporary->kind == Kind::kRegular && !temporary->read_only)) {
        d.Make("SATEL.$B0",
               StoredFile{Kind::kRegular, d.Find("SATEL.DAT")->bytes, start_.now, false});
        made = copied = Rename("SATEL.$B0", "SATEL.B00");
        temporary_gone = true;
      }
    }
    if (!made) {
      d = tidied;
      if (temporary_gone) d.names.erase("SATEL.$B0");
      return false;
    }
    d.names["SATEL.DAT"] = d.names.at("SATEL.$$$");
    d.names.erase("SATEL.$$$");
    if (copied) Delete("SATEL.$B1");
    if (held) Delete("SATEL.$BK");
    return true;
  }

  const StartingPoint& start_;
  Outcome out_;
};

}  // namespace

// For 23 December 2026 and 12 months, month_index is 24311, giving year 2025 and month 12. The day
// is not shortened: 31 May 2026 less 3 months is 31 February, counted as 3 March.
int32_t ExpectedCutoffDay(platform::LocalDate today, int32_t months) {
  const int64_t month_index = int64_t{today.year} * 12 + (today.month - 1) - months;
  if (month_index < 0) return INT32_MIN;  // before year 0
  const int64_t year = month_index / 12;
  const int64_t month = month_index % 12 + 1;
  if (year > 1752) {
    return static_cast<int32_t>(GregorianDayNumber(year, month, today.day));
  }
  // Julian and Old Style dates: the calendar's own arithmetic.
  return calendar::DayNumberFromToday(
      calendar::Date{static_cast<uint8_t>(today.day), static_cast<uint8_t>(today.month),
                     static_cast<uint16_t>(today.year)},
      0, -int64_t{months}, 0);
}

int32_t ExpectedEpochDayNumber(uint16_t completed_year, double epoch_day) {
  // Tested first because NaN would pass both range comparisons below, and converting it to an
  // integer is undefined.
  if (!std::isfinite(epoch_day)) return INT32_MIN;
  // Day 1.0 is 1 January, hence the base of day 0: for 2000 that is 730031 + 1 = 730032.
  // Truncation goes towards zero, so -0.5 counts as day 0.
  const double whole = std::trunc(epoch_day);
  if (whole < INT32_MIN || whole > INT32_MAX) return INT32_MIN;
  // Completed years are 1900 and later: Gregorian.
  const int64_t n =
      GregorianDayNumber(completed_year, 1, 0) + static_cast<int64_t>(whole);
  if (n < INT32_MIN || n > INT32_MAX) return INT32_MIN;
  return static_cast<int32_t>(n);
}

Outcome ExpectedOutcome(const StartingPoint& start) {
  return RunModel(start).Run();
}

}  // namespace orbcull::fuzz
