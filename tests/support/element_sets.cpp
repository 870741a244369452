/*
 * Derives a whole element set from a catalog number, an epoch and a name, so that equal arguments
 * give equal sets. The text form carries only those arguments: TestSetLine writes them and
 * ReadTestSets hands them to TestSet again, which fills in the rest. ReadTestSets drains its input
 * before the sink sees anything.
 */
#include "support/element_sets.h"

#include <cstdio>
#include <sstream>

namespace orbcull::test {

elements::ElementSet TestSet(uint32_t catalog, int32_t year, double epoch_day,
                             const std::string& name) {
  elements::ElementSet set;
  set.name = name;
  set.has_name = !name.empty();
  char field[16];
  // %05u pads but does not cut: 900 gives "00900", 123456 keeps its six digits.
  std::snprintf(field, sizeof field, "%05u", catalog);
  set.catalog_field = field;
  set.catalog_number = catalog;
  set.epoch_year = year;
  set.epoch_day = epoch_day;
  // Remainders by different primes make neighbours differ in each element yet stay in range: 25544
  // % 7 is 1, so its inclination is 52.5.
  set.inclination = 51.5 + catalog % 7;
  set.ascending_node = 10.25 + catalog % 11;
  set.eccentricity = 0.0001 * (catalog % 13 + 1);
  set.arg_of_perigee = 100.5 + catalog % 17;
  set.mean_anomaly = 200.75 + catalog % 19;
  set.mean_motion = 15.5 - 0.01 * (catalog % 23);
  set.mean_motion_dot = 0.00001 * (catalog % 29);
  set.revolution_number = static_cast<int32_t>(catalog % 100000);
  return set;
}

elements::ElementSet IssSet() {
  elements::ElementSet set;
  set.line = 1;
  set.name = "ISS (ZARYA)";
  set.has_name = true;
  set.catalog_field = "25544";
  set.catalog_number = 25544;
  set.epoch_year = 2008;
  set.epoch_day = 264.51782528;
  set.inclination = 51.6416;
  set.ascending_node = 247.4627;
  set.eccentricity = 0.0006703;
  set.arg_of_perigee = 130.5360;
  set.mean_anomaly = 325.0288;
  set.mean_motion = 15.72125391;
  set.mean_motion_dot = -0.00002182;
  set.revolution_number = 56353;
  return set;
}

std::string TestSetLine(uint32_t catalog, int32_t year, double epoch_day,
                        const std::string& name) {
  char text[64];
  // 17 significant digits bring the same double back when the line is parsed.
  std::snprintf(text, sizeof text, "%u %d %.17g", catalog, year, epoch_day);
  return std::string(text) + (name.empty() ? "" : " " + name) + "\n";
}

elements::ReadReport ReadTestSets(const elements::ReadBytes& read,
                                  const elements::SetSink& sink) {
  std::string text;
  char buffer[4096];
  elements::ReadReport report;
  bool failed = false;
  for (;;) {
    const int64_t got = read(buffer, sizeof buffer);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (text.rfind("SETS\n", 0) != 0) {
    report.outcome = elements::ReadOutcome::kUnknownFormat;
    return report;
  }
  report.format = elements::Format::kTwoLine;
  std::istringstream lines(text.substr(5));
  std::string line;
  uint64_t number = 1;
  while (std::getline(lines, line)) {
    ++number;
    if (lines.eof() && failed) break;  // a line the failed read cut short
    // Sets of earlier lines have already gone to the sink.
    if (line == "FAIL") {
      report.outcome = elements::ReadOutcome::kReadFailed;
      return report;
    }
    if (line.rfind("! ", 0) == 0) {
      sink.on_rejected(number, line.substr(2));
      continue;
    }
    std::istringstream words(line);
    uint32_t catalog = 0;
    int32_t year = 0;
    double day = 0;
    words >> catalog >> year >> day;
    std::string name;
    // The name is the rest of the line, blanks included; with nothing left it stays empty and the
    // set has no name.
    std::getline(words >> std::ws, name);
    elements::ElementSet set = TestSet(catalog, year, day, name);
    set.line = number;
    sink.on_set(set);
  }
  if (failed) report.outcome = elements::ReadOutcome::kReadFailed;
  return report;
}

}  // namespace orbcull::test
