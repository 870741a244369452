/*
 * Assembles the expected console texts that are not plain constants, from the counts, dates,
 * directories and arguments a test passes in. The functions keep no state and return text ready to
 * be joined to the constants of the header. File names are appended to a directory as it stands,
 * so it must already end in its separator.
 */
#include "support/texts.h"

#include <cstdio>

namespace orbcull::test {

std::string Erasure() {
  std::string erase;
  // The prompt is 14 characters long; each round steps back, blanks one and steps back again.
  for (int i = 0; i < 14; ++i) erase += "\b \b";
  return erase;
}

std::string Summary(size_t retained) {
  return kClosingRule + std::to_string(retained) + " satellites were retained.\r\n";
}

std::string ListingRow(int32_t catalog, const std::string& shown,
                       const std::string& name) {
  std::string number = std::to_string(catalog);
  // 101 gets four spaces in front. The test keeps the subtraction from wrapping for longer
  // numbers, which go out whole.
  if (number.size() < 7) number.insert(0, 7 - number.size(), ' ');
  return number + " " + shown + " " + name + "\r\n";
}

std::string ListingDate(int year, unsigned month, unsigned day) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* const name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
  char text[40];
  std::snprintf(text, sizeof text, "%02u %s %04d", day, name, year);
  return text;
}

std::string ListingTime(long seconds) {
  char text[40];
  // 9677 seconds give 2, 161 % 60 = 41 and 17, so "02:41:17z". Hours are not reduced by 24.
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ldz", seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

std::string Error1(const std::string& directory) {
  return "ERROR 1: Can't find old satellite database.\r\n"
         "         Specified as \"" +
         directory + "SATEL.DAT\".\r\n";
}

std::string Error2(const std::string& directory) {
  return "ERROR 2: Can't create new satellite database.\r\n"
         "         Specified as \"" +
         directory + "SATEL.$$$\".\r\n";
}

std::string Error3(const std::string& argument) {
  return "ERROR 3: Illegal month specification: " + argument + "\r\n";
}

std::string Error4(const std::string& argument) {
  return "ERROR 4: Can't specify less than 3 months.\r\n"
         "         You specified " +
         argument + " months.\r\n";
}

std::string Error5(const std::string& directory) {
  return "ERROR 5: Can't write new satellite database.\r\n"
         "         Old database kept as \"" +
         directory + "SATEL.DAT\".\r\n";
}

std::string Error6(const std::string& directory) {
  return "ERROR 6: Can't replace satellite database.\r\n"
         "         New database left as \"" +
         directory + "SATEL.$$$\".\r\n";
}

}  // namespace orbcull::test
