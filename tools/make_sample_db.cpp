// make_sample_db FILE [RECORDS CATALOGS [SEED]]
// make_sample_db --three-line-sets FILE COUNT
//
// Writes a sample satellite database dated relative to today: the demo's
// dozen satellites, or a large database of RECORDS records over CATALOGS
// catalog numbers; or COUNT three-line element sets for catalog numbers 1
// to COUNT, each at noon today, for the importer.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sample_database.h"

int main(int argc, char** argv) {
  const bool sets = argc == 4 && std::string(argv[1]) == "--three-line-sets";
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: make_sample_db FILE [RECORDS CATALOGS [SEED]]\n"
                 "       make_sample_db --three-line-sets FILE COUNT\n");
    return 2;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const orbcull::tools::Day today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  std::string database;
  const char* file = argv[1];
  if (sets) {
    const long count = std::atol(argv[3]);
    if (count < 1 || count > 2000000000) {
      std::fprintf(stderr, "make_sample_db: COUNT must be 1 or more\n");
      return 2;
    }
    file = argv[2];
    database = orbcull::tools::ThreeLineSets(today, static_cast<int32_t>(count));
  } else if (argc == 2) {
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
  std::FILE* out = std::fopen(file, "wb");
  if (out == nullptr ||
      std::fwrite(database.data(), 1, database.size(), out) != database.size() ||
      std::fclose(out) != 0) {
    std::perror(file);
    return 1;
  }
  return 0;
}
