// The cutoff day of a run: today's date moved by whole days, months and
// years, as a day number. Records with a later epoch day number are kept.
#pragma once

#include <cstdint>

#include "calendar/day_number.h"

namespace orbcull::calendar {

// The day number of `today` moved by the offsets. The month offset first
// gives its whole years to the year offset; the month reached is then
// brought into 1 to 12 by borrowing from or carrying into the year. The day
// reached is not held to its month's length: DayNumber counts an overlong
// day on into the next month (one month before 31 March 1991 is 31 February,
// that is 3 March 1991), and only its low 8 bits count. A year above 65535 is
// taken to its low 16 bits. A year below 0 gives kLowestDayNumber, so that a
// month count reaching back before every date keeps every sound epoch.
//
// The arithmetic is wide: any month offset, up to a count of 2147483647
// months and beyond, moves the date by exactly that many months.
int32_t DayNumberFromToday(Date today, int32_t day_offset, int64_t month_offset,
                           int32_t year_offset);

}  // namespace orbcull::calendar
