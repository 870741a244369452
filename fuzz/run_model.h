// What one run must do, worked out from its starting point by a plain model
// of the rules: the selection of stage 1 on the plain retained chain, the
// records of the new database in name order, the listing, the element
// sheets, the backup rotation as the steps name it (each decade searched in
// its turn), the swap, the messages and the exit code.
#pragma once

#include <string>

#include "starting_point.h"

namespace orbcull::fuzz {

struct Outcome {
  int exit_code = 0;
  std::string console;
  DirectoryState directory;  // as the run must leave it
  std::string new_database;  // the records stage 2 must write, in order
  size_t retained = 0;
};

Outcome ExpectedOutcome(const StartingPoint& start);

// The cutoff day of a run on `today` with `months`: for dates after the
// calendar change of 1752 worked out from the proleptic Gregorian calendar.
int32_t ExpectedCutoffDay(platform::LocalDate today, int32_t months);
// The day number of an epoch, the lowest 32-bit value where it names no day.
int32_t ExpectedEpochDayNumber(uint16_t completed_year, double epoch_day);

}  // namespace orbcull::fuzz
