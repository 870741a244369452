// The retained list of stage 1: one entry per catalog number, the latest
// epoch winning, kept in name order.
//
// The order is the one a plain singly linked chain gives when every
// candidate is inserted by walking from its first entry: names compare
// byte by byte as unsigned values, a prefix first; a candidate whose name
// equals listed names goes in front of all of them, unless they begin the
// list, where it goes directly after the first of them.
//
// Here the entries of one name form a group, linked in their chain order;
// a hash by catalog number finds an entry, a hash by name its group, and a
// heap of the groups by name tells which group begins the list, the one
// thing the tie rule needs to know of the others. The order of the groups
// is formed once, when the list is first walked. So offering a candidate
// costs a few table look-ups, and the tables grow with the catalog numbers
// listed, not with the records offered.
#pragma once

#include <cstdint>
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
  // True when the catalog number is listed with an epoch day number equal
  // to or greater than this one: its offer would change nothing, so the
  // candidate's name need not even be formed.
  bool Outranks(int32_t catalog_number, int32_t epoch_day_number) const;
  // Bring what the offer of a catalog number will touch into the cache
  // ahead of it, and change nothing: first its index slot, then, once that
  // has arrived, the entry it points at, or for a catalog number not
  // listed the slot of its name among the groups (PrefetchName).
  // PrefetchEntry tells which the offer will need; kOutranked stays true
  // until the offer, as listed epochs only grow.
  enum class Ahead { kOutranked, kListed, kNotListed };
  void Prefetch(int32_t catalog_number) const;
  Ahead PrefetchEntry(int32_t catalog_number, int32_t epoch_day_number) const;
  void PrefetchName(std::string_view name) const;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Calls visit(int32_t record_index) for every entry in list order: all
  // that stage 2 needs to find the records again.
  template <typename Visit>
  void ForEachRecordIndex(Visit&& visit) const {
    const std::vector<uint32_t>& order = Order();
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + kAhead < order.size()) __builtin_prefetch(&items_[order[k + kAhead]]);
      visit(items_[order[k]].record_index);
    }
  }

  // Calls visit(const RetainedEntry&) for every entry in list order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    const std::vector<uint32_t>& order = Order();
    RetainedEntry entry;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + kAhead < order.size()) __builtin_prefetch(&items_[order[k + kAhead]]);
      const Item& item = items_[order[k]];
      NameText(item.name, entry.name);
      entry.catalog_number = item.catalog_number;
      entry.epoch_day_number = item.epoch_day_number;
      entry.record_index = item.record_index;
      visit(static_cast<const RetainedEntry&>(entry));
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // How far ahead a walk over the entries fetches.
  static constexpr size_t kAhead = 8;

  // A name of up to 15 bytes, padded with NUL bytes to two words read in
  // big-endian order, its length in the last byte, which a name of 15
  // bytes leaves free: two word comparisons give both equality and name
  // order (bytes first, then the shorter first), in 16 bytes.
  struct Name {
    uint64_t high = 0;
    uint64_t low = 0;
    size_t length() const { return static_cast<size_t>(low & 0xFF); }
  };
  static Name MakeName(std::string_view text);
  static void NameText(const Name& name, std::string& text);
  static bool Same(const Name& a, const Name& b) {
    return a.high == b.high && a.low == b.low;
  }
  static bool Before(const Name& a, const Name& b) {
    if (a.high != b.high) return a.high < b.high;
    return a.low < b.low;
  }

  // One listed catalog number. Its name is kept beside the group's, so that
  // the usual replacement, under the same name, touches the entry alone.
  struct Item {
    Name name;
    int32_t catalog_number;
    int32_t epoch_day_number;
    int32_t record_index;
    uint32_t group;
    uint32_t previous;  // neighbours in chain order within the group
    uint32_t next;
  };
  // The entries of one name, first to last, and its place in the heap.
  struct Group {
    Name name;
    uint32_t first = kNone;
    uint32_t heap_at = kNone;
  };
  // The catalog-number index: open addressing with linear probing over
  // small slots, the epoch beside the key, so that the many offers that
  // change nothing touch one small table. Catalog numbers are never
  // removed, only pointed at a newer entry.
  struct IndexSlot {
    int32_t catalog_number = 0;
    int32_t epoch_day_number = 0;
    uint32_t item = kNone;
  };

  // Catalog numbers from 0 up to a bound are found by position instead:
  // such numbers are mostly handed out in sequence, so the table stays a
  // few times the listed count, small enough for the cache, and an offer
  // that changes nothing reads one slot of it. A number past the bound at
  // its first offer goes to the hash above until the table grows over it,
  // so every number is listed in one place; the bound grows with the
  // listed count, never with the records offered.
  struct DenseSlot {
    int32_t epoch_day_number = 0;
    uint32_t item = kNone;
  };
  static constexpr size_t kDenseFloor = 4096;
  static constexpr size_t kDensePerItem = 8;
  bool InDense(int32_t catalog_number) const {
    return static_cast<uint32_t>(catalog_number) < dense_.size();
  }
  // The hash's slot that lists the catalog number, or null when none does.
  const IndexSlot* FindHashed(int32_t catalog_number) const;
  // Makes the dense table reach the catalog number where its bound allows,
  // and moves the hashed numbers it then reaches into it.
  bool GrowDense(int32_t catalog_number);

  IndexSlot& Lookup(int32_t catalog_number);
  void GrowIndex();
  size_t IndexHome(int32_t catalog_number) const;

  // The group of a name, made (and put in the heap) when there is none.
  uint32_t GroupOf(const Name& name);
  size_t NameHome(const Name& name) const;
  void GrowNames();
  void DropGroup(uint32_t group);

  // Links item `i` into `group` where the chain walk would put it.
  void Link(uint32_t i, uint32_t group);
  // Unlinks item `i`; a group left empty goes.
  void Unlink(uint32_t i);

  void HeapUp(size_t at);
  void HeapDown(size_t at);
  void HeapPlace(size_t at, uint32_t group);

  // The entries in list order, formed when first asked for after a change.
  const std::vector<uint32_t>& Order() const;

  std::vector<Item> items_;
  std::vector<IndexSlot> index_;
  size_t hashed_ = 0;  // catalog numbers listed in index_
  std::vector<DenseSlot> dense_;
  std::vector<Group> groups_;
  std::vector<uint32_t> free_groups_;
  std::vector<uint32_t> names_;  // hash of group numbers by name; kNone free
  size_t group_count_ = 0;
  std::vector<uint32_t> heap_;  // groups, the least name first
  mutable std::vector<uint32_t> order_;
  mutable bool order_current_ = true;
};

}  // namespace orbcull::satdb
