#include "satdb/selection.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "calendar/epoch.h"
#include "satdb/record.h"

namespace orbcull::satdb {

namespace {

void WriteMark(platform::Platform& platform, Mark mark) {
  const char c = static_cast<char>(mark);
  platform.WriteOutput(std::string_view(&c, 1));
}

// Records judged but not yet offered. Offering a record touches the list's
// index at the slot of its catalog number, which is seldom in the cache;
// the slots of the next few records are fetched while earlier ones are
// offered, and every mark still goes out in record order: at once on a
// character device, in pieces of a few hundred elsewhere, where the
// console is buffered anyway.
class PendingOffers {
 public:
  PendingOffers(platform::Platform& platform, RetainedList& list)
      : platform_(platform), list_(list), device_(platform.OutputIsDevice()) {}

  // A record that gets "." without an offer.
  void Ignore() { Push(Pending{-1, 0, 0, 0, {}}); }
  void Offer(std::string_view name, int32_t catalog_number, int32_t epoch_day_number,
             int32_t record_index) {
    Pending pending{record_index,
                    catalog_number,
                    epoch_day_number,
                    static_cast<uint8_t>(std::min(name.size(), kEntryNameSize)),
                    {}};
    std::memcpy(pending.name, name.data(), pending.length);
    list_.Prefetch(catalog_number);
    // Halfway down the queue the slot has arrived: on to the entry.
    if (count_ >= kDepth / 2) {
      const Pending& halfway = ring_[(first_ + count_ - kDepth / 2) % kDepth];
      if (halfway.record_index >= 0) list_.PrefetchEntry(halfway.catalog_number);
    }
    Push(pending);
  }
  // Offers what is left and writes the last marks.
  void Finish() {
    while (count_ > 0) PopOldest();
    WriteMarks();
  }

 private:
  static constexpr size_t kDepth = 16;
  static constexpr size_t kMarkPiece = 512;
  struct Pending {
    int32_t record_index;  // -1 for a record that is only marked
    int32_t catalog_number;
    int32_t epoch_day_number;
    uint8_t length;
    char name[kEntryNameSize];
  };

  void Push(const Pending& pending) {
    if (count_ == kDepth) PopOldest();
    ring_[(first_ + count_) % kDepth] = pending;
    ++count_;
  }
  void PopOldest() {
    const Pending& p = ring_[first_];
    first_ = (first_ + 1) % kDepth;
    --count_;
    const Mark mark =
        p.record_index < 0
            ? Mark::kIgnored
            : list_.Offer(std::string_view(p.name, p.length), p.catalog_number,
                          p.epoch_day_number, p.record_index);
    marks_[marks_used_++] = static_cast<char>(mark);
    if (device_ || marks_used_ == kMarkPiece) WriteMarks();
  }
  void WriteMarks() {
    if (marks_used_ > 0) platform_.WriteOutput(std::string_view(marks_, marks_used_));
    marks_used_ = 0;
  }

  platform::Platform& platform_;
  RetainedList& list_;
  const bool device_;
  Pending ring_[kDepth];
  char marks_[kMarkPiece];
  size_t marks_used_ = 0;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace

Selection LocateValidSatellites(platform::Platform& platform, platform::File old_database,
                                int32_t cutoff_day) {
  platform.WriteOutput(
      "Stage 1: Locating valid satellites and ignoring dupliactes.\r\n\r\n");
  Selection selection;
  const std::optional<int64_t> size = platform.Size(old_database);
  if (!size) {
    WriteMark(platform, Mark::kIgnored);
    selection.lost_record = true;
    return selection;
  }
  constexpr auto kRecord = static_cast<int64_t>(kRecordSize);
  RecordSummary record;
  PendingOffers pending(platform, selection.list);
  for (int64_t index = 0; index * kRecord < *size; ++index) {
    if (index > std::numeric_limits<int32_t>::max()) {
      // Records past the largest index cannot be named again in stage 2.
      pending.Ignore();
      selection.lost_record = true;
      break;
    }
    const auto record_index = static_cast<int32_t>(index);
    if (!ReadRecordSummary(platform, old_database, record_index, record)) {
      // A trailing fragment is no record; any other failed read is a lost one.
      if ((index + 1) * kRecord <= *size) selection.lost_record = true;
      pending.Ignore();
      continue;
    }
    const int32_t epoch_day_number =
        calendar::EpochDayNumber(record.epoch_year, record.epoch_day);
    const std::string_view name = record.Name();
    const bool valid = epoch_day_number > cutoff_day || name == "SUN" || name == "MOON";
    if (!valid) {
      pending.Ignore();
      continue;
    }
    pending.Offer(name, record.catalog_number, epoch_day_number, record_index);
  }
  pending.Finish();
  return selection;
}

}  // namespace orbcull::satdb
