// make bench: times full runs of orbcull on generated databases, with
// standard output sent to a file, and compares them with floors of plain
// file work measured the same way: the copy of the database, the copy plus
// opening and closing every current sheet, and the copy plus creating,
// writing and stamping as many sheets.
//
// The main job alone, without the element sheets, is measured by running the
// tool's own run sequence with no sheet updater in a child of this program.
//
//   orbcull_bench [RECORDS CATALOGS]...   default: 100000 10000 1000000 100000
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_platform.h"
#include "sample_database.h"

namespace {

namespace fs = std::filesystem;

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs a program with standard output to `out`; the best of `repeats`, the
// highest peak.
Measure Time(const std::vector<std::string>& command, const std::string& out, int repeats,
             const std::function<void()>& before = nullptr) {
  Measure best{1e300, 0};
  for (int r = 0; r < repeats; ++r) {
    if (before) before();
    // Dirty pages of the set-up written out first, so that no measurement
    // pays for another's write-back.
    sync();
    std::vector<char*> argv;
    std::vector<std::string> storage = command;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      close(fd);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed with status %d\n", command[0].c_str(), status);
      std::exit(1);
    }
    if (seconds < best.seconds) best.seconds = seconds;
    best.peak_kib = std::max(best.peak_kib, usage.ru_maxrss);
  }
  return best;
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Figures {
  long long records, catalogs;
  Measure copy, main_job, first, first_floor, second, second_floor;
};

Figures Bench(long long records, long catalogs, int repeats) {
  const fs::path root =
      fs::temp_directory_path() / ("orbcull-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path db = root / "db", floor_sheets = root / "floor";
  fs::create_directories(db);
  fs::create_directories(floor_sheets);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string master = (root / "master.dat").string();
  {
    const std::string bytes = orbcull::tools::LargeDatabase(
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, records,
        static_cast<int32_t>(catalogs), 7);
    std::ofstream(master, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
  }
  const std::string out = (root / "stdout.txt").string();
  const std::string dat = (db / "SATEL.DAT").string();
  const std::string copy = (root / "copy.dat").string();
  const std::vector<std::string> run = {ORBCULL_BINARY, db.string(), "12"};
  // Each run starts from the same directory: the large database and no
  // backups; the sheets stay as the first run left them.
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(db)) {
      if (entry.path().extension() != ".SAT") fs::remove(entry.path());
    }
    CopyFile(master, dat);
  };
  const auto remove_sheets = [&] {
    for (const auto& entry : fs::directory_iterator(db)) fs::remove(entry.path());
    CopyFile(master, dat);
  };

  Figures f{records, catalogs, {}, {}, {}, {}, {}, {}};
  CopyFile(master, copy);  // warm the page cache
  f.copy = Time({FLOOR_BINARY, "copy", master, copy}, out, repeats);
  f.main_job = Time({"/proc/self/exe", "--main-job-only", db.string()}, out, repeats,
                    remove_sheets);
  f.first = Time(run, out, repeats, remove_sheets);
  const long sheets = static_cast<long>(std::count_if(
      fs::directory_iterator(db), fs::directory_iterator(),
      [](const fs::directory_entry& e) { return e.path().extension() == ".SAT"; }));
  // Like the first run, the floor creates its sheets in an empty directory.
  const auto empty_floor = [&] {
    for (const auto& entry : fs::directory_iterator(floor_sheets))
      fs::remove(entry.path());
  };
  f.first_floor = Time({FLOOR_BINARY, "create", master, copy, floor_sheets.string(),
                        std::to_string(std::min<long>(catalogs, 100000))},
                       out, repeats, empty_floor);
  f.second = Time(run, out, repeats, reset);
  f.second_floor = Time({FLOOR_BINARY, "stat", master, copy, db.string(),
                         std::to_string(std::min<long>(catalogs, 100000))},
                        out, repeats);
  std::printf("  %lld records, %ld catalog numbers, %ld sheets\n", records, catalogs,
              sheets);
  fs::remove_all(root);
  return f;
}

void Row(const char* what, const Measure& m, long long records) {
  std::printf("    %-34s %8.3f s %12.0f records/s %8.1f MiB peak\n", what, m.seconds,
              static_cast<double>(records) / m.seconds,
              static_cast<double>(m.peak_kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--main-job-only") {
    char* arguments[] = {argv[0], argv[2], const_cast<char*>("12"), nullptr};
    orbcull::platform::PrepareStandardDescriptors();
    orbcull::platform::PosixPlatform platform(3, arguments);
    return orbcull::driver::RunTool(platform, nullptr);
  }
  std::vector<std::pair<long long, long>> sizes;
  for (int i = 1; i + 1 < argc; i += 2)
    sizes.emplace_back(std::atoll(argv[i]), std::atol(argv[i + 1]));
  if (sizes.empty()) sizes = {{100000, 10000}, {1000000, 100000}};
  std::vector<Figures> all;
  for (const auto& [records, catalogs] : sizes) {
    const Figures f = Bench(records, catalogs, records <= 100000 ? 7 : 5);
    Row("copy of the database", f.copy, f.records);
    Row("main job without sheets", f.main_job, f.records);
    Row("first run (creates every sheet)", f.first, f.records);
    Row("  floor: copy + create sheets", f.first_floor, f.records);
    Row("second run (every sheet current)", f.second, f.records);
    Row("  floor: copy + open/fstat sheets", f.second_floor, f.records);
    std::printf(
        "    main job / copy %.2f (goal 4.0), first run / floor %.2f (goal 1.5), "
        "second run / floor %.2f (goal 2.0)\n",
        f.main_job.seconds / f.copy.seconds, f.first.seconds / f.first_floor.seconds,
        f.second.seconds / f.second_floor.seconds);
    all.push_back(f);
  }
  if (all.size() >= 2) {
    const Figures& small = all.front();
    const Figures& large = all.back();
    const double scale =
        static_cast<double>(large.records) / static_cast<double>(small.records);
    std::printf(
        "  growth for %.0fx the records: main job %.2fx, first run %.2fx, second run "
        "%.2fx "
        "(goal %.1fx)\n",
        scale, large.main_job.seconds / small.main_job.seconds,
        large.first.seconds / small.first.seconds,
        large.second.seconds / small.second.seconds, scale * 1.1);
  }
  return 0;
}
