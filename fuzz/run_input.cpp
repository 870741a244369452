/*
 * Converts the bytes of one fuzz input to a RunInput and back. Both directions go through
 * Transfer, one walk over the fields, which is handed either a Reader that overwrites each field
 * or a Writer that appends it. A field that decides another's presence or range comes before it,
 * and the database comes last because it takes whatever the others leave. Adding, moving or
 * re-ranging a field therefore changes what an already stored input means.
 */
#include "run_input.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdlib>
#include <type_traits>

namespace orbcull::fuzz {

namespace {

// One walk over the fields, in the order the input holds them, for reading
// and for writing alike, so that the two cannot disagree.
template <typename Io>
void Transfer(Io& io, RunInput& in) {
  io.Number(in.special, uint8_t{0}, uint8_t{255});
  io.Number(in.platform_flags, uint8_t{0}, uint8_t{15});
  io.Number(in.today_year, uint8_t{0}, uint8_t{119});
  io.Number(in.today_month, uint8_t{1}, uint8_t{12});
  io.Number(in.today_day, uint8_t{1}, uint8_t{31});
  io.Number(in.months_range, uint8_t{0}, uint8_t{2});
  // months_range has to be transferred first, since it sets the limit and so the width: 3 to 255
  // takes one byte, 3 to 30000 two, 3 to 2147483647 four.
  io.Number(in.months, uint32_t{3}, MonthsLimit(in.months_range));
  io.Number(in.months_form, uint8_t{0}, uint8_t{kLastMonthsForm});
  io.Number(in.directory_form, uint8_t{0}, uint8_t{2});
  io.Number(in.backup_layout, uint8_t{0}, uint8_t{kLastBackupLayout});
  if (in.backup_layout == kBackupsFromB00) {
    io.Number(in.backup_count, uint8_t{0}, uint8_t{101});
  } else if (in.backup_layout == kBackupsByMask) {
    for (uint8_t& byte : in.backup_mask) io.Number(byte, uint8_t{0}, uint8_t{255});
  }
  io.Number(in.database_date, uint16_t{0}, uint16_t{65535});
  io.Number(in.database_time, uint16_t{0}, uint16_t{65535});
  // When reading, files is still empty and count is overwritten; when writing, count is the list's
  // own size and the resize changes nothing.
  size_t count = in.files.size();
  io.Number(count, size_t{0}, kMaxPlacedFiles);
  in.files.resize(count);
  for (PlacedFile& f : in.files) {
    io.Number(f.name_class, uint8_t{0}, uint8_t{kLastNameClass});
    io.Number(f.number, uint32_t{0}, uint32_t{99999});
    io.Number(f.kind, uint8_t{0}, uint8_t{kLastPlacedKind});
    if (f.kind == kHardLink) io.Number(f.link_target, uint8_t{0}, uint8_t{255});
    if (f.kind == kRegular || f.kind == kReadOnly) {
      io.Number(f.time_mode, uint8_t{0}, uint8_t{kLastTimeMode});
      if (f.time_mode == kGivenTime) {
        io.Number(f.date, uint16_t{0}, uint16_t{65535});
        io.Number(f.time, uint16_t{0}, uint16_t{65535});
      }
      io.Bytes(f.bytes, kMaxPlacedBytes);
    }
  }
  io.Rest(in.database);
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : provider_(data, size) {}
  template <typename T>
  void Number(T& value, T min, T max) {
    // With no bytes left this yields min, so an empty input still decodes: month 1, day 1, three
    // months, no placed files.
    value = provider_.ConsumeIntegralInRange<T>(min, max);
  }
  void Bytes(std::string& bytes, size_t max_length) {
    bytes = provider_.ConsumeBytesAsString(
        provider_.ConsumeIntegralInRange<size_t>(0, max_length));
  }
  void Rest(std::string& bytes) { bytes = provider_.ConsumeRemainingBytesAsString(); }

 private:
  FuzzedDataProvider provider_;
};

// Numbers go to the end of the input, one byte at a time, the most
// significant first, as many bytes as the range needs; contents go to the
// front; SATEL.DAT between them.
class Writer {
 public:
  template <typename T>
  void Number(const T& value, T min, T max) {
    static_assert(std::is_unsigned_v<T>);
    // A value outside its range would read back as a different one, so writing it stops the
    // process.
    if (value < min || value > max) std::abort();
    const uint64_t range = uint64_t{max} - min;
    const uint64_t offset = uint64_t{value} - min;
    size_t bytes = 0;
    while (bytes < sizeof(T) && (range >> (bytes * CHAR_BIT)) > 0) ++bytes;
    // For months 12 under the limit 30000 the range is 29997, hence two bytes, and the offset 9 is
    // pushed as 00, then 09.
    for (size_t i = bytes; i-- > 0;) {
      back_.push_back(static_cast<char>((offset >> (i * CHAR_BIT)) & 0xFF));
    }
  }
  void Bytes(const std::string& bytes, size_t max_length) {
    if (bytes.size() > max_length) std::abort();
    Number(bytes.size(), size_t{0}, max_length);
    front_ += bytes;
  }
  void Rest(const std::string& bytes) { middle_ = bytes; }

  std::string Result() const {
    // Reversing back_ puts the first number pushed at the very end, where Reader takes it first.
    return front_ + middle_ + std::string(back_.rbegin(), back_.rend());
  }

 private:
  std::string front_, middle_, back_;
};

}  // namespace

RunInput DecodeInput(const uint8_t* data, size_t size) {
  RunInput input;
  Reader reader(data, size);
  Transfer(reader, input);
  return input;
}

std::string EncodeInput(const RunInput& input) {
  RunInput copy = input;  // Transfer sizes the lists it reads
  Writer writer;
  Transfer(writer, copy);
  return writer.Result();
}

}  // namespace orbcull::fuzz
