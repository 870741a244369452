#include "satdb/extraction.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace orbcull::satdb {

namespace {

constexpr std::string_view kHeading =
    "\r\n\r\nStage 2: Extracting the valid satellites...\r\n\r\n"
    "The following satellites have been retained...\r\n\r\n"
    "Catalog Date        Time      Name\r\n"
    "~~~~~~~ ~~~~~~~~~~~ ~~~~~~~~~ ~~~~~~~~~~~~~~~~~\r\n";
constexpr std::string_view kRule =
    "~~~~~~~ ~~~~~~~~~~~ ~~~~~~~~~ ~~~~~~~~~~~~~~~~~\r\n\r\n";

}  // namespace

void AppendListingRow(std::string& out, int32_t catalog_number,
                      const calendar::DecodedEpoch& epoch, std::string_view name) {
  // Formed in one buffer and appended at once.
  char row[16 + calendar::kEpochTextRoom + kNameSize + 2];
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, catalog_number).ptr;
  const auto length = static_cast<size_t>(end - digits);
  size_t used = 0;
  for (; used + length < 7; ++used) row[used] = ' ';
  std::memcpy(row + used, digits, length);
  used += length;
  row[used++] = ' ';
  // The epoch text without its "@" and the blank after it.
  char text[calendar::kEpochTextRoom];
  const size_t text_length = calendar::WriteEpochText(epoch, text);
  const size_t date = std::min<size_t>(12, text_length);
  std::memcpy(row + used, text, date);
  used += date;
  if (text_length > 14) {
    std::memcpy(row + used, text + 14, text_length - 14);
    used += text_length - 14;
  }
  row[used++] = ' ';
  if (name.size() <= kNameSize) {
    std::memcpy(row + used, name.data(), name.size());
    used += name.size();
    row[used++] = '\r';
    row[used++] = '\n';
    out.append(row, used);
  } else {
    out.append(row, used).append(name).append("\r\n");
  }
}

namespace {

// The file images of the listed records, in list order, read in one pass
// over the database in file order.
struct ReadAgain {
  std::unique_ptr<uint8_t[]> images;  // kRecordSize bytes per entry
  std::vector<bool> arrived;          // false where a read failed
};

struct Wanted {
  int32_t record_index;
  uint32_t position;  // in list order
};

// Into file order: a radix sort by the record index, eleven bits at a time.
void SortByRecordIndex(std::vector<Wanted>& wanted) {
  constexpr unsigned kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  uint32_t highest = 0;
  for (const Wanted& w : wanted) highest |= static_cast<uint32_t>(w.record_index);
  std::vector<Wanted> sorted(wanted.size());
  for (unsigned shift = 0; shift < 32 && (shift == 0 || (highest >> shift) != 0);
       shift += kBits) {
    std::vector<size_t> start(kBuckets + 1, 0);
    for (const Wanted& w : wanted) {
      ++start[((static_cast<uint32_t>(w.record_index) >> shift) & (kBuckets - 1)) + 1];
    }
    for (size_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
    for (const Wanted& w : wanted) {
      sorted[start[(static_cast<uint32_t>(w.record_index) >> shift) & (kBuckets - 1)]++] =
          w;
    }
    wanted.swap(sorted);
  }
}

ReadAgain ReadListedRecords(platform::Platform& platform, platform::File old_database,
                            RetainedList list) {
  std::vector<Wanted> wanted;
  wanted.reserve(list.size());
  list.ForEachRecordIndex([&](int32_t record_index) {
    wanted.push_back(Wanted{record_index, static_cast<uint32_t>(wanted.size())});
  });
  list = RetainedList();  // its tables go before the records come in
  SortByRecordIndex(wanted);

  ReadAgain read;
  // Only the records that arrive are read back: no need to clear them.
  read.images.reset(new uint8_t[wanted.size() * kRecordSize]);
  read.arrived.assign(wanted.size(), false);
  std::vector<uint8_t> block(kBlockRecords * kRecordSize);
  constexpr auto kBlock = static_cast<int64_t>(kBlockRecords);
  int64_t position = -1;  // the record the file stands at, where known
  for (size_t next = 0; next < wanted.size();) {
    // A block from the next record wanted on: a stretch that holds none is
    // passed over, and the pass ends with the last one.
    const int64_t first = wanted[next].record_index;
    const BlockRead got = ReadRecordBlock(platform, old_database, first, kBlockRecords,
                                          block.data(), first != position);
    position = !got.failed && got.bytes == block.size() ? first + kBlock : -1;
    for (; next < wanted.size() && wanted[next].record_index < first + kBlock; ++next) {
      const auto at =
          static_cast<size_t>(wanted[next].record_index - first) * kRecordSize;
      if (at + kRecordSize > got.bytes) continue;
      std::memcpy(read.images.get() + wanted[next].position * kRecordSize,
                  block.data() + at, kRecordSize);
      read.arrived[wanted[next].position] = true;
    }
  }
  return read;
}

}  // namespace

bool ExtractValidSatellites(platform::Platform& platform, platform::File old_database,
                            platform::File new_database, RetainedList list,
                            SheetKeeper sheets) {
  platform.WriteOutput(kHeading);
  const ReadAgain read = ReadListedRecords(platform, old_database, std::move(list));
  bool whole = true;
  int64_t retained = 0;
  SatelliteRecord record;
  std::string row;
  // Room for the longest name and row before the first sheet is kept, so
  // that running out of memory cannot end the run between a sheet and its
  // row: a sheet of the run is then never left behind unstamped.
  record.name.reserve(kNameSize);
  row.reserve(128);
  calendar::YearStart year_start;
  for (size_t k = 0; k < read.arrived.size(); ++k) {
    ++retained;
    if (!read.arrived[k]) {
      // Its record is not to be had: no row, no sheet, no write.
      whole = false;
      continue;
    }
    DecodeRecord(read.images.get() + k * kRecordSize, record);
    const uint16_t year = EpochYear(record);
    const double day = EpochDay(record);
    const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(year_start, year, day);
    if (sheets.keep != nullptr) sheets.keep(sheets.state, platform, record, epoch);
    row.clear();
    AppendListingRow(row, CatalogNumber(record), epoch, record.name);
    platform.WriteOutput(row);
    if (!WriteRecord(platform, new_database, -1, record)) whole = false;
  }
  std::string summary(kRule);
  summary.append(std::to_string(retained)).append(" satellites were retained.\r\n");
  platform.WriteOutput(summary);

  // The sheets are finished after the new database's last bytes are handed
  // to the system, so that where their one sync covers the whole file
  // system the database's own sync below finds little left to do.
  const bool flushed = platform.Flush(new_database);
  if (sheets.finish != nullptr) sheets.finish(sheets.state, platform);
  const bool durable = flushed && platform.Sync(new_database);
  platform.Close(old_database);
  return whole && durable;
}

}  // namespace orbcull::satdb
