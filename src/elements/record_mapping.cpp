#include "elements/record_mapping.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "calendar/epoch.h"
#include "satdb/upcase.h"
#include "sheets/element_sheet.h"

namespace orbcull::elements {

namespace {

namespace field = satdb::field;

// Code page 437 from 0x80 up, as Unicode code points.
constexpr char32_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// A control character (C0, DEL, C1) is no text: white space becomes a
// blank, every other one '?', so that no name can reach a terminal as a
// command (an escape sequence that retitles it) or break a listing's line.
char32_t TextOf(char32_t code_point) {
  if (code_point >= 0x09 && code_point <= 0x0D) return U' ';
  if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) return U'?';
  return code_point;
}

// ASCII maps to itself; the rest is found by its place in the table. U+00E9 stands at index 2 and
// gives 0x82. U+FFFD is not in the table, which is how a malformed byte ends up as '?'.
uint8_t Cp437Of(char32_t code_point) {
  if (code_point < 0x80) return static_cast<uint8_t>(code_point);
  for (size_t i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<uint8_t>(0x80 + i);
  }
  return '?';
}

// The next character of UTF-8 text from `at`, moving `at` past it; a byte
// that starts no well-formed sequence counts as one character of its own
// and gives U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  // Reads through uint8_t because char may be signed, which would make bytes from 0x80 up
  // negative. `at` must be below the text's size, as the lead byte is read unchecked.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  // Leads 0x80 to 0xC1 match no branch and keep length 0: they are continuation bytes, or could
  // only start a two-byte form of an ASCII character. For C3 A9 the value starts as 3 and becomes
  // (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  }
  // The length is checked before the loop, so a sequence cut off by the end of the text is never
  // read past it.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      // Moves past the lead byte only, so the byte that broke the sequence is read again as a
      // possible start: C3 followed by 'A' gives U+FFFD and then 'A'.
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Refuses values written in more bytes than they need, surrogates, and values above the Unicode
  // range. ED A0 80 decodes to 0xD800, and as `at` moves by one byte each time, it comes out as
  // three characters.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return value;
}

template <size_t N>
void CopyOut(const uint8_t* image, size_t offset, std::array<uint8_t, N>& out) {
  std::memcpy(out.data(), image + offset, N);
}

template <size_t N>
void CopyIn(satdb::SatelliteRecord& record, size_t offset,
            const std::array<uint8_t, N>& in) {
  std::memcpy(record.body.data() + (offset - satdb::kBodyOffset), in.data(), N);
}

}  // namespace

KeptFields KeptFieldsOfImage(const uint8_t* image) {
  KeptFields kept;
  kept.name_length = static_cast<uint8_t>(satdb::RecordName(image, kept.name.data()));
  CopyOut(image, field::kReserved76, kept.reserved_76);
  CopyOut(image, field::kFrequency, kept.frequency);
  CopyOut(image, field::kReserved112, kept.reserved_112);
  CopyOut(image, field::kEstimatedStep, kept.estimated_step);
  CopyOut(image, field::kReserved122, kept.reserved_122);
  CopyOut(image, field::kReserved130, kept.reserved_130);
  return kept;
}

std::string StoredName(std::string_view utf8) {
  // Control characters first: a line feed or tab at either end then
  // trims as the blank it becomes. Only the characters the name keeps are
  // decoded, however long the source's name.
  std::string name;
  bool started = false;
  for (size_t at = 0; at < utf8.size() && name.size() < satdb::kNameSize;) {
    const char32_t character = TextOf(NextCodePoint(utf8, at));
    started = started || character != U' ';
    if (started)
      name.push_back(static_cast<char>(satdb::UpcaseCp437(Cp437Of(character))));
  }
  // A cut may leave a blank at the end, which no record keeps.
  while (!name.empty() && static_cast<uint8_t>(name.back()) <= 32) name.pop_back();
  return name;
}

std::string SourceName(const ElementSet& set) {
  std::string name = set.has_name ? StoredName(set.name) : std::string();
  if (name.empty()) name = StoredName(set.catalog_field);
  if (name.empty()) name = sheets::CatalogText(set.catalog_number);
  return name;
}

satdb::SatelliteRecord MapToRecord(const ElementSet& set, const KeptFields* kept) {
  satdb::SatelliteRecord record;
  record.name = kept != nullptr ? std::string(kept->name.data(), kept->name_length)
                                : SourceName(set);
  const auto year = static_cast<uint16_t>(set.epoch_year);
  satdb::StoreField<uint16_t>(record, field::kEpochYear, year);
  satdb::StoreField<double>(record, field::kEpochDay, set.epoch_day);
  const calendar::DecodedEpoch epoch = calendar::DecodeEpoch(year, set.epoch_day);
  // The last half second of a day rounds up to hour 24; the stamp names
  // the last second of that day instead, so that the sheet written from
  // the record carries the record's own date.
  const bool day_end = epoch.hour == 24;
  satdb::StoreField<int16_t>(record, field::kStampMonth, int16_t{epoch.month});
  satdb::StoreField<int16_t>(record, field::kStampHour,
                             day_end ? int16_t{23} : int16_t{epoch.hour});
  satdb::StoreField<int16_t>(record, field::kStampMinute,
                             day_end ? int16_t{59} : int16_t{epoch.minute});
  satdb::StoreField<int16_t>(record, field::kStampSecond,
                             day_end ? int16_t{59} : int16_t{epoch.second});
  satdb::StoreField<double>(record, field::kInclination, set.inclination);
  satdb::StoreField<double>(record, field::kAscendingNode, set.ascending_node);
  satdb::StoreField<double>(record, field::kEccentricity, set.eccentricity);
  satdb::StoreField<double>(record, field::kArgOfPerigee, set.arg_of_perigee);
  satdb::StoreField<double>(record, field::kMeanAnomaly, set.mean_anomaly);
  satdb::StoreField<double>(record, field::kMeanMotion, set.mean_motion);
  satdb::StoreField<double>(record, field::kDerivedMotion, set.mean_motion_dot);
  satdb::StoreField<int32_t>(record, field::kRevolution, set.revolution_number);
  satdb::StoreField<int32_t>(record, field::kCatalogNumber,
                             static_cast<int32_t>(set.catalog_number));
  if (kept != nullptr) {
    CopyIn(record, field::kReserved76, kept->reserved_76);
    CopyIn(record, field::kFrequency, kept->frequency);
    CopyIn(record, field::kReserved112, kept->reserved_112);
    CopyIn(record, field::kEstimatedStep, kept->estimated_step);
    CopyIn(record, field::kReserved122, kept->reserved_122);
    CopyIn(record, field::kReserved130, kept->reserved_130);
  }
  return record;
}

}  // namespace orbcull::elements
