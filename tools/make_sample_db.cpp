// make_sample_db FILE [RECORDS CATALOGS [SEED]]
//
// Writes a sample satellite database dated relative to today: the demo's
// dozen satellites, or a large database of RECORDS records over CATALOGS
// catalog numbers.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sample_database.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_sample_db FILE [RECORDS CATALOGS [SEED]]\n");
    return 2;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const orbcull::tools::Day today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  std::string database;
  if (argc == 2) {
    database = orbcull::tools::DemoDatabase(today);
  } else {
    const long long records = std::atoll(argv[2]);
    const long catalogs = std::atol(argv[3]);
    if (records < 0 || catalogs < 1 || catalogs > 2000000000) {
      std::fprintf(stderr,
                   "make_sample_db: RECORDS must be 0 or more, CATALOGS 1 or more\n");
      return 2;
    }
    const auto seed =
        static_cast<uint32_t>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 1);
    database = orbcull::tools::LargeDatabase(today, records,
                                             static_cast<int32_t>(catalogs), seed);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr ||
      std::fwrite(database.data(), 1, database.size(), out) != database.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
