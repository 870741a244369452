/*
 * Turns the text gathered for one OMM set into a checked ElementSet, or into a reason why it
 * cannot be taken. A caller clears an OmmFields, looks up each key name and stores its value, then
 * delivers; no value is parsed before that. FinishOmmSet runs the Read helpers, which stop at the
 * first fault, and leaves the ranges of the orbital elements to CheckElements. One OmmFields can
 * serve set after set, provided it is cleared between them.
 */
#include "elements/omm_fields.h"

#include "elements/input.h"
#include "elements/values.h"

namespace orbcull::elements {

namespace {

// Indexed by OmmKey, so the names must stand in the order of the enumerators: a swap here would
// file values under the wrong key without a compile error.
constexpr std::array<std::string_view, kOmmKeyCount> kKeyNames = {
    "NORAD_CAT_ID", "EPOCH",           "MEAN_MOTION",       "ECCENTRICITY",
    "INCLINATION",  "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER", "MEAN_ANOMALY",
    "OBJECT_NAME",  "MEAN_MOTION_DOT", "REV_AT_EPOCH"};

constexpr FieldNames kOmmNames = {
    .inclination = "INCLINATION",
    .ascending_node = "RA_OF_ASC_NODE",
    .eccentricity = "ECCENTRICITY",
    .arg_of_perigee = "ARG_OF_PERICENTER",
    .mean_anomaly = "MEAN_ANOMALY",
    .mean_motion = "MEAN_MOTION",
    .mean_motion_dot = "MEAN_MOTION_DOT",
    .revolution_number = "REV_AT_EPOCH",
};

size_t Index(OmmKey key) {
  return static_cast<size_t>(key);
}

std::string Reason(OmmKey key, std::string_view what) {
  return std::string(OmmKeyName(key)) + std::string(what);
}

// The value of a key, trimmed; empty counts as absent.
std::optional<std::string_view> Value(const OmmFields& fields, OmmKey key) {
  // Held by reference because the view returned points into this string; it stays valid until the
  // field is set or cleared again.
  const std::optional<std::string>& value = fields.values[Index(key)];
  if (!value) return std::nullopt;
  const std::string_view trimmed = Trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool ReadCatalogNumber(const OmmFields& fields, ElementSet& set, std::string& reason) {
  const std::optional<std::string_view> catalog = Value(fields, OmmKey::kNoradCatId);
  if (!catalog) {
    reason = Reason(OmmKey::kNoradCatId, " is missing");
    return false;
  }
  const std::optional<int64_t> number = ParseWhole(*catalog);
  if (!number) {
    reason = Reason(OmmKey::kNoradCatId, " is not a number");
    return false;
  }
  // Checked while still 64 bits wide: a number beyond uint32_t would otherwise wrap in the cast
  // below, 4294967301 becoming 5.
  if (!IsCatalogNumber(*number)) {
    reason = NotCatalogNumberReason(OmmKeyName(OmmKey::kNoradCatId));
    return false;
  }
  set.catalog_number = static_cast<uint32_t>(*number);
  // The text is kept beside the number because parsing loses leading zeros: 00005 gives 5.
  set.catalog_field = std::string(*catalog);
  return true;
}

bool ReadEpoch(const OmmFields& fields, ElementSet& set, std::string& reason) {
  const std::optional<std::string_view> epoch = Value(fields, OmmKey::kEpoch);
  if (!epoch) {
    reason = Reason(OmmKey::kEpoch, " is missing");
    return false;
  }
  switch (ParseIsoEpoch(*epoch, set.epoch_year, set.epoch_day)) {
    case EpochError::kNone:
      return true;
    case EpochError::kNotADate:
      reason = Reason(OmmKey::kEpoch, " is not an ISO 8601 date and time");
      return false;
    case EpochError::kNoSuchTime:
      reason = Reason(OmmKey::kEpoch, " names no real date and time");
      return false;
    case EpochError::kTooEarly:
      reason = Reason(OmmKey::kEpoch, " is before 1957");
      return false;
  }
  return false;
}

bool ReadElements(const OmmFields& fields, ElementSet& set, std::string& reason) {
  // Pairs each needed key with the member it fills; the order of the rows decides which fault is
  // named when a set has several.
  const std::pair<OmmKey, double*> reals[] = {
      {OmmKey::kMeanMotion, &set.mean_motion},
      {OmmKey::kEccentricity, &set.eccentricity},
      {OmmKey::kInclination, &set.inclination},
      {OmmKey::kRaOfAscNode, &set.ascending_node},
      {OmmKey::kArgOfPericenter, &set.arg_of_perigee},
      {OmmKey::kMeanAnomaly, &set.mean_anomaly},
  };
  for (const auto& [key, target] : reals) {
    const std::optional<std::string_view> text = Value(fields, key);
    if (!text) {
      reason = Reason(key, " is missing");
      return false;
    }
    // inf and nan pass here as numbers; it is CheckElements that turns them away.
    const std::optional<double> value = ParseReal(*text);
    if (!value) {
      reason = Reason(key, " is not a number");
      return false;
    }
    *target = *value;
  }
  return true;
}

bool ReadOptionalKeys(const OmmFields& fields, ElementSet& set, std::string& reason) {
  if (const std::optional<std::string_view> name = Value(fields, OmmKey::kObjectName)) {
    set.name = std::string(*name);
    set.has_name = true;
  }
  if (const std::optional<std::string_view> text =
          Value(fields, OmmKey::kMeanMotionDot)) {
    const std::optional<double> value = ParseReal(*text);
    if (!value) {
      reason = Reason(OmmKey::kMeanMotionDot, " is not a number");
      return false;
    }
    set.mean_motion_dot = *value;
  }
  if (const std::optional<std::string_view> text = Value(fields, OmmKey::kRevAtEpoch)) {
    const std::optional<int64_t> value = ParseWhole(*text);
    if (!value) {
      reason = Reason(OmmKey::kRevAtEpoch, " is not a whole number");
      return false;
    }
    // 2,147,483,647 is the largest int32_t; testing the 64-bit value first keeps the cast below
    // from changing it.
    if (*value < 0 || *value > INT32_MAX) {
      reason = Reason(OmmKey::kRevAtEpoch, " is not 0 to 2,147,483,647");
      return false;
    }
    set.revolution_number = static_cast<int32_t>(*value);
  }
  return true;
}

}  // namespace

std::optional<OmmKey> FindOmmKey(std::string_view name) {
  for (size_t i = 0; i < kOmmKeyCount; ++i) {
    if (kKeyNames[i] == name) return static_cast<OmmKey>(i);
  }
  return std::nullopt;
}

std::string_view OmmKeyName(OmmKey key) {
  return kKeyNames[Index(key)];
}

void ClearOmmFields(OmmFields& fields, uint64_t line) {
  fields.line = line;
  for (std::optional<std::string>& value : fields.values) value.reset();
  fields.given_twice.reset();
}

void SetOmmField(OmmFields& fields, OmmKey key, std::string_view value) {
  std::optional<std::string>& slot = fields.values[Index(key)];
  // Has to come before the emplace, which fills the slot. What counts is that the key was set
  // before, not its text, so a blank first value followed by a real one is a repeat too.
  if (slot && !fields.given_twice) fields.given_twice = key;
  slot.emplace(value);
}

bool FinishOmmSet(const OmmFields& fields, ElementSet& set, std::string& reason) {
  if (fields.given_twice) {
    reason = Reason(*fields.given_twice, " is given twice");
    return false;
  }
  // Starts from defaults so that an optional key left out does not keep the value of an earlier
  // set. After a failure further down, `set` may be partly filled.
  set = ElementSet{};
  set.line = fields.line;
  // The needed keys, in the order their reasons are given, then the keys
  // taken where present.
  if (!ReadCatalogNumber(fields, set, reason) || !ReadEpoch(fields, set, reason) ||
      !ReadElements(fields, set, reason) || !ReadOptionalKeys(fields, set, reason)) {
    return false;
  }
  // An empty reason means the set passed; the assignment also wipes whatever text the caller's
  // string held.
  reason = CheckElements(set, kOmmNames);
  return reason.empty();
}

void DeliverOmmSet(const OmmFields& fields, const SetSink& sink) {
  ElementSet set;
  std::string reason;
  if (FinishOmmSet(fields, set, reason)) {
    sink.on_set(set);
  } else {
    sink.on_rejected(fields.line, reason);
  }
}

}  // namespace orbcull::elements
