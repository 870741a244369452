// The table of catalog numbers: the newest database record of each, and
// the rule that decides whether a set is newer than everything known.
#include "elements/catalog_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/element_sets.h"
#include "support/records.h"

namespace orbcull::elements {
namespace {

namespace field = satdb::field;
using satdb::LoadField;

// The image lives in `bytes` only until this returns.
void Note(CatalogTable& table, const test::RawRecord& record) {
  const std::string bytes = test::RecordBytes(record);
  NoteDatabaseRecord(table, reinterpret_cast<const uint8_t*>(bytes.data()));
}

// The frequency marks each record, so a merged result shows which record its kept fields came
// from.
test::RawRecord Stored(const std::string& name, int32_t catalog, uint16_t year,
                       double day, double frequency) {
  test::RawRecord r = test::RawSatellite(name, catalog, year, day);
  r.frequency = frequency;
  return r;
}

// The same length as kNewerByDays, written as a fraction of the 86,400,000 milliseconds in a day.
constexpr double kMillisecond = 1.0 / 86400000.0;

// Epochs compare as days across years, leap days counted; an epoch that
// names no time (not finite, or beyond 32 bits of days) comes before every
// set.
TEST(CatalogTableTest, EpochsCompareAcrossYearsAndDamagedEpochsFirst) {
  CatalogTable table;
  Note(table, Stored("YEAR END", 1, 1999, 365.0, 0));
  EXPECT_FALSE(MergeSet(table, test::TestSet(1, 1999, 365.0, "SAME")));
  // Day 1.0 of 2000 equals day 366.0 of 1999, one day after the stored record, and becomes the
  // latest epoch.
  EXPECT_TRUE(MergeSet(table, test::TestSet(1, 2000, 1.0, "NEXT DAY")));
  // Day 365.5 is later than the database's 365.0 but earlier than the set just merged, so the
  // merged set must count as well.
  EXPECT_FALSE(MergeSet(table, test::TestSet(1, 1999, 365.5, "BEFORE THE LATEST")));
  // 2024 has 366 days: its noon of 31 December comes before 1 January 2025.
  Note(table, Stored("LEAP", 2, 2024, 366.5, 0));
  EXPECT_FALSE(MergeSet(table, test::TestSet(2, 2024, 366.4, "EARLIER")));
  // Day 1.0 of 2025 is day 367.0 of 2024, half a day after the stored 366.5.
  EXPECT_TRUE(MergeSet(table, test::TestSet(2, 2025, 1.0, "NEW YEAR")));
  int32_t catalog = 10;
  for (const double damaged :
       {std::nan(""), std::numeric_limits<double>::infinity(), 3e9}) {
    Note(table, Stored("DAMAGED", catalog, 2024, damaged, 0));
    // The stored epoch became minus infinity, so even a set from 1957 is later by an infinite
    // difference.
    EXPECT_TRUE(MergeSet(table, test::TestSet(catalog, 1957, 300.0, "ANY"))) << damaged;
    // Each damaged value needs its own number, because the set accepted here would otherwise stand
    // as the latest for the next one.
    ++catalog;
  }
  // A negative day is finite and in range, so it compares as an ordinary time, six days before day
  // 1.
  Note(table, Stored("BEFORE DAY 1", 20, 1957, -5.0, 0));
  EXPECT_TRUE(MergeSet(table, test::TestSet(20, 1957, 1.0, "DAY 1")));
}

TEST(CatalogTableTest, NewestDatabaseRecordGivesTheKeptFieldsTheLaterOnATie) {
  CatalogTable table;
  Note(table, Stored("FIRST", 25544, 2024, 100.5, 1.0));
  Note(table, Stored("NEWEST", 25544, 2024, 200.5, 2.0));
  // Arrives after the newest record and must leave the kept fields alone.
  Note(table, Stored("OLDER", 25544, 2024, 150.5, 3.0));
  Note(table, Stored("TIE A", 900, 2024, 10.0, 4.0));
  Note(table, Stored("TIE B", 900, 2024, 10.0, 5.0));
  // Five records over two catalog numbers leave two entries.
  ASSERT_EQ(table.entries.size(), 2u);

  const auto iss = MergeSet(table, test::TestSet(25544, 2024, 300.0, "ISS (ZARYA)"));
  ASSERT_TRUE(iss);
  // The name comes from the newest database record, not from the set, while the epoch below is the
  // set's own.
  EXPECT_EQ(iss->name, "NEWEST");
  EXPECT_EQ(LoadField<double>(*iss, field::kFrequency), 2.0);
  EXPECT_EQ(LoadField<double>(*iss, field::kEpochDay), 300.0);
  const auto tie = MergeSet(table, test::TestSet(900, 2024, 11.0, "OTHER"));
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->name, "TIE B");
  EXPECT_EQ(LoadField<double>(*tie, field::kFrequency), 5.0);
}

TEST(CatalogTableTest, NewerByMoreThanOneMillisecondThanEverythingKnown) {
  struct Case {
    const char* what;
    double day;  // against the database's 2024 day 100.5
    bool added;
  };
  // Half a millisecond is refused and two are accepted. At exactly one, the rounding of the
  // doubles would decide.
  const Case kCases[] = {
      {"older", 100.25, false},
      {"equal", 100.5, false},
      {"half a millisecond later", 100.5 + kMillisecond / 2, false},
      {"two milliseconds later", 100.5 + 2 * kMillisecond, true},
      {"a day later", 101.5, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh table for each case, since an accepted set raises the latest epoch.
    CatalogTable table;
    Note(table, Stored("SAT", 5, 2024, 100.5, 0));
    EXPECT_EQ(MergeSet(table, test::TestSet(5, 2024, c.day)).has_value(), c.added);
  }
  // Across the turn of the year, and against a damaged epoch.
  CatalogTable table;
  Note(table, Stored("SAT", 5, 2023, 365.75, 0));
  Note(table, Stored("DAMAGED", 6, 2024, std::nan(""), 0));
  // Day 0.75 of 2024 is day 365.75 of 2023, the very epoch stored, so it is not newer; day 1.0 is
  // a quarter of a day later.
  EXPECT_FALSE(MergeSet(table, test::TestSet(5, 2024, 0.75)));
  EXPECT_TRUE(MergeSet(table, test::TestSet(5, 2024, 1.0)));
  EXPECT_TRUE(MergeSet(table, test::TestSet(6, 1957, 1.0)));
}

TEST(CatalogTableTest, SetsAddedBeforeCountAndANewSatelliteKeepsItsOwnNames) {
  CatalogTable table;
  Note(table, Stored("KNOWN", 5, 2024, 100.5, 9.0));
  EXPECT_TRUE(MergeSet(table, test::TestSet(5, 2024, 102.0)));
  // Later than the database's 100.5 but not than the 102.0 merged above, which is now the epoch to
  // beat.
  EXPECT_FALSE(MergeSet(table, test::TestSet(5, 2024, 101.0)));
  EXPECT_FALSE(MergeSet(table, test::TestSet(5, 2024, 102.0)));
  const auto again = MergeSet(table, test::TestSet(5, 2024, 103.0, "RENAMED"));
  ASSERT_TRUE(again);
  // The kept fields stay the database's, not those of the set added before.
  EXPECT_EQ(again->name, "KNOWN");
  EXPECT_EQ(LoadField<double>(*again, field::kFrequency), 9.0);

  // No database record exists for this number, so there are no kept fields: the name is the set's
  // own in capitals and the frequency stays 0.
  const auto first = MergeSet(table, test::TestSet(44713, 2024, 50.0, "starlink-1007"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "STARLINK-1007");
  EXPECT_EQ(LoadField<double>(*first, field::kFrequency), 0.0);
  EXPECT_FALSE(MergeSet(table, test::TestSet(44713, 2024, 50.0, "other")));
  // Merging the first set did not mark the number as in the database, so a later set again brings
  // its own name.
  const auto later = MergeSet(table, test::TestSet(44713, 2024, 51.0, "starlink 1007b"));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->name, "STARLINK 1007B");
}

}  // namespace
}  // namespace orbcull::elements
