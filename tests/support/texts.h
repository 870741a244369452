// The console texts the tests expect, byte for byte: the tests' own copies,
// written apart from the tool's, so that a changed message shows as a
// failure instead of changing both sides at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbcull::test {

// The banner as written to a file: title, blank line, rule.
inline const std::string kBanner =
    "KVX Satellite Database Scanner/Verifier v1.00\r\n\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";
// The rule under the title, on its own.
inline const std::string kBannerRule = std::string(77, '~') + "\r\n";
// What clears the screen before the banner on a character device.
inline const std::string kClearSequence = "\r\n\f\x1B[2J\x1B[H\r";

// The pause prompt, and what wipes it once the key came.
inline const std::string kPrompt = " --- MORE --- ";
std::string Erasure();

// The usage text, 17 lines.
inline const std::string kUsage =
    "Syntax:  ORBCULL path months\r\n"
    "\r\n"
    "  where  path    is the path to the directory containing your satellite\r\n"
    "                 database,\r\n"
    "    and  months  is the number of months during which records are valid.\r\n"
    "                 and has a minimum value of 3 months.\r\n"
    "\r\n"
    "This program scans through your Satellite Kepler database, and produces a new\r\n"
    "database containing only records which were last updated during the number of\r\n"
    "months specified, with just two exceptions...\r\n"
    "\r\n"
    "a. If an entry is found for a satellite called \"SUN\", it will be retained.\r\n"
    "\r\n"
    "b. If an entry is found for a satellite called \"MOON\", it will be retained.\r\n"
    "\r\n"
    "This program will keep as many backup copies of the database as you permit it\r\n"
    "up to a limit of 101 such backups.\r\n";

// --- The main job ------------------------------------------------------------

// Stage 1's heading; the progress marks follow it.
inline const std::string kStage1Heading =
    "Stage 1: Locating valid satellites and ignoring dupliactes.\r\n\r\n";
// Stage 2's heading down to the rule over the listing's first row.
inline const std::string kStage2Heading =
    "\r\n\r\nStage 2: Extracting the valid satellites...\r\n\r\n"
    "The following satellites have been retained...\r\n\r\n"
    "Catalog Date        Time      Name\r\n"
    "~~~~~~~ ~~~~~~~~~~~ ~~~~~~~~~ ~~~~~~~~~~~~~~~~~\r\n";
// The rule over and under the listing's rows.
inline const std::string kListingRule =
    "~~~~~~~ ~~~~~~~~~~~ ~~~~~~~~~ ~~~~~~~~~~~~~~~~~\r\n";
// The rule that closes the listing, and the blank line after it.
inline const std::string kClosingRule = kListingRule + "\r\n";
// Everything after the listing's last row: the closing rule, the blank line
// and "N satellites were retained.".
std::string Summary(size_t retained);

// A listing row: the catalog number right-aligned in seven columns, then
// `shown`, the date and time as the listing shows them
// ("03 May 1993 02:41:17z"), then the name.
std::string ListingRow(int32_t catalog, const std::string& shown,
                       const std::string& name);
// A date as the listing and the sheets show it: "03 May 1993".
std::string ListingDate(int year, unsigned month, unsigned day);
// A time of day in seconds as the listing and the sheets show it:
// "02:41:17z"; 86400 seconds show as "24:00:00z".
std::string ListingTime(long seconds);

// --- The numbered errors ---------------------------------------------------
// `directory` is the database directory as the tool shows it, normalised to
// end in a backslash ("db\", "/data/sats\"); `argument` is the month count
// as typed.

std::string Error1(const std::string& directory);
std::string Error2(const std::string& directory);
std::string Error3(const std::string& argument);
std::string Error4(const std::string& argument);
std::string Error5(const std::string& directory);
std::string Error6(const std::string& directory);
inline const std::string kOutOfMemory = "ERROR 203: Out of memory.\r\n";

}  // namespace orbcull::test
