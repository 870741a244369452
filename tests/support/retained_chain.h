// The retained list of stage 1 as a plain singly linked chain, walked from
// its first entry for every duplicate search and every insertion: the
// behaviour that the indexed list must give exactly, marks, order and ties
// included. Its name order is its own byte loop, not the list's comparison.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "satdb/retained_list.h"

namespace orbcull::test {

class RetainedChain {
 public:
  RetainedChain() = default;
  RetainedChain(const RetainedChain&) = delete;
  RetainedChain& operator=(const RetainedChain&) = delete;
  // Entry by entry, so that a long chain does not recurse.
  ~RetainedChain() {
    while (head_) head_ = std::move(head_->next);
  }

  // A listed name is the first 15 characters of the record's name.
  static constexpr size_t kListedNameLength = 15;

  // Unsigned bytes over the common length decide; else the shorter first.
  static bool NameBefore(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }

  satdb::Mark Offer(satdb::RetainedEntry candidate) {
    if (candidate.name.size() > kListedNameLength) {
      candidate.name.resize(kListedNameLength);
    }
    if (!head_) {
      head_ = std::make_unique<Node>(Node{std::move(candidate), nullptr});
      return satdb::Mark::kNew;
    }
    Node* previous = nullptr;
    Node* found = head_.get();
    while (found != nullptr && found->entry.catalog_number != candidate.catalog_number) {
      previous = found;
      found = found->next.get();
    }
    if (found != nullptr) {
      if (found->entry.epoch_day_number >= candidate.epoch_day_number) {
        return satdb::Mark::kIgnored;
      }
      std::unique_ptr<Node>& link = previous ? previous->next : head_;
      link = std::move(found->next);  // releases the replaced entry
      Insert(std::move(candidate));
      return satdb::Mark::kReplaced;
    }
    Insert(std::move(candidate));
    return satdb::Mark::kNew;
  }

  std::vector<satdb::RetainedEntry> Entries() const {
    std::vector<satdb::RetainedEntry> entries;
    for (Node* n = head_.get(); n != nullptr; n = n->next.get()) {
      entries.push_back(n->entry);
    }
    return entries;
  }

 private:
  struct Node {
    satdb::RetainedEntry entry;
    std::unique_ptr<Node> next;
  };

  void Insert(satdb::RetainedEntry candidate) {
    if (!head_ || NameBefore(candidate.name, head_->entry.name)) {
      head_ = std::make_unique<Node>(Node{std::move(candidate), std::move(head_)});
      return;
    }
    Node* at = head_.get();
    while (at->next && NameBefore(at->next->entry.name, candidate.name)) {
      at = at->next.get();
    }
    at->next = std::make_unique<Node>(Node{std::move(candidate), std::move(at->next)});
  }

  std::unique_ptr<Node> head_;
};

}  // namespace orbcull::test
