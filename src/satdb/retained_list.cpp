/*
 * Keeps one entry per catalog number, replaced only by a later epoch, and yields the entries in
 * name order. Offer finds the number in dense_ or index_, appends or updates an item, then has
 * GroupOf find or make the group of its name and Link place it there. Items are never erased, so
 * their numbers stay valid in all the tables, while group numbers are reused through free_groups_
 * once Unlink has emptied a group. Order sorts the groups and flattens their chains when a walk
 * finds the cached order out of date.
 */
#include "satdb/retained_list.h"

#include <algorithm>
#include <cstring>

namespace orbcull::satdb {

namespace {

// The first byte lands in the top bits, so comparing two words as integers compares their bytes in
// order: "AB" gives 0x4142000000000000, above "A" with 0x4100000000000000.
uint64_t BigEndianWord(const uint8_t* bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

bool NameLess::operator()(std::string_view a, std::string_view b) const {
  const size_t common = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  return order != 0 ? order < 0 : a.size() < b.size();
}

RetainedList::Name RetainedList::MakeName(std::string_view text) {
  static_assert(kEntryNameSize < 16, "the last byte holds the length");
  const size_t length = std::min(text.size(), kEntryNameSize);
  uint8_t padded[16] = {};
  std::memcpy(padded, text.data(), length);
  // The length separates names that the NUL padding makes alike: "A" and "A\0" share the high
  // word, and their low words are 1 and 2, so the shorter sorts first.
  padded[15] = static_cast<uint8_t>(length);
  Name name;
  name.high = BigEndianWord(padded);
  name.low = BigEndianWord(padded + 8);
  return name;
}

void RetainedList::NameText(const Name& name, std::string& text) {
  char bytes[16];
  for (size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(static_cast<uint8_t>(name.high >> (56 - 8 * i)));
    bytes[8 + i] = static_cast<char>(static_cast<uint8_t>(name.low >> (56 - 8 * i)));
  }
  // Cutting by the stored length, not at the first NUL, keeps NUL bytes that belong to the name.
  // The length is at most 15, so the length byte itself is never copied.
  text.assign(bytes, name.length());
}

Mark RetainedList::Offer(std::string_view name, int32_t catalog_number,
                         int32_t epoch_day_number, int32_t record_index) {
  uint32_t item = kNone;
  int32_t* listed_epoch = nullptr;
  if (InDense(catalog_number)) {
    DenseSlot& slot = dense_[static_cast<uint32_t>(catalog_number)];
    item = slot.item;
    listed_epoch = &slot.epoch_day_number;
  } else if (hashed_ > 0) {
    IndexSlot& slot = Lookup(catalog_number);
    item = slot.item;
    listed_epoch = &slot.epoch_day_number;
  }
  if (item == kNone) {
    const Name key = MakeName(name);
    const uint32_t group = GroupOf(key);
    const auto fresh = static_cast<uint32_t>(items_.size());
    // The item must exist before Link, which writes to items_[fresh], and before GrowDense, whose
    // bound counts it.
    items_.push_back(
        Item{key, catalog_number, epoch_day_number, record_index, group, kNone, kNone});
    Link(fresh, group);
    if (InDense(catalog_number) || GrowDense(catalog_number)) {
      dense_[static_cast<uint32_t>(catalog_number)] = DenseSlot{epoch_day_number, fresh};
    } else {
      // Keeps the index at most half full, so every probe ends at a free slot. The first hashed
      // number makes 64 slots; the 33rd, as 66 > 64, doubles them to 128.
      if (2 * (hashed_ + 1) > index_.size()) GrowIndex();
      Lookup(catalog_number) = IndexSlot{catalog_number, epoch_day_number, fresh};
      ++hashed_;
    }
    return Mark::kNew;
  }
  if (*listed_epoch >= epoch_day_number) return Mark::kIgnored;

  *listed_epoch = epoch_day_number;
  // The epoch stands both in the slot, which decides offers, and in the item, which walks report,
  // so the two are written together.
  Item& entry = items_[item];
  entry.epoch_day_number = epoch_day_number;
  entry.record_index = record_index;
  const Name key = MakeName(name);
  // The usual case, a newer element set under the same name, the only one
  // of that name: unlinked and inserted again, it would stand where it
  // stood. (The first of its group has no previous entry.)
  if (Same(entry.name, key) && entry.previous == kNone && entry.next == kNone) {
    // The cached order stays valid here: it holds item numbers, and walks read the new record
    // index through the item.
    return Mark::kReplaced;
  }
  entry.name = key;
  // Unlinking comes before GroupOf and Link so that the heap's front is judged without this entry.
  // If the only "AAA" is renamed to a listed "ABC", "ABC" may now begin the list, and the entry
  // then goes second in its group, not first.
  Unlink(item);
  Link(item, GroupOf(key));
  return Mark::kReplaced;
}

bool RetainedList::Outranks(int32_t catalog_number, int32_t epoch_day_number) const {
  if (InDense(catalog_number)) {
    const DenseSlot& slot = dense_[static_cast<uint32_t>(catalog_number)];
    // A free slot has epoch 0, so without the item test an unlisted number offered with epoch -1
    // would seem outranked.
    return slot.item != kNone && slot.epoch_day_number >= epoch_day_number;
  }
  const IndexSlot* slot = FindHashed(catalog_number);
  return slot != nullptr && slot->epoch_day_number >= epoch_day_number;
}

void RetainedList::Prefetch(int32_t catalog_number) const {
  if (InDense(catalog_number)) {
    __builtin_prefetch(&dense_[static_cast<uint32_t>(catalog_number)]);
  } else if (hashed_ > 0) {
    __builtin_prefetch(&index_[IndexHome(catalog_number)]);
  }
}

RetainedList::Ahead RetainedList::PrefetchEntry(int32_t catalog_number,
                                                int32_t epoch_day_number) const {
  int32_t listed_epoch = 0;
  uint32_t item = kNone;
  if (InDense(catalog_number)) {
    const DenseSlot& slot = dense_[static_cast<uint32_t>(catalog_number)];
    listed_epoch = slot.epoch_day_number;
    item = slot.item;
  } else if (const IndexSlot* hashed = FindHashed(catalog_number)) {
    listed_epoch = hashed->epoch_day_number;
    item = hashed->item;
  }
  if (item == kNone) return Ahead::kNotListed;
  if (listed_epoch >= epoch_day_number) return Ahead::kOutranked;
  // Only a hint: should items_ be reallocated before the offer, the fetch is wasted but the result
  // is the same.
  __builtin_prefetch(&items_[item]);
  return Ahead::kListed;
}

void RetainedList::PrefetchName(std::string_view name) const {
  if (!names_.empty()) __builtin_prefetch(&names_[NameHome(MakeName(name))]);
}

// --- Chain order within a group -------------------------------------------

void RetainedList::Link(uint32_t i, uint32_t group_number) {
  // The group must already be in the heap, as GroupOf leaves it, because the tie rule below reads
  // the heap's front.
  order_current_ = false;
  Group& group = groups_[group_number];
  Item& item = items_[i];
  item.group = group_number;
  if (group.first == kNone) {
    item.previous = kNone;
    item.next = kNone;
    group.first = i;
  } else if (heap_.front() == group_number) {
    // Equal names that begin the list: the walk stops past the first of them.
    const uint32_t first = group.first;
    // Items 0, 1 and 2 offered in turn under the least name end up as 0, 2, 1.
    const uint32_t after = items_[first].next;
    item.previous = first;
    item.next = after;
    items_[first].next = i;
    if (after != kNone) items_[after].previous = i;
  } else {
    // Otherwise the walk stops in front of all of them.
    item.previous = kNone;
    // Items 0, 1 and 2 offered in turn under a later name end up as 2, 1, 0. A chain keeps its
    // order if its group later comes to begin the list; only further insertions follow the other
    // rule.
    item.next = group.first;
    items_[group.first].previous = i;
    group.first = i;
  }
}

void RetainedList::Unlink(uint32_t i) {
  order_current_ = false;
  const Item& item = items_[i];
  Group& group = groups_[item.group];
  if (item.previous != kNone) {
    items_[item.previous].next = item.next;
  } else {
    group.first = item.next;
  }
  if (item.next != kNone) items_[item.next].previous = item.previous;
  // An empty group left in the heap could stand at its front and make Link apply the wrong tie
  // rule to the group that really begins the list.
  if (group.first == kNone) DropGroup(item.group);
}

// --- Catalog-number index -------------------------------------------------

size_t RetainedList::IndexHome(int32_t catalog_number) const {
  // Fibonacci hashing spreads neighbouring catalog numbers over the table.
  return static_cast<size_t>(
             (static_cast<uint64_t>(static_cast<uint32_t>(catalog_number)) *
              0x9E3779B97F4A7C15ull) >>
             32) &
         (index_.size() - 1);
}

const RetainedList::IndexSlot* RetainedList::FindHashed(int32_t catalog_number) const {
  // Before the first hashed number index_ may be empty, and the mask would wrap around to all
  // ones.
  if (hashed_ == 0) return nullptr;
  const size_t mask = index_.size() - 1;
  for (size_t at = IndexHome(catalog_number); index_[at].item != kNone;
       at = (at + 1) & mask) {
    if (index_[at].catalog_number == catalog_number) return &index_[at];
  }
  return nullptr;
}

bool RetainedList::GrowDense(int32_t catalog_number) {
  if (catalog_number < 0) return false;
  // With one item the bound is 8 * 1 + 4096 = 4104, so numbers up to 4103 can be placed by
  // position.
  const size_t bound = kDensePerItem * items_.size() + kDenseFloor;
  const size_t needed = static_cast<size_t>(catalog_number) + 1;
  if (needed > bound) return false;
  // Doubling keeps resizes rare: from size 11, number 11 needs 12 slots but gets 22. Since needed
  // is within the bound, the capped size still reaches the number, and as items_ never shrinks,
  // neither does the table.
  dense_.resize(std::min(bound, std::max(needed, 2 * dense_.size())));
  // Hashed numbers the table now reaches move into it, so that a number is
  // looked for in one place only.
  if (hashed_ > 0) {
    std::vector<IndexSlot> old(index_.size());
    // The index is rebuilt at its old size rather than having slots cleared in place, since a hole
    // would cut off numbers probed past it.
    old.swap(index_);
    hashed_ = 0;
    for (const IndexSlot& slot : old) {
      if (slot.item == kNone) continue;
      if (InDense(slot.catalog_number)) {
        dense_[static_cast<uint32_t>(slot.catalog_number)] =
            DenseSlot{slot.epoch_day_number, slot.item};
      } else {
        Lookup(slot.catalog_number) = slot;
        ++hashed_;
      }
    }
  }
  return true;
}

// Returns the slot that lists the number, or the free slot where it belongs. It needs a non-empty
// index with a free slot, and the reference lasts only until index_ is next rebuilt.
RetainedList::IndexSlot& RetainedList::Lookup(int32_t catalog_number) {
  const size_t mask = index_.size() - 1;
  size_t at = IndexHome(catalog_number);
  while (index_[at].item != kNone && index_[at].catalog_number != catalog_number) {
    at = (at + 1) & mask;
  }
  return index_[at];
}

void RetainedList::GrowIndex() {
  // Sizes start at 64 and double, so they stay powers of two, which masking with size - 1 relies
  // on.
  std::vector<IndexSlot> old(std::max<size_t>(64, 2 * index_.size()));
  old.swap(index_);
  for (const IndexSlot& slot : old) {
    if (slot.item != kNone) Lookup(slot.catalog_number) = slot;
  }
}

// --- Groups by name ---------------------------------------------------------

size_t RetainedList::NameHome(const Name& name) const {
  // Both words and the length mixed into every bit (the finaliser of
  // MurmurHash3), since names often differ only in their last characters.
  uint64_t hash = name.high ^ (name.low * 0x9E3779B97F4A7C15ull);
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return static_cast<size_t>(hash) & (names_.size() - 1);
}

uint32_t RetainedList::GroupOf(const Name& name) {
  // Growing comes before the probe, because `at` is used further down to store a new group and
  // would be wrong in a resized table.
  if (2 * (group_count_ + 1) > names_.size()) GrowNames();
  const size_t mask = names_.size() - 1;
  size_t at = NameHome(name);
  while (names_[at] != kNone) {
    if (Same(groups_[names_[at]].name, name)) return names_[at];
    at = (at + 1) & mask;
  }
  uint32_t number;
  if (!free_groups_.empty()) {
    number = free_groups_.back();
    free_groups_.pop_back();
    groups_[number] = Group{name, kNone, kNone};
  } else {
    groups_.push_back(Group{name, kNone, kNone});
    number = static_cast<uint32_t>(groups_.size() - 1);
  }
  names_[at] = number;
  ++group_count_;
  heap_.push_back(number);
  groups_[number].heap_at = static_cast<uint32_t>(heap_.size() - 1);
  HeapUp(heap_.size() - 1);
  // A new group is returned empty, yet already counts in the heap, so the caller has to link an
  // item into it.
  return number;
}

void RetainedList::GrowNames() {
  std::vector<uint32_t> old(std::max<size_t>(64, 2 * names_.size()), kNone);
  old.swap(names_);
  const size_t mask = names_.size() - 1;
  // Group names are distinct, so each number can take the first free slot without comparing names.
  for (const uint32_t number : old) {
    if (number == kNone) continue;
    size_t at = NameHome(groups_[number].name);
    while (names_[at] != kNone) at = (at + 1) & mask;
    names_[at] = number;
  }
}

void RetainedList::DropGroup(uint32_t number) {
  // Out of the name hash, closing the gap so that every probe still finds
  // its name.
  const size_t mask = names_.size() - 1;
  size_t gap = NameHome(groups_[number].name);
  while (names_[gap] != number) gap = (gap + 1) & mask;
  names_[gap] = kNone;
  for (size_t at = (gap + 1) & mask; names_[at] != kNone; at = (at + 1) & mask) {
    const size_t home = NameHome(groups_[names_[at]].name);
    // An entry may fill the gap only if its home is not after the gap, counted around the table.
    // With the gap at 10 and an entry at 12, home 10 gives 2 >= 2 and it moves; home 11 gives 1 <
    // 2 and it stays, as a probe from 11 would never see slot 10.
    if (((at - home) & mask) >= ((at - gap) & mask)) {
      names_[gap] = names_[at];
      names_[at] = kNone;
      gap = at;
    }
  }
  --group_count_;
  // Out of the heap.
  const size_t at = groups_[number].heap_at;
  const uint32_t last = heap_.back();
  heap_.pop_back();
  // When the dropped group was itself the last in the heap, removing the tail was enough.
  if (at < heap_.size()) {
    HeapPlace(at, last);
    // The former last group may come from another branch, so it can be less than its new parent or
    // greater than its children. HeapUp may move it, hence HeapDown starts from its recorded
    // place.
    HeapUp(at);
    HeapDown(groups_[last].heap_at);
  }
  groups_[number].heap_at = kNone;
  free_groups_.push_back(number);
}

// --- Heap of groups, the least name on top --------------------------------

void RetainedList::HeapPlace(size_t at, uint32_t number) {
  // Both directions are written together, since DropGroup finds a group's heap position through
  // heap_at.
  heap_[at] = number;
  groups_[number].heap_at = static_cast<uint32_t>(at);
}

void RetainedList::HeapUp(size_t at) {
  const uint32_t number = heap_[at];
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!Before(groups_[number].name, groups_[heap_[parent]].name)) break;
    HeapPlace(at, heap_[parent]);
    at = parent;
  }
  HeapPlace(at, number);
}

void RetainedList::HeapDown(size_t at) {
  const uint32_t number = heap_[at];
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= heap_.size()) break;
    if (child + 1 < heap_.size() &&
        Before(groups_[heap_[child + 1]].name, groups_[heap_[child]].name)) {
      // The lesser child must rise, or it would end up below a greater sibling.
      ++child;
    }
    if (!Before(groups_[heap_[child]].name, groups_[number].name)) break;
    HeapPlace(at, heap_[child]);
    at = child;
  }
  HeapPlace(at, number);
}

// --- Name order of the groups ---------------------------------------------

const std::vector<uint32_t>& RetainedList::Order() const {
  if (order_current_) return order_;
  struct Key {
    uint64_t high;
    uint64_t low;
    uint32_t first;  // the group's first entry
  };
  std::vector<Key> keys;
  keys.reserve(heap_.size());
  for (size_t k = 0; k < heap_.size(); ++k) {
    if (k + kAhead < heap_.size()) __builtin_prefetch(&groups_[heap_[k + kAhead]]);
    const Group& group = groups_[heap_[k]];
    keys.push_back(Key{group.name.high, group.name.low, group.first});
  }
  // No two groups share a name, so there are no ties and the unstable sort gives a single possible
  // order.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  });
  order_.clear();
  // Each item is linked in exactly one group, so the chains together fill exactly this many
  // places.
  order_.reserve(items_.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k + kAhead < keys.size()) __builtin_prefetch(&items_[keys[k + kAhead].first]);
    for (uint32_t i = keys[k].first; i != kNone; i = items_[i].next) order_.push_back(i);
  }
  order_current_ = true;
  return order_;
}

}  // namespace orbcull::satdb
