// The build for Windows has no XML parser to link (no package provides
// one built for it), so it finds XML but reads none. Without a parser the
// first element is found by a plain scan past the declaration, comments,
// processing instructions and the document type (its literals and its
// internal subset skipped), so that a document of another kind (an HTML
// page a download gave in place of the sets) is of no known format here
// as well.
#include <string_view>

#include "elements/readers.h"

namespace orbcull::elements {

namespace {

// How much of its start a document may spend before its first element.
constexpr size_t kMaxProlog = 1 << 20;

enum class FirstElement { kNotYet, kOmm, kOther };

// The end of the markup declaration at the start of `text` ("<!DOCTYPE
// ... [ ... ]>", "<!ENTITY ...>"): past its closing `>`, or npos.
size_t DeclarationEnd(std::string_view text) {
  char quote = 0;
  int brackets = 0;
  for (size_t at = 2; at < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (text.substr(at).starts_with("<!--")) {
      const size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      at = end + 2;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

FirstElement FindFirstElement(std::string_view text, bool at_end) {
  const FirstElement more = at_end ? FirstElement::kOther : FirstElement::kNotYet;
  size_t at = 0;
  while (true) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::string_view rest = text.substr(at);
    if (rest.size() < 4 && !at_end) return FirstElement::kNotYet;
    if (rest.empty() || rest[0] != '<') return FirstElement::kOther;
    size_t end = std::string_view::npos;
    if (rest.starts_with("<?")) {
      end = rest.find("?>");
      if (end != std::string_view::npos) end += 2;
    } else if (rest.starts_with("<!--")) {
      end = rest.find("-->", 4);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<!")) {
      end = DeclarationEnd(rest);
    } else {
      size_t name_end = 1;
      while (name_end < rest.size() && !IsBlank(rest[name_end]) &&
             rest[name_end] != '>' && rest[name_end] != '/') {
        ++name_end;
      }
      if (name_end == rest.size() && !at_end) return FirstElement::kNotYet;
      std::string_view name = rest.substr(1, name_end - 1);
      if (const size_t colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
      return name == "ndm" || name == "omm" ? FirstElement::kOmm : FirstElement::kOther;
    }
    if (end == std::string_view::npos) return more;
    at += end;
  }
}

}  // namespace

bool ReadsXml() {
  return false;
}

ReadOutcome ReadXmlSets(Input& input, const SetSink&, bool& found_omm) {
  found_omm = false;
  while (true) {
    const std::string_view pending = Pending(input);
    // UTF-16 is not scanned: it is taken for XML this build does not read.
    const bool wide = pending.starts_with("\xFF\xFE") ||
                      pending.starts_with("\xFE\xFF") ||
                      (pending.size() >= 2 && (pending[0] == '\0' || pending[1] == '\0'));
    FirstElement first =
        wide ? FirstElement::kOmm : FindFirstElement(pending, input.ended);
    if (first == FirstElement::kNotYet && pending.size() > kMaxProlog)
      first = FirstElement::kOther;
    if (first == FirstElement::kOmm) {
      found_omm = true;
      return ReadOutcome::kUnsupportedFormat;
    }
    if (first == FirstElement::kOther) return ReadOutcome::kUnknownFormat;
    if (!Fill(input) && input.failed) return ReadOutcome::kReadFailed;
  }
}

}  // namespace orbcull::elements
