// OMM in XML: one or many `omm` elements, alone or inside an `ndm`; a
// set's keys are the elements of its `metadata`, `meanElements` and
// `tleParameters`. Read with expat, which streams: only the open set is
// held, however long the document. Element names may carry a namespace
// prefix.
#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/omm_fields.h"
#include "elements/readers.h"

namespace orbcull::elements {

namespace {

enum class ElementKind : uint8_t { kOther, kOmm, kSection, kField };

struct XmlState {
  XML_Parser parser = nullptr;
  const SetSink* sink = nullptr;
  uint64_t line_offset = 0;       // blank lines taken off before the document
  std::vector<ElementKind> open;  // the elements open, outermost first
  bool in_omm = false;
  OmmFields fields;
  std::optional<OmmKey> key;  // the key whose text is being gathered
  std::string text;
  bool text_too_long = false;      // the key's text ran past kMaxTokenLength
  std::optional<OmmKey> too_long;  // the set's first key whose text did
  bool too_deep = false;           // parsing stopped at an element nested too deep
  bool root_seen = false;
  bool not_omm = false;  // parsing stopped at a first element of another kind
};

std::string_view LocalName(const XML_Char* name) {
  std::string_view local = name;
  if (const size_t colon = local.find(':'); colon != std::string_view::npos) {
    local.remove_prefix(colon + 1);
  }
  return local;
}

uint64_t CurrentLine(const XmlState& state) {
  return static_cast<uint64_t>(XML_GetCurrentLineNumber(state.parser)) +
         state.line_offset;
}

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char**) {
  XmlState& state = *static_cast<XmlState*>(data);
  if (state.open.size() >= kMaxNesting) {
    state.too_deep = true;
    XML_StopParser(state.parser, XML_FALSE);
    return;
  }
  const std::string_view local = LocalName(name);
  if (!state.root_seen) {
    state.root_seen = true;
    if (local != "ndm" && local != "omm") {
      state.not_omm = true;
      XML_StopParser(state.parser, XML_FALSE);
      return;
    }
  }
  const ElementKind parent = state.open.empty() ? ElementKind::kOther : state.open.back();
  ElementKind kind = ElementKind::kOther;
  if (!state.in_omm) {
    if (local == "omm") {
      kind = ElementKind::kOmm;
      state.in_omm = true;
      ClearOmmFields(state.fields, CurrentLine(state));
      state.too_long.reset();
    }
  } else if (local == "metadata" || local == "meanElements" || local == "tleParameters") {
    kind = ElementKind::kSection;
  } else if (parent == ElementKind::kSection && !state.key) {
    if (const std::optional<OmmKey> key = FindOmmKey(local)) {
      kind = ElementKind::kField;
      state.key = key;
      state.text.clear();
      state.text_too_long = false;
    }
  }
  state.open.push_back(kind);
}

void XMLCALL EndElement(void* data, const XML_Char*) {
  XmlState& state = *static_cast<XmlState*>(data);
  if (state.too_deep || state.not_omm) return;  // handed over once stopped
  const ElementKind kind = state.open.back();
  state.open.pop_back();
  if (kind == ElementKind::kField) {
    SetOmmField(state.fields, *state.key, state.text);
    if (state.text_too_long && !state.too_long) state.too_long = state.key;
    state.key.reset();
  } else if (kind == ElementKind::kOmm) {
    if (state.too_long) {
      state.sink->on_rejected(
          state.fields.line,
          std::string(OmmKeyName(*state.too_long)) + " is longer than 65,536 bytes");
    } else {
      DeliverOmmSet(state.fields, *state.sink);
    }
    state.in_omm = false;
  }
}

void XMLCALL CharacterData(void* data, const XML_Char* text, int length) {
  XmlState& state = *static_cast<XmlState*>(data);
  if (!state.key || length <= 0) return;
  const size_t room = kMaxTokenLength - std::min(state.text.size(), kMaxTokenLength);
  if (static_cast<size_t>(length) > room) state.text_too_long = true;
  state.text.append(text, std::min(static_cast<size_t>(length), room));
}

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Blanks before the declaration, which the parser would refuse.
void SkipLeadingBlanks(Input& input, XmlState& state) {
  while (HasByte(input) && IsBlank(input.buffer[input.start])) {
    if (input.buffer[input.start] == '\n') ++state.line_offset;
    ++input.start;
  }
}

// The parser keeps a token it has not seen the end of (a tag with its
// attributes, a comment, a declaration) and scans it again from its start
// with every later piece of input, so a token of many pieces would cost
// time quadratic in its length. The pending token starts at the parser's
// current byte, and each piece ends where that token would pass
// kMaxTokenLength: a token still open there is refused, whatever the
// pieces the input came in.
struct TokenBound {
  int64_t given = 0;        // bytes handed to the parser
  int64_t token_start = 0;  // where its pending token begins
  bool too_long = false;
};

XML_Status ParsePiece(XmlState& state, Input& input, std::string_view pending,
                      TokenBound& bound) {
  const int64_t room =
      bound.token_start + static_cast<int64_t>(kMaxTokenLength) + 1 - bound.given;
  const size_t size =
      std::min(pending.size(), static_cast<size_t>(std::max<int64_t>(room, 1)));
  const XML_Status status =
      XML_Parse(state.parser, pending.data(), static_cast<int>(size), XML_FALSE);
  input.start += size;
  bound.given += static_cast<int64_t>(size);
  if (const int64_t at = XML_GetCurrentByteIndex(state.parser); at >= 0)
    bound.token_start = at;
  bound.too_long = status == XML_STATUS_OK && bound.given - bound.token_start >
                                                  static_cast<int64_t>(kMaxTokenLength);
  return status;
}

// Why the rest of the file is not read: a token too long, nesting too
// deep, or the parser's own reason.
void RejectTheRest(const XmlState& state, bool too_long, const SetSink& sink) {
  if (too_long) {
    sink.on_rejected(CurrentLine(state),
                     "XML holds a token longer than 65,536 bytes; the rest of the "
                     "file is not read");
    return;
  }
  sink.on_rejected(
      CurrentLine(state),
      state.too_deep ? std::string("XML nests deeper than 1,000 levels; the rest of the "
                                   "file is not read")
                     : std::string("XML is malformed (") +
                           XML_ErrorString(XML_GetErrorCode(state.parser)) +
                           "); the rest of the file is not read");
}

}  // namespace

bool ReadsXml() {
  return true;
}

ReadOutcome ReadXmlSets(Input& input, const SetSink& sink, bool& found_omm) {
  XmlState state;
  state.sink = &sink;
  found_omm = false;
  SkipLeadingBlanks(input, state);
  if (input.failed) return ReadOutcome::kReadFailed;

  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();  // as any allocation that fails
  state.parser = parser.get();
  XML_SetUserData(state.parser, &state);
  XML_SetElementHandler(state.parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(state.parser, CharacterData);

  TokenBound bound;
  while (true) {
    const std::string_view pending = Pending(input);
    XML_Status status = XML_STATUS_OK;
    if (!pending.empty()) {
      status = ParsePiece(state, input, pending, bound);
    } else if (!Fill(input)) {
      if (input.failed) {
        found_omm = state.root_seen && !state.not_omm;
        return ReadOutcome::kReadFailed;
      }
      status = XML_Parse(state.parser, nullptr, 0, XML_TRUE);
      if (status == XML_STATUS_OK) break;
    }
    // A document whose first element is no OMM or NDM, or that is not XML
    // up to its first element, is of no known format.
    if (state.not_omm || (status != XML_STATUS_OK && !state.root_seen))
      return ReadOutcome::kUnknownFormat;
    if (bound.too_long || status != XML_STATUS_OK) {
      RejectTheRest(state, bound.too_long, sink);
      break;
    }
  }
  found_omm = true;
  return ReadOutcome::kRead;
}

}  // namespace orbcull::elements
