// The OMM keys a set is made of, gathered as text from any OMM format and
// then read and checked in one place, so that every format takes and
// refuses the same sets with the same reasons.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/element_set.h"

namespace orbcull::elements {

enum class OmmKey {
  kNoradCatId,
  kEpoch,
  kMeanMotion,
  kEccentricity,
  kInclination,
  kRaOfAscNode,
  kArgOfPericenter,
  kMeanAnomaly,
  kObjectName,
  kMeanMotionDot,
  kRevAtEpoch,
};
inline constexpr size_t kOmmKeyCount = 11;

// The key a name stands for; none for the keys a set does not use.
std::optional<OmmKey> FindOmmKey(std::string_view name);
std::string_view OmmKeyName(OmmKey key);

struct OmmFields {
  uint64_t line = 0;  // the set's first line
  std::array<std::optional<std::string>, kOmmKeyCount> values;
  std::optional<OmmKey> given_twice;  // the first key given twice
};

void ClearOmmFields(OmmFields& fields, uint64_t line);
void SetOmmField(OmmFields& fields, OmmKey key, std::string_view value);

// Reads and checks the gathered fields. True with `set` filled, or false
// with the reason the set cannot be taken.
bool FinishOmmSet(const OmmFields& fields, ElementSet& set, std::string& reason);

// Delivers the gathered set to the sink, or its rejection.
void DeliverOmmSet(const OmmFields& fields, const SetSink& sink);

}  // namespace orbcull::elements
