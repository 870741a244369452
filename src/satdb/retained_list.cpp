#include "satdb/retained_list.h"

#include <cstring>

namespace orbcull::satdb {

bool NameLess::operator()(const std::string& a, const std::string& b) const {
  const size_t common = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  return order != 0 ? order < 0 : a.size() < b.size();
}

Mark RetainedList::Offer(RetainedEntry candidate) {
  if (candidate.name.size() > kEntryNameSize) candidate.name.resize(kEntryNameSize);
  if (2 * (count_ + 1) > index_.size()) GrowIndex();
  IndexSlot& listed = Lookup(candidate.catalog_number);
  if (!listed.used) {
    Insert(candidate, listed);
    listed.used = true;
    listed.catalog_number = candidate.catalog_number;
    ++count_;
    return Mark::kNew;
  }
  if (listed.epoch_day_number >= candidate.epoch_day_number) return Mark::kIgnored;

  const Slot slot{candidate.catalog_number, candidate.epoch_day_number,
                  candidate.record_index};
  Group& entries = listed.group->second;
  entries.erase(listed.slot);
  if (listed.group->first == candidate.name) {
    // The usual case, a newer element set under the same name: the entry
    // enters its group again as a newcomer would, without touching the map.
    listed.slot = entries.insert(InsertionPoint(listed.group, entries.empty()), slot);
    listed.epoch_day_number = candidate.epoch_day_number;
    return Mark::kReplaced;
  }
  if (entries.empty()) groups_.erase(listed.group);
  Insert(candidate, listed);
  return Mark::kReplaced;
}

void RetainedList::Insert(const RetainedEntry& candidate, IndexSlot& index) {
  const Slot slot{candidate.catalog_number, candidate.epoch_day_number,
                  candidate.record_index};
  auto [group, created] = groups_.try_emplace(candidate.name);
  index.slot = group->second.insert(InsertionPoint(group, created), slot);
  index.group = group;
  index.epoch_day_number = candidate.epoch_day_number;
}

RetainedList::Group::iterator RetainedList::InsertionPoint(Groups::iterator group,
                                                           bool empty) {
  Group& entries = group->second;
  if (empty) return entries.end();
  // Equal names that begin the list: the walk starts past the first of them.
  if (group == groups_.begin()) return std::next(entries.begin());
  // Otherwise the walk stops in front of all of them.
  return entries.begin();
}

RetainedList::IndexSlot& RetainedList::Lookup(int32_t catalog_number) {
  // Fibonacci hashing spreads neighbouring catalog numbers over the table.
  const size_t mask = index_.size() - 1;
  size_t at = static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(catalog_number)) *
                                   0x9E3779B97F4A7C15ull) >> 32) &
              mask;
  while (index_[at].used && index_[at].catalog_number != catalog_number) at = (at + 1) & mask;
  return index_[at];
}

void RetainedList::GrowIndex() {
  std::vector<IndexSlot> old(std::max<size_t>(64, 2 * index_.size()));
  old.swap(index_);
  for (const IndexSlot& slot : old) {
    if (slot.used) Lookup(slot.catalog_number) = slot;
  }
}

}  // namespace orbcull::satdb
