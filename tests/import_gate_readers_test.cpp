// orbcull-import's readers as a gate, run as a user runs the tool (and
// under wine as the Windows build): damaged and hostile files, each with
// the exit code, the rejection lines and the records it must give. The
// format of a file comes from the shape of its lines, a blank in a fixed
// column is a zero digit, and no token longer than 64 KiB is held. How
// little memory and time the longest tokens take the benchmarks show.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/element_fixtures.h"
#include "support/environment.h"
#include "support/records.h"
#include "support/runner.h"

namespace orbcull::e2e {
namespace {

using namespace orbcull::test;

using satdb::kRecordSize;

// Line `line` with the columns from `first` (from 1) replaced; the
// replacement keeps the checksum where it swaps a zero digit for a blank.
std::string Put(std::string line, size_t first, std::string_view columns) {
  line.replace(first - 1, columns.size(), columns);
  return line;
}

std::string IssSet(const std::string& name) {
  return name + "\n" + kIssLine1 + "\n" + kIssLine2 + "\n";
}

// The XML fixture as UTF-16, little-endian with its byte-order mark.
std::string Utf16(const std::string& ascii) {
  std::string text = "\xFF\xFE";
  for (const char c : ascii) text += std::string{c, '\0'};
  return text;
}

struct Case {
  const char* what;
  std::string text;
  bool is_xml;  // the Windows build, which reads no XML, refuses the file
  int code;
  std::vector<std::string> lines;  // lines of standard error after "<file>"
  std::vector<std::string> names;  // the database's records by name
};

std::vector<Case> Cases() {
  const std::string alpha = kTwoLineSets.substr(kTwoLineSets.find("0 ALPHA FIVE"));
  const std::string xml_body = kOmmXml.substr(kOmmXml.find("<ndm>"));
  const std::string big(1 << 20, 'A');
  const std::string json_second = "  {\"OBJECT_NAME\": \"NEW SAT";
  std::string json_long_name = kOmmJson;
  json_long_name.insert(json_long_name.find(json_second),
                        "  {\"OBJECT_NAME\": \"" + big + "\"},\n");
  std::string json_long_number = kOmmJson;
  json_long_number.insert(json_long_number.find(json_second),
                          "  {\"MEAN_MOTION\": 1" + std::string(1 << 20, '0') + "},\n");
  std::string xml_long_attribute = kOmmXml;
  xml_long_attribute.insert(xml_long_attribute.rfind("<omm "), "<x a=\"" + big + "\"/>");
  std::string xml_long_name = kOmmXml;
  xml_long_name.replace(xml_long_name.find("ISS (ZARYA)"), 11, big);
  std::string csv_commas = kOmmCsv;
  csv_commas.insert(csv_commas.find("\"NEW SAT"), std::string(1 << 20, ',') + "\n");
  return {
      // A damaged first set is one rejection, never a file of no known
      // format; the set after it is added.
      {"first set's line 1 short",
       "ISS (ZARYA)\n1 25544U 98067A   08264.51782528\n" + kIssLine2 + "\n" + alpha,
       false,
       1,
       {":1: line 1 is shorter than 69 columns", ": TLE, 3 sets read, 2 added"},
       {"ALPHA FIVE", "00005"}},
      {"first set's line 2 missing",
       "ISS (ZARYA)\n" + kIssLine1 + "\n" + alpha,
       false,
       1,
       {":1: line 2 is missing", ": TLE, 3 sets read, 2 added"},
       {"ALPHA FIVE", "00005"}},
      // Name lines that look like another format are names.
      {"name in brackets",
       IssSet("[+] ISS (ZARYA)"),
       false,
       0,
       {": TLE, 1 set read, 1 added"},
       {"[+] ISS (ZARYA)"}},
      {"name in braces",
       IssSet("{ISS}"),
       false,
       0,
       {": TLE, 1 set read, 1 added"},
       {"{ISS}"}},
      {"name in angle brackets",
       IssSet("<ISS>"),
       false,
       0,
       {": TLE, 1 set read, 1 added"},
       {"<ISS>"}},
      {"name with a comma and an OMM key",
       IssSet("ISS,NORAD_CAT_ID"),
       false,
       0,
       {": TLE, 1 set read, 1 added"},
       {"ISS,NORAD_CAT_ID"}},
      {"name that begins as KVN",
       IssSet("CCSDS_OMM_VERS"),
       false,
       0,
       {": TLE, 1 set read, 1 added"},
       {"CCSDS_OMM_VERS"}},
      // XML as its parser reads it.
      {"document type with ] in a literal and a comment",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [\n<!-- ] -->\n<!ENTITY a \"]>\">\n]>\n" +
           xml_body,
       true,
       0,
       {": OMM XML, 2 sets read, 2 added"},
       {"ISS (ZARYA)", "NEW SAT, \"B\""}},
      {"UTF-16",
       Utf16(kOmmXml.substr(kOmmXml.find('\n') + 1)),
       true,
       0,
       {": OMM XML, 2 sets read, 2 added"},
       {"ISS (ZARYA)", "NEW SAT, \"B\""}},
      {"XML of another kind",
       "<?xml version=\"1.0\"?>\n<html><omm/></html>\n",
       true,
       4,
       {": no known format"},
       {}},
      // Tokens past 64 KiB.
      {"JSON string of 1 MiB",
       json_long_name,
       false,
       1,
       {":16: OBJECT_NAME is longer than 65,536 bytes",
        ": OMM JSON, 3 sets read, 2 added"},
       {"ISS (ZARYA)", "NEW SAT, \"B\""}},
      {"JSON number of 1 MiB",
       json_long_number,
       false,
       1,
       {":16: JSON holds a number longer than 65,536 bytes; the rest of the file is not "
        "read",
        ": OMM JSON, 2 sets read, 1 added"},
       {"ISS (ZARYA)"}},
      {"XML attribute of 1 MiB",
       xml_long_attribute,
       true,
       1,
       {":39: XML holds a token longer than 65,536 bytes; the rest of the file is not "
        "read",
        ": OMM XML, 2 sets read, 1 added"},
       {"ISS (ZARYA)"}},
      {"XML name of 1 MiB",
       xml_long_name,
       true,
       1,
       {":3: OBJECT_NAME is longer than 65,536 bytes", ": OMM XML, 2 sets read, 1 added"},
       {"NEW SAT, \"B\""}},
      {"CSV row of 1 MiB of commas",
       csv_commas,
       false,
       1,
       {":3: row is longer than 65,536 bytes", ": OMM CSV, 3 sets read, 2 added"},
       {"ISS (ZARYA)", "NEW SAT, \"B\""}},
  };
}

TEST(ImportGate, EachDamagedOrHostileFileGivesItsOutcome) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir in;
    const std::string input = in.File("sets");
    WriteFile(input, c.text);
    RunOptions options;
    options.guard_seconds = 60;  // a file that would hang the reader ends the run
    const RunResult result = RunImport({dir.path(), input}, options);
    if (c.is_xml && ToolIsWindows()) {
      EXPECT_EQ(result.exit_code, 4) << result.errors;
      EXPECT_NE(
          result.errors.find(c.code == 4 ? ": no known format"
                                         : ": OMM XML, a format this build does not "
                                           "read"),
          std::string::npos)
          << result.errors;
      EXPECT_FALSE(FileExists(dir.File("SATEL.DAT")));
      continue;
    }
    EXPECT_EQ(result.exit_code, c.code) << result.errors;
    for (const std::string& line : c.lines) {
      EXPECT_NE(result.errors.find(input + line), std::string::npos)
          << line << "\n"
          << Tail(result.errors);
    }
    EXPECT_LT(result.errors.size(), 2000u) << "a long token shown back";
    const std::string database = ReadFile(dir.File("SATEL.DAT"));
    EXPECT_EQ(database.size(), c.names.size() * kRecordSize);
    if (database.size() != c.names.size() * kRecordSize) continue;
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(StoredNameAt(database, k), c.names[k]) << k;
    }
  }
}

TEST(ImportGate, ReadsABlankInTheEccentricityAsAZeroDigit) {
  // " 006703" is .0006703, as orbit libraries read it: the same record as
  // "0006703" gives, and not that of "0067030" (.006703).
  const auto imported = [](const std::string& eccentricity) {
    TempDir dir;
    TempDir in;
    WriteFile(in.File("iss.tle"),
              "ISS\n" + kIssLine1 + "\n" + Put(kIssLine2, 27, eccentricity) + "\n");
    const RunResult result = RunImport({dir.path(), in.File("iss.tle")});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    return ReadFile(dir.File("SATEL.DAT"));
  };
  const std::string blank = imported(" 006703");
  ASSERT_EQ(blank.size(), kRecordSize);
  EXPECT_EQ(blank, imported("0006703"));
  EXPECT_NE(blank, imported("0067030"));
}

}  // namespace
}  // namespace orbcull::e2e
