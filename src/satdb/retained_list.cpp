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
  auto listed = by_catalog_.find(candidate.catalog_number);
  if (listed == by_catalog_.end()) {
    Insert(candidate);
    return Mark::kNew;
  }
  if (listed->second.slot->epoch_day_number >= candidate.epoch_day_number) {
    return Mark::kIgnored;
  }
  const Locator old = listed->second;
  if (old.group->first == candidate.name) {
    // The usual case, a newer element set under the same name: the entry
    // leaves its group and enters it again as a newcomer would, without
    // touching the map.
    Group& entries = old.group->second;
    entries.erase(old.slot);
    const Slot slot{candidate.catalog_number, candidate.epoch_day_number,
                    candidate.record_index};
    listed->second.slot = entries.insert(InsertionPoint(old.group, entries.empty()), slot);
    return Mark::kReplaced;
  }
  old.group->second.erase(old.slot);
  if (old.group->second.empty()) groups_.erase(old.group);
  by_catalog_.erase(listed);
  Insert(candidate);
  return Mark::kReplaced;
}

void RetainedList::Insert(const RetainedEntry& candidate) {
  const Slot slot{candidate.catalog_number, candidate.epoch_day_number,
                  candidate.record_index};
  auto [group, created] = groups_.try_emplace(candidate.name);
  const auto position = group->second.insert(InsertionPoint(group, created), slot);
  by_catalog_.emplace(candidate.catalog_number, Locator{group, position});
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

}  // namespace orbcull::satdb
