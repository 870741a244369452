// OMM in JSON: an array of objects, or one object, each object one set
// whose members are the OMM keys; numbers may be written as numbers or as
// strings. The parser's SAX interface hands over one value at a time, so
// that only the open set is held, however long the array.
#include <array>
#include <cstddef>
#include <cstring>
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
// it over, so the source bounds both at kMaxTokenLength. A longer string
// is cut: the parser is given a closing quote there, at a place where the
// string is still well-formed, the rest of it is skipped, and `cut` tells
// the handler that the string it is given is not whole. A longer number
// cannot be cut so that it stays one: the text ends there, and the parser
// reports it cut.
struct JsonSource {
  Input* input = nullptr;
  uint64_t line_ends = 0;
  size_t token_length = 0;  // bytes of the string or number being read
  bool in_string = false;
  int escape_left = 0;     // bytes of the string's escape to come; -1: its letter
  uint32_t code_unit = 0;  // the value of a u escape's hex digits so far
  bool after_high_surrogate = false;  // the first half of a pair just ended
  bool closing_quote = false;         // the parser is given a quote of the cut
  bool cut = false;                   // a string was cut since the handler last looked
  bool number_too_long = false;
};

// The bytes a number is written with.
constexpr std::array<bool, 256> kNumberBytes = [] {
  std::array<bool, 256> bytes{};
  for (const char c : std::string_view("0123456789+-.eE")) {
    bytes[static_cast<unsigned char>(c)] = true;
  }
  return bytes;
}();

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // the parser refuses it
}

// A quote, a backslash or a byte of an escape, inside a string.
void AdvanceInStringSlowly(JsonSource& source, char c) {
  if (source.escape_left < 0) {  // the letter after a backslash
    source.escape_left = c == 'u' ? 4 : 0;
    source.code_unit = 0;
  } else if (source.escape_left > 0) {  // the hex digits of a u escape
    source.code_unit = source.code_unit * 16 + static_cast<uint32_t>(HexDigit(c));
    if (--source.escape_left == 0)
      source.after_high_surrogate =
          source.code_unit >= 0xD800 && source.code_unit <= 0xDBFF;
  } else if (c == '\\') {
    source.escape_left = -1;
    source.after_high_surrogate = false;
  } else {  // the closing quote
    source.in_string = false;
    source.token_length = 0;
  }
}

// Follows the lexical state past one byte the parser took; every byte of
// the input comes here, so the common bytes take few tests. (A byte other
// than a backslash after the first half of a surrogate pair is refused by
// the parser, so that half is forgotten only at the next escape.)
inline void Advance(JsonSource& source, char c) {
  if (c == '\n') ++source.line_ends;
  if (source.in_string) {
    ++source.token_length;
    if (c == '"' || c == '\\' || source.escape_left != 0)
      AdvanceInStringSlowly(source, c);
  } else if (kNumberBytes[static_cast<unsigned char>(c)]) {
    if (++source.token_length > kMaxTokenLength) source.number_too_long = true;
  } else {
    source.token_length = 0;
    source.in_string = c == '"';
  }
}

// Whether the string may be cut before `next` and stay well-formed: not
// inside an escape, nor between the halves of a surrogate pair, nor inside
// a character of UTF-8; and not where it ends.
bool MayCutBefore(const JsonSource& source, char next) {
  return source.escape_left == 0 && !source.after_high_surrogate && next != '"' &&
         (static_cast<unsigned char>(next) & 0xC0) != 0x80;
}

// Skips what is left of a cut string, its closing quote included; fast, as
// a hostile string may be many megabytes long.
void SkipRestOfString(JsonSource& source) {
  Input& input = *source.input;
  bool escaped = false;  // the byte at `stop` is escaped
  while (HasByte(input)) {
    const char* begin = input.buffer.data() + input.start;
    const char* end = input.buffer.data() + input.buffer.size();
    const auto* quote = static_cast<const char*>(
        std::memchr(begin, '"', static_cast<size_t>(end - begin)));
    const char* stop = quote != nullptr ? quote : end;
    for (const char* line_end = begin;
         (line_end = static_cast<const char*>(std::memchr(
              line_end, '\n', static_cast<size_t>(stop - line_end)))) != nullptr;
         ++line_end) {
      ++source.line_ends;
    }
    // A run of backslashes just before `stop` escapes it when it is odd,
    // counting from the last byte before the run, or from `escaped`.
    const char* run = stop;
    while (run > begin && run[-1] == '\\') --run;
    const bool odd = (stop - run) % 2 == 1;
    escaped = run == begin ? escaped != odd : odd;
    input.start = static_cast<size_t>(stop - input.buffer.data());
    if (quote == nullptr) continue;
    ++input.start;
    if (!escaped) break;
    escaped = false;
  }
  source.in_string = false;
  source.escape_left = 0;
  source.after_high_surrogate = false;
  source.token_length = 0;
}

// At most `length` bytes of a text the file gave, with every byte that is
// not printable ASCII shown as `?`, so that no control byte of the file
// reaches the terminal through a message.
std::string Excerpt(std::string_view text, size_t length = 32) {
  std::string shown;
  for (const char c : text.substr(0, length)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (text.size() > length) shown += "...";
  return shown;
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

  reference operator*() const {
    static constexpr char kQuote = '"';
    if (source_->closing_quote) return kQuote;
    return source_->input->buffer[source_->input->start];
  }
  SourceIterator& operator++() {
    if (source_->closing_quote) {
      source_->closing_quote = false;
      SkipRestOfString(*source_);
      return *this;
    }
    ++source_->input->start;
    Advance(*source_, source_->input->buffer[source_->input->start - 1]);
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
    if (source_ == nullptr) return true;
    JsonSource& source = *source_;
    if (source.closing_quote) return false;
    if (source.number_too_long || !HasByte(*source.input)) return true;
    if (source.in_string && source.token_length >= kMaxTokenLength &&
        MayCutBefore(source, source.input->buffer[source.input->start])) {
      source.closing_quote = true;
      source.cut = true;
    }
    return false;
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
  bool string(Json::string_t& value) {
    TakeCut(key_);
    return Scalar(value);
  }
  bool binary(Json::binary_t&) { return Scalar("binary"); }

  bool start_object(std::size_t) {
    if (TooDeep()) return false;
    if (set_depth_ == 0 && (depth_ == 0 || (depth_ == 1 && top_is_array_))) {
      set_depth_ = depth_ + 1;
      ClearOmmFields(fields_, CurrentLine());
      key_.reset();
      too_long_.clear();
    } else {
      Container();
    }
    ++depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    TakeCut(std::nullopt);
    if (AtSetLevel()) key_ = FindOmmKey(name);
    return true;
  }
  bool end_object() {
    if (set_depth_ != 0 && depth_ == set_depth_) {
      if (!too_long_.empty()) {
        sink_.on_rejected(fields_.line, too_long_);
      } else {
        DeliverOmmSet(fields_, sink_);
      }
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

  bool parse_error(std::size_t, const std::string& last_read,
                   const nlohmann::detail::exception& error) {
    if (source_.input->failed) return false;  // the input failed, not its text
    if (source_.number_too_long) {
      sink_.on_rejected(CurrentLine(),
                        "JSON holds a number longer than 65,536 bytes; the rest of the "
                        "file is not read");
      return false;
    }
    // What the parser says, without its own prefix and position, and with
    // the text it last read (the file's own bytes, up to a whole token)
    // cut short.
    std::string what = error.what();
    if (const size_t id_end = what.find("] ");
        what.starts_with('[') && id_end != std::string::npos)
      what.erase(0, id_end + 2);
    if (const size_t colon = what.find(": ");
        what.starts_with("parse error") && colon != std::string::npos)
      what.erase(0, colon + 2);
    if (const size_t at = what.find("'" + last_read + "'"); at != std::string::npos)
      what.replace(at + 1, last_read.size(), Excerpt(last_read));
    sink_.on_rejected(CurrentLine(), "JSON is malformed (" + Excerpt(what, what.size()) +
                                         "); the rest of the file is not read");
    return false;
  }

 private:
  uint64_t CurrentLine() const { return source_.line_ends + 1; }
  bool AtSetLevel() const { return set_depth_ != 0 && depth_ == set_depth_; }
  bool IsArrayElement() const { return set_depth_ == 0 && top_is_array_ && depth_ == 1; }

  bool TooDeep() {
    if (static_cast<size_t>(depth_) < kMaxNesting) return false;
    sink_.on_rejected(CurrentLine(),
                      "JSON nests deeper than 1,000 levels; the rest of the file is "
                      "not read");
    return true;
  }

  // A string cut at kMaxTokenLength rejects the set it is in, named by the
  // key it is the value of where that is a key a set uses.
  void TakeCut(std::optional<OmmKey> of_key) {
    if (!source_.cut) return;
    source_.cut = false;
    if (set_depth_ == 0 || !too_long_.empty()) return;
    too_long_ = std::string(of_key && AtSetLevel() ? OmmKeyName(*of_key) : "a string") +
                " is longer than 65,536 bytes";
  }

  bool Scalar(std::string_view text) {
    if (AtSetLevel() && key_) {
      SetOmmField(fields_, *key_, text);
      key_.reset();
    } else if (IsArrayElement()) {
      sink_.on_rejected(CurrentLine(), "an element of the array is not an object");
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
      sink_.on_rejected(CurrentLine(), "an element of the array is not an object");
    }
  }

  JsonSource& source_;
  const SetSink& sink_;
  OmmFields fields_;
  std::optional<OmmKey> key_;  // the key whose value comes next, if one is used
  std::string too_long_;       // why the open set is rejected, for a string cut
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
