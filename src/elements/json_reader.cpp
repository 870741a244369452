// OMM in JSON: an array of objects, or one object, each object one set
// whose members are the OMM keys; numbers may be written as numbers or as
// strings. The parser's SAX interface hands over one value at a time, so
// that only the open set is held, however long the array.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

// The input as the parser reads it, counting line ends for the sets'
// line numbers. The parser keeps a string or number whole before it hands
// it over, so the source ends the text where one grows past
// kMaxTokenLength: the parser then reports the text cut there.
struct JsonSource {
  Input* input = nullptr;
  uint64_t line_ends = 0;
  size_t token_length = 0;  // bytes of the string or number being read
  bool in_string = false;
  bool escaped = false;  // the byte before was a backslash of the string
  bool token_too_long = false;
};

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
         c == 'E';
}

// Follows the lexical state past one byte the parser took.
void Advance(JsonSource& source, char c) {
  if (c == '\n') ++source.line_ends;
  if (source.in_string) {
    if (source.escaped) {
      source.escaped = false;
    } else if (c == '\\') {
      source.escaped = true;
    } else if (c == '"') {
      source.in_string = false;
      source.token_length = 0;
      return;
    }
    ++source.token_length;
  } else if (c == '"') {
    source.in_string = true;
    source.token_length = 0;
  } else if (IsNumberByte(c)) {
    ++source.token_length;
  } else {
    source.token_length = 0;
  }
  if (source.token_length > kMaxTokenLength) source.token_too_long = true;
}

class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  SourceIterator() = default;  // the end
  explicit SourceIterator(JsonSource* source) : source_(source) {}

  reference operator*() const { return source_->input->buffer[source_->input->start]; }
  SourceIterator& operator++() {
    Advance(*source_, **this);
    ++source_->input->start;
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const SourceIterator& other) const { return AtEnd() == other.AtEnd(); }

 private:
  bool AtEnd() const {
    return source_ == nullptr || source_->token_too_long || !HasByte(*source_->input);
  }
  JsonSource* source_ = nullptr;
};

// The SAX handler: the parser calls it for each value; a set is the
// object at the top, or each object in the array at the top.
class SetCollector {
 public:
  using Json = nlohmann::json;

  SetCollector(JsonSource& source, const SetSink& sink) : source_(source), sink_(sink) {}

  bool null() {
    if (AtSetLevel()) key_.reset();  // as if absent
    return true;
  }
  bool boolean(bool value) { return Scalar(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) {
    return Scalar(std::to_string(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Scalar(std::to_string(value));
  }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    return Scalar(text);
  }
  bool string(Json::string_t& value) { return Scalar(value); }
  bool binary(Json::binary_t&) { return Scalar("binary"); }

  bool start_object(std::size_t) {
    if (TooDeep()) return false;
    if (set_depth_ == 0 && (depth_ == 0 || (depth_ == 1 && top_is_array_))) {
      set_depth_ = depth_ + 1;
      ClearOmmFields(fields_, Line());
      key_.reset();
    } else {
      Container();
    }
    ++depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    if (AtSetLevel()) key_ = FindOmmKey(name);
    return true;
  }
  bool end_object() {
    if (set_depth_ != 0 && depth_ == set_depth_) {
      DeliverOmmSet(fields_, sink_);
      set_depth_ = 0;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (TooDeep()) return false;
    if (depth_ == 0) {
      top_is_array_ = true;
    } else {
      Container();
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) {
    if (source_.input->failed) return false;  // the input failed, not its text
    if (source_.token_too_long) {
      sink_.on_rejected(Line(),
                        "JSON holds a string or number longer than 65,536 bytes; the "
                        "rest of the file is not read");
      return false;
    }
    // What the parser says, without its own prefix and position.
    std::string what = error.what();
    const size_t colon = what.find(": ");
    if (colon != std::string::npos) what.erase(0, colon + 2);
    sink_.on_rejected(
        Line(), "JSON is malformed (" + what + "); the rest of the file is not read");
    return false;
  }

 private:
  uint64_t Line() const { return source_.line_ends + 1; }
  bool AtSetLevel() const { return set_depth_ != 0 && depth_ == set_depth_; }
  bool IsArrayElement() const { return set_depth_ == 0 && top_is_array_ && depth_ == 1; }

  bool TooDeep() {
    if (static_cast<size_t>(depth_) < kMaxNesting) return false;
    sink_.on_rejected(Line(),
                      "JSON nests deeper than 1,000 levels; the rest of the file is "
                      "not read");
    return true;
  }

  bool Scalar(std::string_view text) {
    if (AtSetLevel() && key_) {
      SetOmmField(fields_, *key_, text);
      key_.reset();
    } else if (IsArrayElement()) {
      sink_.on_rejected(Line(), "an element of the array is not an object");
    }
    return true;
  }
  // An object or array opened as a value.
  void Container() {
    if (AtSetLevel() && key_) {
      if (*key_ != OmmKey::kObjectName)
        SetOmmField(fields_, *key_, "(an object or array)");
      key_.reset();
    } else if (IsArrayElement()) {
      sink_.on_rejected(Line(), "an element of the array is not an object");
    }
  }

  JsonSource& source_;
  const SetSink& sink_;
  OmmFields fields_;
  std::optional<OmmKey> key_;  // the key whose value comes next, if one is used
  int depth_ = 0;              // objects and arrays open
  int set_depth_ = 0;          // the depth inside the set's object; 0 outside
  bool top_is_array_ = false;
};

}  // namespace

ReadOutcome ReadJsonSets(Input& input, const SetSink& sink) {
  JsonSource source{&input};
  SetCollector collector(source, sink);
  nlohmann::json::sax_parse(SourceIterator(&source), SourceIterator(), &collector);
  // A read that failed ends the text early: what the parser said of that
  // end was not reported (see parse_error).
  return input.failed ? ReadOutcome::kReadFailed : ReadOutcome::kRead;
}

}  // namespace orbcull::elements
