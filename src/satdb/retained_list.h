// The retained list of stage 1: one entry per catalog number, the latest
// epoch winning, kept in name order.
//
// The order is the one a plain singly linked chain gives when every
// candidate is inserted by walking from its first entry: names compare
// byte by byte as unsigned values, a prefix first; a candidate whose name
// equals listed names goes in front of all of them, unless they begin the
// list, where it goes directly after the first of them. Here the entries of
// one name form a group, the groups sit in an ordered map and a hash index
// finds an entry by catalog number, so that offering a candidate costs
// O(log m) rather than a walk of the whole chain.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbcull::satdb {

inline constexpr size_t kEntryNameSize = 15;

struct RetainedEntry {
  std::string name;  // the first 15 characters of the record's name
  int32_t catalog_number = 0;
  int32_t epoch_day_number = 0;
  int32_t record_index = 0;
};

// What became of a candidate, written as its progress mark.
enum class Mark : char {
  kNew = '*',       // a catalog number not listed before
  kReplaced = '#',  // replaced the listed entry of an earlier epoch
  kIgnored = '.',   // not valid, or not later than the listed entry
};

// Name order: unsigned bytes over the common length, then the shorter first.
struct NameLess {
  using is_transparent = void;  // compares views too, so lookups need no copy
  bool operator()(std::string_view a, std::string_view b) const;
};

class RetainedList {
 public:
  // Applies the duplicate rule and, where the candidate stays, inserts it in
  // name order. The candidate's name is cut to 15 characters.
  Mark Offer(std::string_view name, int32_t catalog_number, int32_t epoch_day_number,
             int32_t record_index);
  Mark Offer(const RetainedEntry& candidate) {
    return Offer(candidate.name, candidate.catalog_number, candidate.epoch_day_number,
                 candidate.record_index);
  }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls visit(const RetainedEntry&) for every entry in list order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    RetainedEntry entry;
    for (const auto& [name, group] : groups_) {
      entry.name = name;
      for (const Slot& slot : group) {
        entry.catalog_number = slot.catalog_number;
        entry.epoch_day_number = slot.epoch_day_number;
        entry.record_index = slot.record_index;
        visit(static_cast<const RetainedEntry&>(entry));
      }
    }
  }

 private:
  struct Slot {
    int32_t catalog_number;
    int32_t epoch_day_number;
    int32_t record_index;
  };
  using Group = std::list<Slot>;
  using Groups = std::map<std::string, Group, NameLess>;
  // Where a listed entry stands: its name's group and its place there.
  struct Locator {
    Groups::iterator group;
    Group::iterator slot;
  };
  // The catalog-number index: open addressing with linear probing over
  // small slots, the epoch beside the key, so that the many offers that
  // change nothing touch one small table. Catalog numbers are never
  // removed, only pointed at a newer entry.
  static constexpr uint32_t kUnused = UINT32_MAX;
  struct IndexSlot {
    int32_t catalog_number = 0;
    int32_t epoch_day_number = 0;
    uint32_t locator = kUnused;  // into locators_
  };

  // The slot of a catalog number: its own, or the free one it would take.
  IndexSlot& Lookup(int32_t catalog_number);
  void GrowIndex();
  // Inserts in name order and points `where` at the new entry.
  void Insert(std::string_view name, const Slot& slot, Locator& where);
  // Where a newcomer enters the group of its name.
  Group::iterator InsertionPoint(Groups::iterator group, bool empty);

  Groups groups_;
  std::vector<IndexSlot> index_;
  std::vector<Locator> locators_;
  size_t count_ = 0;
};

}  // namespace orbcull::satdb
