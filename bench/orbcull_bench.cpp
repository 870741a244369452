// make bench: times full runs of orbcull on generated databases, with
// standard output sent to a file, against floors of plain file work
// measured the same way: the copy of the database into a new file, the
// copy plus opening, fstat-ing and closing every current sheet, and the
// copy plus creating, writing and closing as many sheets, one sync of the
// file system and a stamp on each.
//
// The machine may be shared, so every figure is the median of several runs,
// and a run of the tool and a run of its floor always alternate (tool,
// floor, tool, floor, ...): a burst of load elsewhere falls on both. A
// ratio to a floor is the median of the ratios of those pairs, each run of
// the tool against the floor run right after it, so that load that comes
// and goes over the minutes of the benchmark weighs on both sides of each
// ratio alike; the goals stand beside the ratios.
//
// The main job alone, without the element sheets, is the tool's own run
// sequence with no sheet updater, in a child of this program. The daily
// round, where the importer is built, is an import of a fresh element set
// for every catalog number followed by a run that rewrites every sheet;
// its floor starts, as the round does, from yesterday's sheets, each
// stale, and writes them over in place. Two rows import a file of one
// token far past what the readers hold (a JSON string of 256 MiB, an XML
// attribute of 32 MiB) against reading the file once: the memory and time
// such a file costs stay those of a small one.
//
//   orbcull_bench [RUNS]     RUNS at each size, default 5 (5 at least)
//   orbcull_bench --import-only   the import's row alone, 5 runs
//   orbcull_bench --round-only    the daily round's rows alone, 5 runs
//   orbcull_bench --gate-only     the rows of the long tokens alone, 5 runs
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "platform/host_platform.h"
#include "sample_database.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
};

struct Series {
  std::vector<Sample> samples;

  double Min() const {
    double best = samples.front().seconds;
    for (const Sample& s : samples) best = std::min(best, s.seconds);
    return best;
  }
  double Median() const {
    std::vector<double> times;
    for (const Sample& s : samples) times.push_back(s.seconds);
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }
  // The median of the ratios of this series' runs to those of `floor`,
  // pair by pair.
  double RatioTo(const Series& floor) const {
    std::vector<double> ratios;
    for (size_t k = 0; k < samples.size() && k < floor.samples.size(); ++k) {
      ratios.push_back(samples[k].seconds / floor.samples[k].seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    return n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  }
  double PeakMiB() const {
    long peak = 0;
    for (const Sample& s : samples) peak = std::max(peak, s.peak_kib);
    return static_cast<double>(peak) / 1024.0;
  }
};

// Runs a program once with standard output to `out`, after `before` and a
// sync, so that no measurement pays for another's write-back; it must end
// with `expected_code`.
void Measure(Series& series, const std::vector<std::string>& command,
             const std::string& out, const std::function<void()>& before = nullptr,
             int expected_code = 0) {
  if (before) before();
  sync();
  std::vector<std::string> storage = command;
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);  // the import's report
    close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      std::exit(1);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_code) {
    std::fprintf(stderr, "%s failed with status %d\n", command[0].c_str(), status);
    std::exit(1);
  }
  series.samples.push_back(Sample{seconds, usage.ru_maxrss});
}

struct Figures {
  long long records = 0;
  long catalogs = 0;
  long sheets = 0;
  Series copy, main_job, first, first_floor, second, second_floor, second_null;
  Series round, round_floor;
};

void RemoveAll(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) fs::remove(entry.path());
}

std::string WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<long>(bytes.size()));
  return path.string();
}

#ifdef IMPORT_BINARY
// One element set for each catalog number 1 .. `catalogs`, as OMM in CSV,
// with an epoch of tomorrow noon: later than every set of the sample.
std::string ElementSetsCsv(long catalogs) {
  const std::time_t tomorrow = std::time(nullptr) + 86400;
  std::tm utc{};
  gmtime_r(&tomorrow, &utc);
  char epoch[64];
  std::snprintf(epoch, sizeof epoch, "%04d-%02d-%02dT12:00:00.000000", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday);
  std::string csv =
      "OBJECT_NAME,NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
      "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY,MEAN_MOTION_DOT,REV_AT_EPOCH\r\n";
  char line[400];
  for (long c = 1; c <= catalogs; ++c) {
    std::snprintf(
        line, sizeof line, "SAT %ld,%ld,%s,%.8f,%.7f,%.4f,%.4f,%.4f,%.4f,%.8f,%ld\r\n", c,
        c, epoch, 1.0 + static_cast<double>(c % 1500) / 100.0,
        static_cast<double>(c % 9973) / 1e5, static_cast<double>(c % 18000) / 100.0,
        static_cast<double>(c % 36000) / 100.0,
        static_cast<double>(c * 7 % 36000) / 100.0,
        static_cast<double>(c * 13 % 36000) / 100.0,
        static_cast<double>(c % 2001 - 1000) / 1e8, c % 90000);
    csv += line;
  }
  return csv;
}

// The sheets the round's floor writes over, as a run left them yesterday:
// the floor's names, each a text of a sheet's length.
void LayFloorSheets(const fs::path& directory, long count) {
  RemoveAll(directory);
  const std::string text(458, 'y');
  char name[16];
  for (long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "%05ld.SAT", i % 100000);
    WriteFile(directory / name, text);
  }
}

// Dates every sheet of `directory` back to 1990, so that a run finds each
// stale and rewrites it.
void MakeSheetsStale(const fs::path& directory) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {631152000, 0}};
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".SAT")
      utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

#endif

// What Bench measures: every row, the main job alone, or the daily round
// alone (after one run, not measured, that writes the sheets it starts
// from).
enum class Rows { kAll, kMainJobOnly, kRoundOnly };

Figures Bench(long long records, long catalogs, int runs, Rows rows = Rows::kAll) {
  const fs::path root =
      fs::temp_directory_path() / ("orbcull-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path db = root / "db", floor_sheets = root / "floor";
  fs::create_directories(db);
  fs::create_directories(floor_sheets);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string master = WriteFile(
      root / "master.dat", orbcull::tools::LargeDatabase(
                               {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                               records, static_cast<int32_t>(catalogs), 7));
  const std::string out = (root / "stdout.txt").string();
  const std::string dat = (db / "SATEL.DAT").string();
  const std::string copy = (root / "copy.dat").string();
  const std::string copy2 = (root / "copy2.dat").string();
  const std::string sheet_count = std::to_string(std::min<long>(catalogs, 100000));
  const std::vector<std::string> run = {ORBCULL_BINARY, db.string(), "12"};
  // The database as generated and no backups; the sheets stay as they are.
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(db)) {
      if (entry.path().extension() != ".SAT") fs::remove(entry.path());
    }
    fs::copy_file(master, dat, fs::copy_options::overwrite_existing);
  };
  const auto no_sheets = [&] {
    RemoveAll(db);
    fs::copy_file(master, dat, fs::copy_options::overwrite_existing);
  };
  // Every copy of a floor goes into a new file, as the tool's database does.
  const auto no_copy = [&] {
    fs::remove(copy);
    fs::remove(copy2);
  };
  const auto empty_floor = [&] {
    no_copy();
    RemoveAll(floor_sheets);
  };

  Figures f;
  f.records = records;
  f.catalogs = catalogs;
  fs::copy_file(master, copy, fs::copy_options::overwrite_existing);  // warm the cache
  if (rows == Rows::kRoundOnly) {
    Series unmeasured;
    Measure(unmeasured, run, out, reset);
  }
  for (int r = 0; r < runs && rows != Rows::kRoundOnly; ++r) {
    Measure(f.main_job, {"/proc/self/exe", "--main-job-only", db.string()}, out,
            no_sheets);
    Measure(f.copy, {FLOOR_BINARY, "copy", master, copy}, out, no_copy);
    if (rows == Rows::kMainJobOnly) continue;
    // The first run finds no sheet, as its floor finds an empty directory;
    // the second run finds every sheet the first one wrote current.
    Measure(f.first, run, out, reset);
    Measure(f.first_floor,
            {FLOOR_BINARY, "create", master, copy, floor_sheets.string(), sheet_count},
            out, empty_floor);
    Measure(f.second, run, out, reset);
    Measure(f.second_floor,
            {FLOOR_BINARY, "stat", master, copy, db.string(), sheet_count}, out, no_copy);
    // The same run with standard output on a character device that is no
    // terminal, as a scheduled run has it.
    Measure(f.second_null, run, "/dev/null", reset);
  }
#ifdef IMPORT_BINARY
  if (rows != Rows::kMainJobOnly && catalogs >= 100000) {
    const std::string input = WriteFile(root / "elements.csv", ElementSetsCsv(catalogs));
    const auto before_round = [&] {
      reset();
      MakeSheetsStale(db);
    };
    LayFloorSheets(floor_sheets, std::atol(sheet_count.c_str()));
    const auto before_round_floor = [&] {
      no_copy();
      MakeSheetsStale(floor_sheets);
    };
    for (int r = 0; r < runs; ++r) {
      Measure(f.round, {"/proc/self/exe", "--round", db.string(), input}, out,
              before_round);
      Measure(f.round_floor,
              {FLOOR_BINARY, "round", input, master, copy, copy2, floor_sheets.string(),
               sheet_count},
              out, before_round_floor);
    }
  }
#endif
  f.sheets = static_cast<long>(std::count_if(
      fs::directory_iterator(db), fs::directory_iterator(),
      [](const fs::directory_entry& e) { return e.path().extension() == ".SAT"; }));
  fs::remove_all(root);
  return f;
}

// Importing 100,000 three-line sets, one per catalog number and each
// newer, into a database of a million records over those catalog numbers,
// against the floor of reading the sets once and copying the database into
// a new file, synced as the import must sync its new database before the
// swap. Each run starts from the database as generated, no backups, and
// the floor's copy removed first.
struct ImportFigures {
  Series import, synced_floor;
};

ImportFigures BenchImport(int runs) {
  const fs::path root =
      fs::temp_directory_path() / ("orbcull-bench-import-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path db = root / "db";
  fs::create_directories(db);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const orbcull::tools::Day today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  const std::string master = (root / "master.dat").string();
  const std::string sets = (root / "sets.tle").string();
  {
    const std::string bytes = orbcull::tools::LargeDatabase(today, 1000000, 100000, 7);
    std::ofstream(master, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
    const std::string text = orbcull::tools::ThreeLineSets(today, 100000);
    std::ofstream(sets, std::ios::binary)
        .write(text.data(), static_cast<long>(text.size()));
  }
  const std::string out = (root / "stdout.txt").string();
  const std::string copy = (root / "copy.dat").string();
  const auto reset = [&] {
    RemoveAll(db);
    fs::copy_file(master, db / "SATEL.DAT", fs::copy_options::overwrite_existing);
  };
  const auto no_copy = [&] { fs::remove(copy); };
  ImportFigures f;
  fs::copy_file(master, copy, fs::copy_options::overwrite_existing);  // warm the cache
  for (int r = 0; r < runs; ++r) {
    Measure(f.import, {IMPORT_BINARY, db.string(), sets}, out, reset);
    Measure(f.synced_floor, {FLOOR_BINARY, "readsync", master, copy, sets}, out, no_copy);
  }
  fs::remove_all(root);
  return f;
}

// Importing a file that holds one token far past what the readers hold:
// a JSON name of 256 MiB, an XML attribute of 32 MiB, into an empty
// directory; the set is rejected (exit 1) and nothing written. Against the
// floor of reading the file once. The files are written in pieces, so
// that no child starts as a copy of them.
struct GateFigures {
  Series json, json_floor, xml, xml_floor;
};

void WriteLongToken(const std::string& path, const std::string& before, size_t length,
                    const std::string& after) {
  std::ofstream file(path, std::ios::binary);
  file << before;
  const std::string piece(1 << 20, 'A');
  for (size_t written = 0; written < length; written += piece.size()) {
    file.write(piece.data(), static_cast<long>(std::min(piece.size(), length - written)));
  }
  file << after;
}

GateFigures BenchGate(int runs) {
  const fs::path root =
      fs::temp_directory_path() / ("orbcull-bench-gate-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path db = root / "db";
  fs::create_directories(db);
  const std::string json = (root / "long.json").string();
  WriteLongToken(json, "[\n{\"NORAD_CAT_ID\": 5, \"OBJECT_NAME\": \"", size_t{256} << 20,
                 "\"}\n]\n");
  const std::string xml = (root / "long.xml").string();
  WriteLongToken(xml, "<?xml version=\"1.0\"?>\n<ndm>\n<omm id=\"", size_t{32} << 20,
                 "\"/>\n</ndm>\n");
  const std::string out = (root / "stdout.txt").string();
  const auto empty = [&] { RemoveAll(db); };
  GateFigures f;
  for (int r = 0; r < runs; ++r) {
    Measure(f.json, {IMPORT_BINARY, db.string(), json}, out, empty, 1);
    Measure(f.json_floor, {FLOOR_BINARY, "input", json}, out);
    Measure(f.xml, {IMPORT_BINARY, db.string(), xml}, out, empty, 1);
    Measure(f.xml_floor, {FLOOR_BINARY, "input", xml}, out);
  }
  fs::remove_all(root);
  return f;
}

void Row(const char* what, const Series& s) {
  if (s.samples.empty()) return;
  std::printf("  %-56s %8.3f s %8.3f s %8.1f MiB\n", what, s.Min(), s.Median(),
              s.PeakMiB());
}

void PrintFigures(const Figures& f) {
  std::printf("\n%lld records over %ld catalog numbers, %ld sheets, %zu runs of each\n",
              f.records, f.catalogs, f.sheets, f.main_job.samples.size());
  std::printf("  %-56s %10s %10s %12s\n", "", "min", "median", "peak memory");
  Row("copy of the database into a new file", f.copy);
  Row("main job without sheets", f.main_job);
  Row("first run (every sheet new)", f.first);
  Row("  floor: copy + create, write, close, sync, stamp sheets", f.first_floor);
  Row("second run (every sheet current)", f.second);
  Row("  floor: copy + open, fstat, close sheets", f.second_floor);
  Row("second run, standard output on /dev/null", f.second_null);
  Row("daily round: import of a set per catalog number, run", f.round);
  Row("  floor: read, copy twice, one synced, overwrite sheets", f.round_floor);
  if (f.first.samples.empty()) return;
  std::printf(
      "  to the floors (median of the pairs): main job %.2f, first run %.2f, second run "
      "%.2f\n",
      f.main_job.RatioTo(f.copy), f.first.RatioTo(f.first_floor),
      f.second.RatioTo(f.second_floor));
}

int failures = 0;
int goals = 0;

// One line of the goal table: a figure, its goal and whether it is met.
void Goal(const char* what, double value, const char* unit, const char* relation,
          double goal) {
  const bool met =
      relation[0] == '<' && relation[1] == '=' ? value <= goal : value < goal;
  ++goals;
  if (!met) ++failures;
  std::printf("  %-62s %6.2f%-4s %2s %5.2f%-4s %s\n", what, value, unit, relation, goal,
              unit, met ? "PASS" : "FAIL");
}

void PrintGate(const GateFigures& f) {
  std::printf("\nOne token far past the readers' bound\n");
  Row("orbcull-import of a JSON name of 256 MiB", f.json);
  Row("  floor: read the file once", f.json_floor);
  Row("orbcull-import of an XML attribute of 32 MiB", f.xml);
  Row("  floor: read the file once", f.xml_floor);
}

void GateGoals(const GateFigures& f) {
  Goal("import of a JSON name of 256 MiB / reading the file once",
       f.json.RatioTo(f.json_floor), "", "<=", 2.0);
  Goal("peak memory of that import", f.json.PeakMiB(), " MiB", "<", 32.0);
  Goal("import of an XML attribute of 32 MiB / reading the file once",
       f.xml.RatioTo(f.xml_floor), "", "<=", 2.0);
  Goal("peak memory of that import", f.xml.PeakMiB(), " MiB", "<", 32.0);
}

// The daily round in one child: the import, then the run.
int Round(const char* directory, const char* input) {
#ifdef IMPORT_BINARY
  const pid_t child = fork();
  if (child == 0) {
    execl(IMPORT_BINARY, IMPORT_BINARY, directory, input, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the import failed with status %d\n", status);
    return 1;
  }
  execl(ORBCULL_BINARY, ORBCULL_BINARY, directory, "12", static_cast<char*>(nullptr));
#else
  (void)directory;
  (void)input;
#endif
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--main-job-only") {
    const auto platform = orbcull::platform::MakeHostPlatform();
    return orbcull::driver::RunTool(*platform, {argv[2], "12"},
                                    orbcull::driver::Sheets::kLeftAlone);
  }
  if (argc == 4 && std::string(argv[1]) == "--round") return Round(argv[2], argv[3]);
#ifdef IMPORT_BINARY
  if (argc == 2 && std::string(argv[1]) == "--round-only") {
    const Figures round = Bench(1000000, 100000, 5, Rows::kRoundOnly);
    Row("daily round: import of a set per catalog number, run", round.round);
    Row("  floor: read, copy twice, one synced, overwrite sheets", round.round_floor);
    std::printf("  to the floor (median of the pairs): %.2f\n",
                round.round.RatioTo(round.round_floor));
    return 0;
  }
#endif
  if (argc == 2 && std::string(argv[1]) == "--gate-only") {
    const GateFigures gate = BenchGate(5);
    PrintGate(gate);
    GateGoals(gate);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--import-only") {
    const ImportFigures imported = BenchImport(5);
    Row("orbcull-import (every set added)", imported.import);
    Row("  floor: read the sets + copy the database, synced", imported.synced_floor);
    std::printf("  to the floor (median of the pairs): %.2f\n",
                imported.import.RatioTo(imported.synced_floor));
    return 0;
  }
  // The generated databases and inputs go back to the system once written:
  // every child starts as a copy of this process, and its peak memory
  // would count what this one kept.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const int runs = std::max(5, argc >= 2 ? std::atoi(argv[1]) : 5);
  std::printf(
      "orbcull benchmark: %u cores; every time the min and the median of %d runs, "
      "tool and floor interleaved; standard output to a file unless said\n",
      std::thread::hardware_concurrency(), runs);
  std::fflush(stdout);
  const Figures small = Bench(100000, 10000, runs);
  PrintFigures(small);
  std::fflush(stdout);
  const Figures large = Bench(1000000, 100000, runs);
  PrintFigures(large);
  std::fflush(stdout);
  // Memory grows with the catalog numbers listed, not with the records read.
  const Figures many_records = Bench(1000000, 10000, runs, Rows::kMainJobOnly);
  std::printf("\n1000000 records over 10000 catalog numbers, main job only\n");
  Row("main job without sheets", many_records.main_job);
  std::fflush(stdout);
  const ImportFigures imported = BenchImport(runs);
  std::printf(
      "\n100000 three-line sets into 1000000 records over 100000 catalog numbers\n");
  Row("orbcull-import (every set added)", imported.import);
  Row("  floor: read the sets + copy the database, synced", imported.synced_floor);
  std::fflush(stdout);
  const GateFigures gate = BenchGate(runs);
  PrintGate(gate);

  std::printf(
      "\nGoals, at 1000000 records over 100000 catalog numbers (ratios to a floor: the "
      "median of the %d pairs; growth: the ratio of the medians)\n",
      runs);
  Goal("main job without sheets / copy into a new file",
       large.main_job.RatioTo(large.copy), "", "<=", 2.0);
  Goal("second run / (copy + open, fstat, close every sheet)",
       large.second.RatioTo(large.second_floor), "", "<=", 1.15);
  Goal("first run / (copy + create, write, close, sync, stamp each)",
       large.first.RatioTo(large.first_floor), "", "<=", 1.10);
#ifdef IMPORT_BINARY
  Goal("daily round / (read the input, copy twice, write over sheets)",
       large.round.RatioTo(large.round_floor), "", "<=", 1.3);
#else
  std::printf("  %-62s not built: no orbcull-import in this tree\n", "daily round");
#endif
  Goal("time for ten times the records (100000 -> 1000000): main job",
       large.main_job.Median() / small.main_job.Median(), "", "<=", 10.5);
  Goal("time for ten times the records: first run",
       large.first.Median() / small.first.Median(), "", "<=", 10.5);
  Goal("time for ten times the records: second run",
       large.second.Median() / small.second.Median(), "", "<=", 10.5);
  const double peak = std::max({large.main_job.PeakMiB(), large.first.PeakMiB(),
                                large.second.PeakMiB(), large.round.PeakMiB()});
  Goal("peak memory at a million records (orbcull and orbcull-import)", peak, " MiB", "<",
       32.0);
  // Ten times the records over the same catalog numbers: at most 1 MiB more.
  const double small_peak =
      std::max({small.main_job.PeakMiB(), small.first.PeakMiB(), small.second.PeakMiB()});
  Goal("peak memory, 1000000 records over 10000 catalog numbers",
       many_records.main_job.PeakMiB(), " MiB", "<=", small_peak + 1.0);
  std::printf("  (the same catalog numbers at 100000 records: %.1f MiB)\n", small_peak);
  Goal("import of 100000 sets / (read the sets + copy the database, synced)",
       imported.import.RatioTo(imported.synced_floor), "", "<=", 1.5);
  Goal("peak memory of the import", imported.import.PeakMiB(), " MiB", "<", 32.0);
  Goal("second run, standard output on /dev/null / on a file",
       large.second_null.RatioTo(large.second), "", "<=", 1.05);
  GateGoals(gate);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\n%d of %d goals met; the benchmark took %.0f s\n", goals - failures,
              goals, seconds);
  return 0;
}
