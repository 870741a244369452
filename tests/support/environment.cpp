#include "support/environment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <random>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orbcull::test {

namespace {

// TZ for this process's C library; an empty value unsets it. (On Windows
// only the C library reads TZ, never the system's own time conversions.)
void SetZone(const std::string& zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone.c_str());
  _tzset();
#else
  if (zone.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone.c_str(), 1);
  }
  tzset();
#endif
}

}  // namespace

TimeZone::TimeZone(const std::string& zone) {
  if (const char* old = getenv("TZ")) saved_ = old;
  SetZone(zone);
}

TimeZone::~TimeZone() {
  SetZone(saved_.value_or(""));
}

bool ZoneInstalled(const std::string& zone) {
  struct stat st;
  return zone == "UTC" || stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
}

namespace {

// Gives the directory and every directory below it full owner access, so
// that their entries can be listed and removed. Entries are looked at
// without following links: a link to a directory elsewhere is left alone.
void MakeRemovable(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->symlink_status(error).type() == std::filesystem::file_type::directory) {
      MakeRemovable(it->path());
    }
  }
}

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary directory: " + error.message());
#ifdef _WIN32
  // No mkdtemp: a random name, made only when it is new.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        base / ("orbcull-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("no new directory in " + base.string());
#else
  std::string pattern = (base / "orbcull-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed in " + base.string());
  }
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  MakeRemovable(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempDir::Name(std::string_view name) const {
  return path_ + "\\" + std::string(name);
}

Today LocalToday() {
  return LocalDateOf(time(nullptr));
}

Today LocalDateOf(std::time_t moment) {
  struct tm local;
#ifdef _WIN32
  localtime_s(&local, &moment);
#else
  localtime_r(&moment, &local);
#endif
  return Today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int DayOfYear(int year, int month, int day) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

}  // namespace orbcull::test
