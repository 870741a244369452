// An element set as a database record: the fields the set gives, the
// stamp of its epoch, and what the database already holds for its
// catalog number (name, frequency, estimated step and the stretches
// without a field), so that what the user set by hand survives an import.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "elements/element_set.h"
#include "satdb/record.h"

namespace orbcull::elements {

// The bytes a new element set takes over from the newest record of its
// catalog number: frequency, estimated step and the reserved stretches,
// with the record's name as ReadRecord gives it.
struct KeptFields {
  std::array<char, satdb::kNameSize> name{};
  uint8_t name_length = 0;
  std::array<uint8_t, 8> reserved_76{};
  std::array<uint8_t, 8> frequency{};
  std::array<uint8_t, 8> reserved_112{};
  std::array<uint8_t, 2> estimated_step{};
  std::array<uint8_t, 4> reserved_122{};
  std::array<uint8_t, 8> reserved_130{};
};

// What a record of the database, from its 138-byte file image, hands on
// to the sets that follow it. Small and of fixed size: the import keeps
// one per catalog number.
KeptFields KeptFieldsOfImage(const uint8_t* image);

// A source's name as the database holds names: its control characters
// made blanks (white space) or '?', trimmed of blanks, UTF-8
// turned into code page 437 (a character the code page lacks, or a byte
// that is no UTF-8, becomes '?'), upper-cased as records are, cut to 17
// characters and trimmed again at its end.
std::string StoredName(std::string_view utf8);

// The name a set brings for a catalog number the database does not hold:
// its own name; a two-line set without a name line, or a set whose name
// is empty, is named by its catalog field as written, else by its number.
std::string SourceName(const ElementSet& set);

// The record of an element set. `kept` is the newest record of its catalog
// number in the database, or null for a catalog number it does not hold.
satdb::SatelliteRecord MapToRecord(const ElementSet& set, const KeptFields* kept);

}  // namespace orbcull::elements
