/*
 * Runs the orbcull binary as a child process and gives tests the data they feed it and the text
 * they compare its output with. A run goes from an argument vector through fork and exec to an
 * exit code and the captured standard output. Database images start as RawRecord values, which are
 * laid out byte by byte and joined into one string. Dated records take their epoch from the
 * current local time, so they age correctly whenever the suite runs. Temporary directories and
 * mounts are released by destructors, also when a test returns early.
 */
#include "e2e_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orbcull::e2e {

const char* const kBanner =
    "KVX Satellite Database Scanner/Verifier v1.00\r\n\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

const std::string kClearSequence = "\r\n\f\x1B[2J\x1B[H\r";
const std::string kPrompt = " --- MORE --- ";

// One round of back, blank, back wipes one column; the 14 rounds match the 14 characters of
// kPrompt, so the two must change together.
std::string Erasure() {
  std::string erase;
  for (int i = 0; i < 14; ++i) erase += "\b \b";
  return erase;
}

const std::string kUsage =
    "Syntax:  ORBCULL path months\r\n"
    "\r\n"
    "  where  path    is the path to the directory containing your satellite\r\n"
    "                 database,\r\n"
    "    and  months  is the number of months during which records are valid.\r\n"
    "                 and has a minimum value of 3 months.\r\n"
    "\r\n"
    "This program scans through your Satellite Kepler database, and produces a new\r\n"
    "database containing only records which were last updated during the number of\r\n"
    "months specified, with just two exceptions...\r\n"
    "\r\n"
    "a. If an entry is found for a satellite called \"SUN\", it will be retained.\r\n"
    "\r\n"
    "b. If an entry is found for a satellite called \"MOON\", it will be retained.\r\n"
    "\r\n"
    "This program will keep as many backup copies of the database as you permit it\r\n"
    "up to a limit of 101 such backups.\r\n";

std::vector<char*> OrbcullArgv(const std::vector<std::string>& arguments,
                               std::vector<std::string>& storage) {
  storage.assign(1, ORBCULL_BINARY);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once storage is complete, because growing the vector could move
  // the strings. The caller must leave storage untouched until execv has used them.
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

TempDir::TempDir() {
  std::string pattern =
      std::filesystem::temp_directory_path().string() + "/orbcull-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so afterwards pattern holds the
  // real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The mode is changed before the iterator steps on and descends, so a directory that denied
    // listing can be entered by its owner.
    chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

RunResult RunOrbcull(const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  char out_template[] = "/tmp/orbcull-out-XXXXXX";
  const int out = mkstemp(out_template);
  if (out < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the nameless file alive, so nothing is left behind in /tmp however
  // the run ends.
  unlink(out_template);

  std::vector<std::string> argv_storage;
  std::vector<char*> argv = OrbcullArgv(arguments, argv_storage);

  const pid_t child = fork();
  if (child == 0) {
    const int in = open(options.stdin_path.c_str(), O_RDONLY);
    // Exit codes 120 to 123 tell which step of the child's setup failed: standard input, working
    // directory, exec or redirected output. _exit skips the exit handlers and stream buffers
    // copied from the test process.
    if (in < 0) _exit(120);
    dup2(in, 0);
    close(in);
    if (options.close_stdout) {
      close(1);
    } else if (!options.stdout_path.empty()) {
      const int redirected = open(options.stdout_path.c_str(), O_WRONLY);
      if (redirected < 0) _exit(123);
      dup2(redirected, 1);
      close(redirected);
    } else {
      dup2(out, 1);
    }
    close(out);
    for (const auto& [key, value] : options.environment)
      setenv(key.c_str(), value.c_str(), 1);
    // The directory changes after the opens above, so relative stdin_path and stdout_path still
    // resolve against the test's own directory.
    if (!options.working_directory.empty() &&
        chdir(options.working_directory.c_str()) != 0) {
      _exit(121);
    }
    if (options.guard_seconds > 0) alarm(options.guard_seconds);  // survives execv
    execv(argv[0], argv.data());
    _exit(122);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  // An exit with 6 gives 6, while death by SIGALRM, signal 14 on Linux, gives 142.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Parent and child share one file offset, which the child's writes left at the end; without the
  // rewind the read would find nothing.
  lseek(out, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(out, buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  close(out);
  return result;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Stores the value low byte first on any host: the uint16_t 1993, 0x07C9, becomes C9 07. The width
// comes from T, so changing a field's type in RawRecord changes the stored layout. The caller must
// ensure that offset plus that width fits in the image.
template <typename T>
void Put(std::string& image, size_t offset, T value) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
  auto bits = std::bit_cast<Bits>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    image[offset + i] = static_cast<char>(bits & 0xFF);
    bits = static_cast<Bits>(bits >> 8);
  }
}

}  // namespace

std::string RecordBytes(const RawRecord& r) {
  // Bytes that no later line sets keep the filler: 76 to 83, 112 to 119, 122 to 125 and 130 to
  // 137.
  std::string image(138, static_cast<char>(r.filler));
  // A name longer than 17 characters is cut here, and byte 17 is set separately.
  for (size_t i = 0; i < 17; ++i) image[i] = i < r.name.size() ? r.name[i] : '\0';
  image[17] = static_cast<char>(r.name_end);
  Put(image, 18, r.epoch_year);
  Put(image, 20, r.epoch_day);
  Put(image, 28, r.stamp_month);
  Put(image, 30, r.stamp_hour);
  Put(image, 32, r.stamp_minute);
  Put(image, 34, r.stamp_second);
  Put(image, 36, r.inclination);
  Put(image, 44, r.ascending_node);
  Put(image, 52, r.eccentricity);
  Put(image, 60, r.arg_of_perigee);
  Put(image, 68, r.mean_anomaly);
  Put(image, 84, r.mean_motion);
  Put(image, 92, r.derived_motion);
  Put(image, 100, r.revolution);
  Put(image, 104, r.frequency);
  Put(image, 120, r.estimated_step);
  Put(image, 126, r.catalog_number);
  return image;
}

RawRecord DatedRecord(const std::string& name, int32_t catalog_number, int32_t days) {
  const time_t then = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm local;
  localtime_r(&then, &local);
  RawRecord record;
  record.name = name;
  record.catalog_number = catalog_number;
  record.epoch_year = static_cast<uint16_t>(local.tm_year + 1900);
  // tm_mon counts from 0 and DayOfYear from 1, and the half day means noon: 1 March 2024 gives
  // 61.5.
  record.epoch_day =
      DayOfYear(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + 0.5;
  record.inclination = 98.7;
  record.mean_motion = 14.2;
  return record;
}

Mounted::~Mounted() {
  // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
  umount2(path_.c_str(), MNT_DETACH);
}

// Records follow each other without header or separator, so record i starts at byte 138 * i, and
// no records give an empty database.
std::string Database(const std::vector<RawRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += RecordBytes(r);
  return bytes;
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
  // The leap day counts only from March on: 1 March 2024 is 59 + 1 + 1 = 61. The month must lie in
  // 1 to 12, as it indexes the table unchecked.
  return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

}  // namespace orbcull::e2e
