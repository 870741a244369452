// The test process's surroundings: its local time zone, a temporary
// directory of its own, and today's local date.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orbcull::test {

// Sets TZ for the life of the object and gives TZ back as it was (or unset)
// at the end; tzset() follows each change, so that the local times the test
// reads are those of the zone.
class TimeZone {
 public:
  explicit TimeZone(const std::string& zone);
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// True when the system knows the zone (UTC always).
bool ZoneInstalled(const std::string& zone);

// A fresh directory under the system's temporary directory (TMPDIR when
// set), removed with everything in it at the end: read-only files and
// directories without read or write permission included. Links are removed,
// never followed. Throws when no directory can be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // A file in the directory as the host names it: "<path>/<name>".
  std::string File(std::string_view name) const;
  // The same file as the tool forms its full name: "<path>\<name>".
  std::string Name(std::string_view name) const;

 private:
  std::string path_;
};

struct Today {
  int year, month, day;
};
// Today's local date; a test that depends on it checks it again afterwards.
Today LocalToday();
// The local date of a moment.
Today LocalDateOf(std::time_t moment);
// The day of the year (from 1) of a date, the epoch day of its midnight.
int DayOfYear(int year, int month, int day);

}  // namespace orbcull::test
