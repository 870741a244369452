#include "satdb/selection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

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
// terminal, in pieces of a few hundred elsewhere, where the console is
// buffered anyway. A record is held as its file image in the
// block just read, and its name is formed only when the list takes it.
class PendingOffers {
 public:
  PendingOffers(platform::Platform& platform, RetainedList& list)
      : platform_(platform),
        list_(list),
        terminal_(platform.OutputKind() == platform::StandardOutput::kTerminal) {}

  // A record that gets "." without an offer.
  void Ignore() { Push(Pending{nullptr, -1, 0, 0, true}); }
  void Offer(const uint8_t* image, int32_t catalog_number, int32_t epoch_day_number,
             int32_t record_index) {
    list_.Prefetch(catalog_number);
    // Halfway down the queue the slot has arrived: on to the entry, unless
    // the slot shows already that the record changes nothing.
    if (count_ >= kDepth / 2) {
      Pending& halfway = ring_[(first_ + count_ - kDepth / 2) % kDepth];
      if (halfway.record_index >= 0) {
        const RetainedList::Ahead ahead =
            list_.PrefetchEntry(halfway.catalog_number, halfway.epoch_day_number);
        halfway.outranked = ahead == RetainedList::Ahead::kOutranked;
        if (ahead == RetainedList::Ahead::kNotListed) {
          char name[kNameSize];
          list_.PrefetchName(std::string_view(name, RecordName(halfway.image, name)));
        }
      }
    }
    Push(Pending{image, record_index, catalog_number, epoch_day_number, false});
  }
  // Offers every record held, before the block they lie in is read over.
  void Drain() {
    while (count_ > 0) PopOldest();
  }
  // Offers what is left and writes the last marks.
  void Finish() {
    Drain();
    WriteMarks();
  }

 private:
  static constexpr size_t kDepth = 16;
  static constexpr size_t kMarkPiece = 512;
  struct Pending {
    const uint8_t* image;
    int32_t record_index;  // -1 for a record that is only marked
    int32_t catalog_number;
    int32_t epoch_day_number;
    bool outranked;  // known to get "." (listed epochs only grow)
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
    Mark mark = Mark::kIgnored;
    if (!p.outranked && !list_.Outranks(p.catalog_number, p.epoch_day_number)) {
      char name[kNameSize];
      const size_t length = RecordName(p.image, name);
      mark = list_.Offer(std::string_view(name, length), p.catalog_number,
                         p.epoch_day_number, p.record_index);
    }
    marks_[marks_used_++] = static_cast<char>(mark);
    if (terminal_ || marks_used_ == kMarkPiece) WriteMarks();
  }
  void WriteMarks() {
    if (marks_used_ > 0) platform_.WriteOutput(std::string_view(marks_, marks_used_));
    marks_used_ = 0;
  }

  platform::Platform& platform_;
  RetainedList& list_;
  const bool terminal_;
  Pending ring_[kDepth];
  char marks_[kMarkPiece];
  size_t marks_used_ = 0;
  size_t first_ = 0;
  size_t count_ = 0;
};

// "SUN" or "MOON", as the record's name is read: the two kept whatever
// their epoch.
bool IsSunOrMoon(const uint8_t* image) {
  char name[kNameSize];
  const std::string_view text(name, RecordName(image, name));
  return text == "SUN" || text == "MOON";
}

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
  constexpr auto kBlock = static_cast<int64_t>(kBlockRecords);
  std::vector<uint8_t> block(kBlockRecords * kRecordSize);
  calendar::YearStart year_start;
  PendingOffers pending(platform, selection.list);
  bool positioned = false;  // the file stands at the block to read
  for (int64_t first = 0; first * kRecord < *size; first += kBlock) {
    const BlockRead got = ReadRecordBlock(platform, old_database, first, kBlockRecords,
                                          block.data(), !positioned);
    positioned = !got.failed && got.bytes == block.size();
    for (int64_t index = first; index < first + kBlock && index * kRecord < *size;
         ++index) {
      if (index > std::numeric_limits<int32_t>::max()) {
        // Records past the largest index cannot be named again in stage 2.
        pending.Ignore();
        selection.lost_record = true;
        pending.Finish();
        return selection;
      }
      const auto at = static_cast<size_t>(index - first) * kRecordSize;
      if (at + kRecordSize > got.bytes) {
        // A trailing fragment is no record; any other that did not arrive
        // is a lost one.
        if ((index + 1) * kRecord <= *size) selection.lost_record = true;
        pending.Ignore();
        continue;
      }
      const uint8_t* image = block.data() + at;
      const int32_t epoch_day_number = calendar::EpochDayNumber(
          year_start, RecordEpochYear(image), RecordEpochDay(image));
      if (epoch_day_number <= cutoff_day && !IsSunOrMoon(image)) {
        pending.Ignore();
        continue;
      }
      pending.Offer(image, RecordCatalogNumber(image), epoch_day_number,
                    static_cast<int32_t>(index));
    }
    pending.Drain();
  }
  pending.Finish();
  return selection;
}

}  // namespace orbcull::satdb
