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
  Group& entries = group->second;
  Group::iterator position;
  if (created) {
    position = entries.insert(entries.end(), slot);
  } else if (group == groups_.begin()) {
    // Equal names that begin the list: the walk starts past the first.
    position = entries.insert(std::next(entries.begin()), slot);
  } else {
    position = entries.insert(entries.begin(), slot);
  }
  by_catalog_.emplace(candidate.catalog_number, Locator{group, position});
}

}  // namespace orbcull::satdb
