#include "support/environment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orbcull::test {

TimeZone::TimeZone(const std::string& zone) {
  if (const char* old = getenv("TZ")) saved_ = old;
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

TimeZone::~TimeZone() {
  if (saved_) {
    setenv("TZ", saved_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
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
  chmod(directory.c_str(), 0700);
  std::error_code error;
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
  std::string pattern = (base / "orbcull-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed in " + base.string());
  }
  path_ = pattern;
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
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return Today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int DayOfYear(int year, int month, int day) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

}  // namespace orbcull::test
