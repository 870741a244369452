#include "satdb/extraction.h"

#include <charconv>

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
                      std::string_view epoch_text, std::string_view name) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, catalog_number).ptr;
  const auto length = static_cast<size_t>(end - digits);
  if (length < 7) out.append(7 - length, ' ');
  out.append(digits, length);
  out.push_back(' ');
  out.append(epoch_text.substr(0, 12));  // date and the blank after it
  out.append(epoch_text.substr(std::min<size_t>(14, epoch_text.size())));  // time, "z"
  out.push_back(' ');
  out.append(name);
  out.append("\r\n");
}

bool ExtractValidSatellites(platform::Platform& platform, platform::File old_database,
                            platform::File new_database, const RetainedList& list,
                            SheetKeeper sheets) {
  platform.WriteOutput(kHeading);
  bool whole = true;
  int64_t retained = 0;
  SatelliteRecord record;
  std::string row;
  list.ForEach([&](const RetainedEntry& entry) {
    ++retained;
    if (!ReadRecord(platform, old_database, entry.record_index, record)) {
      // Its leftover bytes would name another satellite: no row, no sheet,
      // no write.
      whole = false;
      return;
    }
    const uint16_t year = EpochYear(record);
    const double day = EpochDay(record);
    const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(year, day);
    if (sheets.keep != nullptr) sheets.keep(sheets.state, platform, record, epoch);
    row.clear();
    AppendListingRow(row, CatalogNumber(record), calendar::EpochText(year, day),
                     record.name);
    platform.WriteOutput(row);
    if (!WriteRecord(platform, new_database, -1, record)) whole = false;
  });
  std::string summary(kRule);
  summary.append(std::to_string(retained)).append(" satellites were retained.\r\n");
  platform.WriteOutput(summary);

  // The sheets are finished after the new database's last bytes are handed
  // to the system, so that where their one sync covers the whole file
  // system the database's own sync below finds little left to do.
  const bool flushed = platform.Flush(new_database);
  if (sheets.finish != nullptr) sheets.finish(sheets.state, platform);
  const bool durable = flushed && platform.Sync(new_database);
  const bool closed = platform.Close(new_database);
  platform.Close(old_database);
  return whole && durable && closed;
}

}  // namespace orbcull::satdb
