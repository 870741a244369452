// Epochs of element sets: an epoch year and a real epoch day (1.0 is the
// start of 1 January) turned into a day number, a calendar date with a time
// of day, and the text DD Mon YYYY @ HH:MM:SSz.
#pragma once

#include <cstdint>
#include <string>

namespace orbcull::calendar {

// An epoch as a date and a time of day. The year is always the epoch year;
// the hour is 24 when the time of day rounds up to the full day.
struct DecodedEpoch {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  friend bool operator==(const DecodedEpoch&, const DecodedEpoch&) = default;
};

// The day number of an epoch: its whole part (truncated toward zero) added
// to DayNumber of day 0 of January of the epoch year. Negative epoch days
// count back the same way. An epoch day that is NaN or infinite, or whose
// whole part or sum does not fit in 32 bits, names no day and gives
// kLowestDayNumber.
int32_t EpochDayNumber(uint16_t epoch_year, double epoch_day);

// The same over many records, which mostly share a few years: the day
// numbers of the starts of the years asked for last are kept here, one
// for each year modulo 4.
struct YearStart {
  struct Kept {
    bool known = false;
    uint16_t year = 0;
    int32_t day_number = 0;  // of day 0 of January
  };
  Kept years[4];
};
int32_t EpochDayNumber(YearStart& start, uint16_t epoch_year, double epoch_day);

// The date and time of day of an epoch. Month and day are those of the epoch
// day number, also when it lies in a neighbouring year, but the year stays
// the epoch year: epoch day 0.25 of 1993 is 31 December 1993, 06:00:00. The
// time of day is the fraction of the epoch day in seconds, rounded half to
// even in double precision; a fraction that rounds to 86400 seconds gives
// 24:00:00 on the same date.
//
// An epoch day below 0, NaN or infinite, or one whose whole part or day
// number does not fit in 32 bits, gives 1 January of the epoch year,
// 00:00:00. A day number past the end of year 65535 keeps its time of day;
// its month and day are those DateOfDay gives for it.
DecodedEpoch DecodeEpoch(uint16_t epoch_year, double epoch_day);
// The same with the year starts kept across calls.
DecodedEpoch DecodeEpoch(YearStart& start, uint16_t epoch_year, double epoch_day);

// The 23-character text of an epoch, such as "03 May 1993 @ 02:41:17z". A
// year above 9999 shows its last four digits.
std::string EpochText(uint16_t epoch_year, double epoch_day);
// The text of an epoch already decoded, appended to `out`, or written to
// `text` with its length returned.
void AppendEpochText(std::string& out, const DecodedEpoch& epoch);
inline constexpr size_t kEpochTextRoom = 32;
size_t WriteEpochText(const DecodedEpoch& epoch, char (&text)[kEpochTextRoom]);

}  // namespace orbcull::calendar
