#include "satdb/retained_list.h"

#include <cstring>

namespace orbcull::satdb {

bool NameLess::operator()(std::string_view a, std::string_view b) const {
  const size_t common = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  return order != 0 ? order < 0 : a.size() < b.size();
}

Mark RetainedList::Offer(std::string_view name, int32_t catalog_number,
                         int32_t epoch_day_number, int32_t record_index) {
  name = name.substr(0, kEntryNameSize);
  if (2 * (count_ + 1) > index_.size()) GrowIndex();
  IndexSlot& listed = Lookup(catalog_number);
  const Slot slot{catalog_number, epoch_day_number, record_index};
  if (listed.locator == kUnused) {
    locators_.emplace_back();
    Insert(name, slot, locators_.back());
    listed.locator = static_cast<uint32_t>(locators_.size() - 1);
    listed.catalog_number = catalog_number;
    listed.epoch_day_number = epoch_day_number;
    ++count_;
    return Mark::kNew;
  }
  if (listed.epoch_day_number >= epoch_day_number) return Mark::kIgnored;

  listed.epoch_day_number = epoch_day_number;
  Locator& where = locators_[listed.locator];
  Group& entries = where.group->second;
  entries.erase(where.slot);
  if (where.group->first == name) {
    // The usual case, a newer element set under the same name: the entry
    // enters its group again as a newcomer would, without touching the map.
    where.slot = entries.insert(InsertionPoint(where.group, entries.empty()), slot);
    return Mark::kReplaced;
  }
  if (entries.empty()) groups_.erase(where.group);
  Insert(name, slot, where);
  return Mark::kReplaced;
}

void RetainedList::Insert(std::string_view name, const Slot& slot, Locator& where) {
  // One walk down the map finds the group or the place for a new one.
  auto group = groups_.lower_bound(name);
  const bool created = group == groups_.end() || group->first != name;
  if (created) group = groups_.emplace_hint(group, std::string(name), Group());
  where.slot = group->second.insert(InsertionPoint(group, created), slot);
  where.group = group;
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
  size_t at =
      static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(catalog_number)) *
                           0x9E3779B97F4A7C15ull) >>
                          32) &
      mask;
  while (index_[at].locator != kUnused && index_[at].catalog_number != catalog_number) {
    at = (at + 1) & mask;
  }
  return index_[at];
}

void RetainedList::GrowIndex() {
  std::vector<IndexSlot> old(std::max<size_t>(64, 2 * index_.size()));
  old.swap(index_);
  for (const IndexSlot& slot : old) {
    if (slot.locator != kUnused) Lookup(slot.catalog_number) = slot;
  }
}

}  // namespace orbcull::satdb
