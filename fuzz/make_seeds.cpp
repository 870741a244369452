// Writes the seed inputs of the fuzz target into a directory, each from a
// description of its starting point: the demo database, duplicates, "SUN"
// and "MOON", trailing fragments, damaged epochs, names with blanks and
// accents, two-digit years, full and gapped backup chains, sheets that are
// current, stale, read-only or links, leftovers, and the rare stops.
//
//   cmake --build build/fuzz --target make_fuzz_seeds
//   build/fuzz/fuzz/make_fuzz_seeds fuzz/corpus
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "run_input.h"
#include "sample_database.h"
#include "support/records.h"

namespace orbcull::fuzz {
namespace {

using test::RawRecord;
using test::RawSatellite;

// The seeds' today: 23 December 2026, day 357.
RunInput Base() {
  RunInput in;
  // Years count from 1980, so 46 stands for 2026.
  in.today_year = 46;
  in.today_month = 12;
  in.today_day = 23;
  in.months = 12;
  in.database_date = 0x5A21;
  in.database_time = 0x6000;
  return in;
}

RunInput WithRecords(const std::vector<RawRecord>& records) {
  RunInput in = Base();
  in.database = test::Database(records);
  return in;
}

// Builds one extra file of the starting directory. The bytes are kept only for the regular and
// read-only kinds and are dropped for links, FIFOs and directories. A link's target and a sheet's
// time are set by the caller on the returned value.
PlacedFile Placed(uint8_t name_class, uint32_t number, uint8_t kind,
                  std::string bytes = {}) {
  PlacedFile f;
  f.name_class = name_class;
  f.number = number;
  f.kind = kind;
  if (kind == kRegular || kind == kReadOnly) f.bytes = std::move(bytes);
  return f;
}

// The default day 300.5 is noon on 27 October 2026, about two months before the seeds' today and
// so well inside the twelve months that Base() sets.
RawRecord Recent(const std::string& name, int32_t catalog, double day = 300.5) {
  return RawSatellite(name, catalog, 2026, day);
}

// Day 40.25 of 2019 is 9 February, more than seven years before the seeds' today and so outside a
// range of twelve months.
RawRecord Stale(const std::string& name, int32_t catalog) {
  return RawSatellite(name, catalog, 2019, 40.25);
}

std::vector<std::pair<std::string, RunInput>> Seeds() {
  std::vector<std::pair<std::string, RunInput>> seeds;
  // Takes the input by value, so each seed is a snapshot and the caller may go on changing its own
  // `in`. Fields not set again carry over into the next seed of the same block, so the order of
  // the assignments matters. The name becomes part of a file name in main and must be unique, or a
  // later seed overwrites an earlier one.
  const auto add = [&](const std::string& name, RunInput in) {
    seeds.emplace_back(name, std::move(in));
  };

  add("empty-database", Base());
  {
    RunInput in = Base();
    in.database = tools::DemoDatabase(tools::Day{2026, 12, 23});
    add("demo", in);
    in.platform_flags = kOutputIsDevice | kNoHardLinks | kNoLocks;
    in.directory_form = 1;
    add("demo-device-no-links-no-locks", in);
    in.platform_flags = 0;
    in.directory_form = 2;
    // Sheets of the demo records: current, stale, read-only, a FIFO, a
    // directory, second names of SATEL.DAT and of a backup.
    PlacedFile current = Placed(kSheetOfRecord, 0, kRegular, "an old sheet\r\n");
    current.time_mode = kCurrentForRecord;
    PlacedFile stale = Placed(kSheetOfRecord, 1, kRegular, "a stale sheet\r\n");
    stale.date = 0x1AA3;
    stale.time = 0x1528;
    in.backup_layout = kBackupsFromB00;
    in.backup_count = 3;
    // A link names its target by position in the directory's files: 0 is SATEL.DAT and 1 the first
    // backup. The backup layout above has to give at least one backup for the second link to have
    // its target.
    PlacedFile dat_link = Placed(kSheetOfRecord, 5, kHardLink);
    dat_link.link_target = 0;
    PlacedFile backup_link = Placed(kSheetOfRecord, 6, kHardLink);
    backup_link.link_target = 1;
    in.files = {current,
                stale,
                Placed(kSheetOfRecord, 2, kReadOnly, "read-only sheet\r\n"),
                Placed(kSheetOfRecord, 3, kFifo),
                Placed(kSheetOfRecord, 4, kDirectory),
                dat_link,
                backup_link};
    add("demo-sheets", in);
    // The same names in lower case: another file here, one the listing of
    // a case-blind file system would take for the sheet.
    for (PlacedFile& f : in.files) f.name_class = kLowerCaseSheetOfRecord;
    add("demo-sheets-in-lower-case", in);
  }
  {
    RunInput in = Base();
    // 25 records over 9 catalog numbers force repeats. The months settings below also hold for the
    // two larger databases that follow, since only the database is replaced.
    in.database = tools::LargeDatabase(tools::Day{2026, 12, 23}, 25, 9, 7);
    in.months_range = 1;
    in.months = 400;
    in.months_form = kHexadecimal;
    add("many-duplicates", in);
    // More catalog numbers than the retained list's first index holds.
    in.database = tools::LargeDatabase(tools::Day{2026, 12, 23}, 40, 36, 11);
    add("forty-records", in);
    // Enough catalog numbers and names for the list's tables to grow twice.
    in.database = tools::LargeDatabase(tools::Day{2026, 12, 23}, 70, 66, 13);
    add("seventy-records", in);
  }
  // Catalog 1 has its newer set last and catalog 5 its newer set first, so file order alone cannot
  // pick the right one. Catalogs 3 and 4 hold epochs that differ only within a day, such as 10.5
  // and 10.75 or 50.5 and 50.9, and catalog 3 also has two names with the same epoch, 10.5.
  add("duplicates",
      WithRecords({Recent("AAA", 1, 100.5), Recent("ZZZ", 2, 100.5),
                   Recent("MMM", 1, 200.5), Recent("X", 3, 10.5), Recent("X", 3, 10.75),
                   Recent("Y", 3, 10.5), Recent("W", 3, 300.5), Recent("EQUAL", 4, 50.5),
                   Recent("EQUAL", 4, 50.9), Recent("LATER", 5, 60.5),
                   Recent("EARLIER", 5, 59.5)}));
  // Names that tie or nearly tie in a sort: ABC under three catalog numbers with AAA between them,
  // two names that differ only in their 16th character, and OSCAR, which is a prefix of OSCAR 10.
  add("equal-names",
      WithRecords({Recent("ABC", 1), Recent("ABC", 2), Recent("AAA", 9), Recent("ABC", 3),
                   Recent("NOAA 15 EXTENDED", 10), Recent("NOAA 15 EXTENDEX", 11),
                   Recent("OSCAR 10", 12), Recent("OSCAR", 13), Recent("N", 20),
                   Recent("N", 21), Recent("N", 22)}));
  // All records but the recent MOON have old epochs, so age alone would put them out of range and
  // the name has to decide. The explicit length 7 keeps the NUL bytes after MOON, which a plain
  // literal would lose. The escape \x75 is the letter u, so the last name is simply "sun" under
  // another number.
  add("sun-and-moon",
      WithRecords({Stale("SUN", 90001), Stale("sun", 90002), Stale("Sun  ", 90003),
                   Stale(" SUN", 90004), Stale("SUN2", 90005),
                   Stale(std::string("MOON\0\0\0", 7), 90006), Stale("moon\t", 90007),
                   Stale("THE SUN", 90008), Stale("MOON", 90006), Recent("MOON", 90006),
                   Stale("s\x75n", 90009)}));
  {
    RunInput in = WithRecords({Recent("FIRST", 1), Recent("SECOND", 2)});
    // Appends a copy of the database's own first 40 bytes, so the tail looks like the start of a
    // real record that was cut off.
    in.database += std::string(in.database, 0, 40);
    add("trailing-fragment-40", in);
    in.database.pop_back();
    in.database += std::string(98 + 39, '\x01');
    add("trailing-fragment-137", in);
    in.database = std::string(17, 'A');
    add("fragment-only", in);
  }
  {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<RawRecord> records;
    int32_t catalog = 100;
    // The large values lie on both sides of the 32-bit limits once the fraction is cut:
    // 2147483647.5 still fits as 2147483647 and 2147483648.0 does not, while -2147483648.5 fits
    // and -2147483649.0 does not. Each day gets its own catalog number, so no damaged record is a
    // duplicate of another.
    for (double day : {std::nan(""), inf, -inf, 1e300, -1e300, 2147483647.5, 2147483648.0,
                       -2147483648.5, -2147483649.0, -0.0, 0.25, 366.99999999, -1.5,
                       1e-310, 2e9, 1e9}) {
      records.push_back(RawSatellite("DAMAGED", catalog++, 2026, day));
    }
    records.push_back(RawSatellite("SUN", catalog++, 2026, std::nan("")));
    records.push_back(RawSatellite("MOON", catalog++, 65535, 2e9));
    // 65535 is the largest year 16 bits hold. It is no leap year, so day 365 is its last.
    records.push_back(RawSatellite("LAST DAY", catalog++, 65535, 365.5));
    RunInput in = WithRecords(records);
    in.months_range = 2;
    in.months = 2147483647;
    add("damaged-epochs", in);
    // 24000 months are 2000 years, which takes the start of the range from 2026 back to the year
    // 26.
    in.months = 24000;
    in.months_range = 1;
    add("damaged-epochs-before-1752", in);
  }
  // The literal with \x81 is split because a hex escape takes in every hex digit after it: written
  // in one piece, the b and e of "ber" would become part of the escape. The name with a NUL inside
  // needs its length given, as above.
  add("names", WithRecords({Recent("  ao 10  ", 1), Recent(std::string("A\0B", 3), 2),
                            Recent("ABCDEFGHIJKLMNOPQ", 3),
                            Recent(std::string(17, ' '), 4), Recent("", 5),
                            Recent("\x81"
                                   "ber \x86"
                                   "ngstr\x94"
                                   "m",
                                   6),
                            Recent("tab\tand\rcr\x1F", 7), Recent("\xFF\xFE high", 8),
                            Recent("lower case", 9)}));
  {
    std::vector<RawRecord> records;
    int32_t catalog = 500;
    // 56 and 57 lie on either side of the pivot usual for two-digit epoch years, where 57 means
    // 1957 and 56 means 2056. The other values try the ends of the field and full years around
    // 1900 and 2107.
    for (uint16_t year : {0, 26, 56, 57, 99, 126, 1899, 1900, 2026, 2107, 2108, 65535}) {
      records.push_back(RawSatellite("YEAR", catalog++, year, 300.5));
    }
    RunInput in = WithRecords(records);
    in.months_range = 1;
    // 1300 months are 108 years and 4 months, so the range starts in August 1918: 1957 is inside
    // it and 1900 is not.
    in.months = 1300;
    add("two-digit-years", in);
  }
  {
    RunInput in = WithRecords({Recent("CHAIN", 1)});
    in.backup_layout = kBackupsFromB00;
    // B00 to B99 make 100 backups, and the 101st is the BAK file, so no slot is free.
    in.backup_count = 101;
    add("full-chain", in);
    in.platform_flags = kReadOnlyOldestBackup;
    add("full-chain-read-only-bak", in);
    in.platform_flags = kReadOnlyOldestBackup | kNoHardLinks;
    in.backup_count = 100;
    add("chain-b00-to-b99-no-links", in);
    in.platform_flags = 0;
    in.backup_layout = kBackupsByMask;
    in.backup_count = 0;
    // The 13 bytes have 104 bits for the 101 slots 0 to 100. Twelve bytes cover 96 slots, which
    // leaves five for the last byte. The bytes for slots 30 and 60 are zero, so the FIFO and the
    // directory below stand in gaps of the chain.
    in.backup_mask = {0b10110011, 0b00000011, 0, 0, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0x1F};
    in.files = {Placed(kOddName, 0, kRegular, "b5"),
                Placed(kOddName, 1, kRegular, "b3x"),
                Placed(kOddName, 2, kRegular, "lower"),
                Placed(kOddName, 3, kRegular, "b"),
                Placed(kOddName, 4, kRegular, "b9"),
                Placed(kOddName, 5, kRegular, "bak"),
                Placed(kBackupSlot, 30, kFifo),
                Placed(kBackupSlot, 60, kDirectory),
                Placed(kBackupSlot, 100, kReadOnly, "read-only oldest")};
    add("gapped-chain-odd-names", in);
  }
  {
    RunInput in = WithRecords({Recent("LEFT", 1), Recent("OVER", 2)});
    in.backup_layout = kBackupsFromB00;
    in.backup_count = 2;
    // Positions shift as files are added: the leftover finds SATEL.B00 at 1, but once it exists
    // itself, SATEL.B00 is at 2 and SATEL.B01 at 3 for the sheet placed after it. Swapping the two
    // in `files` would change what the links point to.
    PlacedFile leftover = Placed(kLeftover, 0, kHardLink);
    leftover.link_target = 1;  // SATEL.B00, after SATEL.DAT
    PlacedFile sheet = Placed(kSheetOfRecord, 0, kHardLink);
    sheet.link_target = 3;  // SATEL.B01, after SATEL.DAT, SATEL.$$$ and SATEL.B00
    in.files = {leftover, sheet};
    add("leftover-and-sheet-links-to-backups", in);
    in.files = {leftover};
    in.files[0].link_target = 0;
    add("leftover-link-to-database", in);
    in.files = {Placed(kLeftover, 0, kRegular, "half a database")};
    add("leftover", in);
    in.files = {Placed(kLeftover, 0, kReadOnly, "read-only leftover")};
    add("leftover-read-only", in);
    in.files = {Placed(kLeftover, 0, kFifo)};
    add("leftover-fifo", in);
    in.platform_flags = kNoHardLinks;
    in.files = {Placed(kOddName, 10, kRegular, "a copy cut short")};
    add("no-links-leftover-copy", in);
    in.files = {Placed(kOddName, 10, kReadOnly, "a read-only copy")};
    add("no-links-read-only-leftover-copy", in);
    in.platform_flags = 0;
    PlacedFile b00_link = Placed(kBackupSlot, 0, kHardLink);
    in.files = {b00_link};
    add("b00-link-to-database", in);
  }
  {
    RunInput in =
        WithRecords({Recent("SHARED A", 7530), Recent("SHARED B", 107530),
                     Recent("SHARED C", -7530), Recent("SHARED D", 2147483647)});
    PlacedFile current = Placed(kSheetOfRecord, 0, kRegular, "current");
    current.time_mode = kCurrentForRecord;
    // 7530 and 107530 have the same last five digits. Taken modulo 100000 with a result that is
    // never negative, -7530 gives 100000 - 7530 = 92470, the number of this read-only sheet.
    in.files = {current, Placed(kSheetNumber, 92470, kReadOnly, "read-only")};
    add("shared-sheets", in);
  }
  {
    RunInput in =
        WithRecords({Recent("SMALLEST", 1), RawSatellite("EDGE", 2, 2026, 266.5)});
    // Three months before 23 December 2026 is 23 September, day 266, so the record EDGE at 266.5
    // falls on the very day where the range begins.
    in.months = 3;
    in.months_form = kLeadingZero;
    add("three-months", in);
    in.months_form = kPlusSign;
    // From 31 March, day 90, three months back is 31 December of the year before, and both
    // records' epochs now lie after today.
    in.today_month = 3;
    in.today_day = 31;
    add("three-months-from-31-march", in);
  }
  {
    RunInput in = WithRecords({Recent("STOP", 1)});
    // One field holds the stop, so each assignment replaces the one before and every seed here has
    // exactly one.
    in.special = kLockHeldElsewhere;
    add("lock-held-elsewhere", in);
    in.special = kNoDatabase;
    add("no-database", in);
    in.special = kReadOnlyDatabase;
    add("read-only-database", in);
  }
  return seeds;
}

}  // namespace
}  // namespace orbcull::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  for (const auto& [name, input] : orbcull::fuzz::Seeds()) {
    const std::string bytes = orbcull::fuzz::EncodeInput(input);
    // Decodes the bytes again before writing them, so a seed that the encoding cannot carry in
    // full stops the program instead of reaching the corpus as some other case. Seeds written
    // earlier stay in place.
    if (!(orbcull::fuzz::DecodeInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size()) == input)) {
      std::fprintf(stderr, "seed %s does not read back as written\n", name.c_str());
      return 1;
    }
    // The stream creates or empties the file but makes no directory, so DIR must exist. A failed
    // open leaves the stream in a failed state, which the test after the output reports.
    std::ofstream out(std::string(argv[1]) + "/seed-" + name, std::ios::binary);
    out << bytes;
    if (!out) {
      std::fprintf(stderr, "cannot write seed %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
