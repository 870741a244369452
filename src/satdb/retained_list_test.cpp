#include "satdb/retained_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/retained_chain.h"

namespace orbcull::satdb {
namespace {

std::vector<RetainedEntry> Entries(const RetainedList& list) {
  std::vector<RetainedEntry> entries;
  list.ForEach([&](const RetainedEntry& e) { entries.push_back(e); });
  return entries;
}

std::string Describe(const std::vector<RetainedEntry>& entries) {
  std::string text;
  for (const auto& e : entries) {
    text += e.name + "/" + std::to_string(e.catalog_number) + "/" +
            std::to_string(e.record_index) + " ";
  }
  return text;
}

struct Offer {
  std::string name;
  int32_t catalog;
  int32_t epoch;
};

// Offers records in order and returns the marks and the final list.
std::pair<std::string, std::string> OfferAll(const std::vector<Offer>& offers) {
  RetainedList list;
  std::string marks;
  int32_t index = 0;
  for (const auto& o : offers) {
    marks +=
        static_cast<char>(list.Offer(RetainedEntry{o.name, o.catalog, o.epoch, index++}));
  }
  return {marks, Describe(Entries(list))};
}

TEST(RetainedList, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<Offer> offers;
    std::string marks;
    std::string list;
  };
  const Case cases[] = {
      {"replacing the first entry",
       {{"AAA", 1, 10}, {"ZZZ", 2, 10}, {"MMM", 1, 20}},
       "**#",
       "MMM/1/2 ZZZ/2/1 "},
      {"later epoch replaces", {{"A", 7, 10}, {"A", 7, 11}}, "*#", "A/7/1 "},
      {"equal epoch keeps the first", {{"A", 7, 10}, {"B", 7, 10}}, "*.", "A/7/0 "},
      {"earlier epoch keeps the first", {{"A", 7, 10}, {"B", 7, 9}}, "*.", "A/7/0 "},
      {"three rising epochs", {{"X", 3, 1}, {"X", 3, 2}, {"X", 3, 3}}, "*##", "X/3/2 "},
      {"equal names at the head: second place",
       {{"ABC", 1, 5}, {"ABC", 2, 5}},
       "**",
       "ABC/1/0 ABC/2/1 "},
      {"equal names after others: in front of them",
       {{"AAA", 9, 5}, {"ABC", 1, 5}, {"ABC", 3, 5}},
       "***",
       "AAA/9/0 ABC/3/2 ABC/1/1 "},
      {"three equal names at the head",
       {{"N", 1, 1}, {"N", 2, 1}, {"N", 3, 1}},
       "***",
       "N/1/0 N/3/2 N/2/1 "},
      {"names equal in 15 characters",
       {{"NOAA 15 EXTENDED", 1, 1}, {"NOAA 15 EXTENDEX", 2, 1}},
       "**",
       "NOAA 15 EXTENDE/1/0 NOAA 15 EXTENDE/2/1 "},
      {"a prefix first",
       {{"OSCAR 10", 1, 1}, {"OSCAR", 2, 1}},
       "**",
       "OSCAR/2/1 OSCAR 10/1/0 "},
      {"blanks before digits before letters before accents",
       {{"\x9A", 1, 1}, {"A", 2, 1}, {"1", 3, 1}, {" ", 4, 1}},
       "****",
       " /4/3 1/3/2 A/2/1 \x9A/1/0 "},
      {"a replacement takes its own place",
       {{"B", 1, 1}, {"C", 2, 1}, {"D", 1, 2}},
       "**#",
       "C/2/1 D/1/2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [marks, list] = OfferAll(c.offers);
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(list, c.list);
  }
}

TEST(RetainedList, NameOrderIsUnsignedBytewiseWithPrefixFirst) {
  const NameLess less;
  EXPECT_TRUE(less("", "A"));
  EXPECT_TRUE(less("OSCAR", "OSCAR 10"));
  EXPECT_TRUE(less("Z", "\x80"));
  EXPECT_FALSE(less("AB", "AB"));
  EXPECT_TRUE(less(std::string("A\0B", 3), "AB"));
}

// Many short random record sequences with few names and few catalog numbers,
// so that ties and replacements are frequent: the indexed list gives the
// marks and the order of the plain chain.
TEST(RetainedList, MatchesThePlainChainOnRandomSequences) {
  std::mt19937 random(20261223);
  const std::vector<std::string> names = {"",
                                          "A",
                                          "AB",
                                          "ABC",
                                          "B",
                                          "OSCAR",
                                          "OSCAR 10",
                                          "\x9A",
                                          "SUN",
                                          "SAME NAME FOR 15+1",
                                          "SAME NAME FOR 15+2"};
  for (int sequence = 0; sequence < 4000; ++sequence) {
    // Every 50th sequence is long, with many catalog numbers, so that the
    // index grows several times on the way.
    const bool long_one = sequence % 50 == 0;
    const int length = 1 + static_cast<int>(random() % (long_one ? 2000 : 40));
    const int catalogs = 1 + static_cast<int>(random() % (long_one ? 700 : 8));
    const int name_count = 1 + static_cast<int>(random() % names.size());
    RetainedList list;
    test::RetainedChain chain;
    std::string marks, reference_marks;
    for (int index = 0; index < length; ++index) {
      // Catalog numbers far apart collide in the index as neighbours do.
      const int32_t catalog = static_cast<int32_t>(random() % catalogs) - 2;
      const RetainedEntry candidate{names[random() % name_count],
                                    random() % 3 == 0 ? catalog * 65536 : catalog,
                                    static_cast<int32_t>(random() % 6) - 3, index};
      marks += static_cast<char>(list.Offer(candidate));
      reference_marks += static_cast<char>(chain.Offer(candidate));
    }
    ASSERT_EQ(marks, reference_marks) << "sequence " << sequence;
    ASSERT_EQ(Describe(Entries(list)), Describe(chain.Entries()))
        << "sequence " << sequence;
    ASSERT_EQ(list.size(), chain.Entries().size());
  }
}

// Catalog numbers from 0 up are found by position in a table that grows
// with the listed count; a number beyond it when first offered is hashed
// instead and must be found there, once the table has grown past it, by
// every later offer of it. Numbers spread over a few times the table's
// reach, and negative ones, cross that border often.
TEST(RetainedList, MatchesThePlainChainAcrossTheDirectTable) {
  std::mt19937 random(20270104);
  const std::vector<std::string> names = {"A", "AB", "B", "SAME"};
  for (int sequence = 0; sequence < 60; ++sequence) {
    const int length = 1 + static_cast<int>(random() % 3000);
    const int catalogs = 1 + static_cast<int>(random() % 900);
    const int32_t spread = 1 + static_cast<int32_t>(random() % 40);
    RetainedList list;
    test::RetainedChain chain;
    for (int index = 0; index < length; ++index) {
      const auto catalog = static_cast<int32_t>(random() % catalogs) * spread - 5;
      const RetainedEntry candidate{names[random() % names.size()], catalog,
                                    static_cast<int32_t>(random() % 8), index};
      // A listed epoch as late or later is what makes an offer change nothing.
      const bool outranked =
          list.Outranks(candidate.catalog_number, candidate.epoch_day_number);
      const Mark mark = chain.Offer(candidate);
      ASSERT_EQ(outranked, mark == Mark::kIgnored)
          << "sequence " << sequence << ", record " << index;
      ASSERT_EQ(list.Offer(candidate), mark)
          << "sequence " << sequence << ", record " << index;
    }
    ASSERT_EQ(Describe(Entries(list)), Describe(chain.Entries()))
        << "sequence " << sequence;
    ASSERT_EQ(list.size(), chain.Entries().size());
  }
}

// A number hashed at its first offer, far past the table, stays the one
// entry of its catalog number after the table has grown over it.
TEST(RetainedList, NumberHashedBeforeTheTableReachesItStaysOneEntry) {
  RetainedList list;
  int32_t index = 0;
  EXPECT_EQ(list.Offer("FAR", 100000, 10, index++), Mark::kNew);
  for (int32_t catalog = 0; catalog < 20000; ++catalog) {
    ASSERT_EQ(list.Offer("NEAR", catalog, 10, index++), Mark::kNew);
  }
  EXPECT_EQ(list.Offer("NEXT", 100001, 10, index++), Mark::kNew);
  EXPECT_TRUE(list.Outranks(100000, 10));
  EXPECT_FALSE(list.Outranks(100000, 11));
  EXPECT_EQ(list.Offer("FAR", 100000, 9, index++), Mark::kIgnored);
  EXPECT_EQ(list.Offer("FAR", 100000, 11, index++), Mark::kReplaced);
  EXPECT_EQ(list.size(), 20002u);
  int32_t far_index = -1;
  int far_entries = 0;
  list.ForEach([&](const RetainedEntry& e) {
    if (e.catalog_number != 100000) return;
    ++far_entries;
    far_index = e.record_index;
  });
  EXPECT_EQ(far_entries, 1);
  EXPECT_EQ(far_index, index - 1);
}

// Many names, each replacement under a random one, so that groups empty and
// fill again and the name that begins the list changes often; the list is
// walked at random points as well as at the end, so that an order formed
// once is formed again after every change.
TEST(RetainedList, MatchesThePlainChainWhenNamesComeAndGo) {
  std::mt19937 random(20270105);
  std::vector<std::string> names;
  for (int n = 0; n < 60; ++n) {
    std::string name;
    const int length = static_cast<int>(random() % 18);
    // Few distinct bytes, NUL and bytes above 0x7F among them, so that
    // prefixes, equal names and names equal in their first 15 are common.
    static const char kBytes[] = {'A', 'B', ' ', '\0', '\x80', '\xFF'};
    for (int i = 0; i < length; ++i) name.push_back(kBytes[random() % sizeof kBytes]);
    names.push_back(name);
  }
  for (int sequence = 0; sequence < 300; ++sequence) {
    const int length = 1 + static_cast<int>(random() % 600);
    const int catalogs = 1 + static_cast<int>(random() % 40);
    RetainedList list;
    test::RetainedChain chain;
    for (int index = 0; index < length; ++index) {
      const RetainedEntry candidate{names[random() % names.size()],
                                    static_cast<int32_t>(random() % catalogs),
                                    static_cast<int32_t>(random() % 50), index};
      ASSERT_EQ(list.Offer(candidate), chain.Offer(candidate))
          << "sequence " << sequence << ", record " << index;
      if (random() % 16 == 0) {
        ASSERT_EQ(Describe(Entries(list)), Describe(chain.Entries()))
            << "sequence " << sequence << ", record " << index;
      }
    }
    ASSERT_EQ(Describe(Entries(list)), Describe(chain.Entries()))
        << "sequence " << sequence;
    ASSERT_EQ(list.size(), chain.Entries().size());
  }
}

}  // namespace
}  // namespace orbcull::satdb
