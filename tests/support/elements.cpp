/*
 * Feeds text held in memory to ReadElementSets and gathers what the sink is told into one
 * ReadResult, sets and rejections each in the order they came. WithChecksum and WithCrLf shape
 * input, BytesOf makes it a source that can fail part-way, and Describe turns the sets read, or
 * the expected OmmFirst and OmmSecond, into texts that can be compared. A source from BytesOf
 * keeps its position, so a second read needs a new one.
 */
#include "support/elements.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace orbcull::test {

elements::ReadBytes BytesOf(std::string text, size_t piece, size_t fail_after) {
  // The position is shared because a copied std::function copies its captures: every copy goes on
  // from the same byte.
  auto given = std::make_shared<size_t>(0);
  return [text = std::move(text), piece, fail_after, given](char* buffer,
                                                            size_t size) -> int64_t {
    // Checked before the end of the text: 10 bytes with piece 4 and fail_after 6 give 4, 2, then
    // -1, while fail_after 10 gives all ten and then -1 instead of the 0 that marks the end.
    if (*given >= fail_after) return -1;
    size_t count = std::min({size, piece, text.size() - *given, fail_after - *given});
    std::copy_n(text.data() + *given, count, buffer);
    *given += count;
    return static_cast<int64_t>(count);
  };
}

void PrintTo(const Rejection& rejection, std::ostream* out) {
  *out << rejection.line << ": " << rejection.reason;
}

ReadResult ReadFrom(const elements::ReadBytes& read) {
  ReadResult result;
  elements::SetSink sink;
  sink.on_set = [&result](const elements::ElementSet& set) {
    result.sets.push_back(set);
  };
  sink.on_rejected = [&result](uint64_t line, std::string_view reason) {
    // The reason is copied, since a view need not outlive the callback.
    result.rejections.push_back({line, std::string(reason)});
  };
  result.report = elements::ReadElementSets(read, sink);
  return result;
}

ReadResult ReadText(const std::string& text, size_t piece) {
  return ReadFrom(BytesOf(text, piece));
}

std::string Describe(const elements::ElementSet& set) {
  char numbers[512];
  // 17 significant digits tell any two different doubles apart.
  std::snprintf(numbers, sizeof numbers,
                " catalog %u epoch %d %.17g incl %.17g node %.17g ecc %.17g perigee %.17g"
                " anomaly %.17g motion %.17g dot %.17g rev %d",
                static_cast<unsigned>(set.catalog_number),
                static_cast<int>(set.epoch_year), set.epoch_day, set.inclination,
                set.ascending_node, set.eccentricity, set.arg_of_perigee,
                set.mean_anomaly, set.mean_motion, set.mean_motion_dot,
                static_cast<int>(set.revolution_number));
  return "line " + std::to_string(set.line) + " name " +
         (set.has_name ? "\"" + set.name + "\"" : std::string("none")) + " field \"" +
         set.catalog_field + "\"" + numbers;
}

std::string Describe(const std::vector<elements::ElementSet>& sets) {
  std::string text;
  for (const elements::ElementSet& set : sets) text += Describe(set) + "\n";
  return text;
}

std::string WithChecksum(std::string line) {
  // This also cuts a longer line, so an old checksum in column 69 is dropped before the sum.
  line.resize(68, ' ');
  int sum = 0;
  for (const char c : line) {
    // Digits count their value, a minus sign 1 and anything else nothing: "1 25544U" sums to 21,
    // which gives '1'.
    if (c >= '0' && c <= '9') sum += c - '0';
    if (c == '-') sum += 1;
  }
  line += static_cast<char>('0' + sum % 10);
  return line;
}

std::string WithCrLf(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

elements::ElementSet OmmFirst(uint64_t line) {
  elements::ElementSet set;
  set.line = line;
  set.name = "ISS (ZARYA)";
  set.has_name = true;
  set.catalog_field = "25544";
  set.catalog_number = 25544;
  set.epoch_year = 2020;
  // Day 287 of the leap year 2020 is 13 October; 04:52:48.472320 adds 17568.47232 / 86400, giving
  // 287.2033388.
  set.epoch_day = 287 + (4 * 3600.0 + 52 * 60.0 + 48.472320) / 86400.0;
  set.inclination = 51.6443;
  set.ascending_node = 117.9651;
  set.eccentricity = 0.0001831;
  set.arg_of_perigee = 72.5549;
  set.mean_anomaly = 57.7946;
  set.mean_motion = 15.49326599;
  set.mean_motion_dot = 0.00001356;
  set.revolution_number = 24888;
  return set;
}

elements::ElementSet OmmSecond(uint64_t line) {
  elements::ElementSet set;
  set.line = line;
  set.name = "NEW SAT, \"B\"";
  set.has_name = true;
  set.catalog_field = "123456789";
  set.catalog_number = 123456789;
  set.epoch_year = 2024;
  // Day 60 of a leap year is 29 February, here one millisecond before day 61.
  set.epoch_day = 60 + (23 * 3600.0 + 59 * 60.0 + 59.999) / 86400.0;
  set.inclination = 0.05;
  set.ascending_node = 90;
  set.eccentricity = 0;
  set.arg_of_perigee = 0;
  set.mean_anomaly = 180.5;
  set.mean_motion = 1.00271;
  return set;
}

}  // namespace orbcull::test
