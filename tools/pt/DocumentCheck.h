// What ktrv-pt --validate holds a Print Schema document to, once its file
// is read: UTF-8 text (read so whatever it declares, as ktrv-pt hands
// documents to the provider), the provider's own limits (its DOM refuses
// what they refuse before parsing), then with libxml2: well-formed, in the
// Print Schema's framework and every prefix of a name or value declared
// (a keyword the provider does not know is no error: it passes it over or
// takes the feature's fallback). The limits bound the declarations each
// prefix is looked up through, so the time is linear in the text whatever
// its shape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ktrvpt {

// The offset of the first byte that is not well-formed UTF-8 (an overlong
// form, a surrogate and a code point past U+10FFFF are not), or npos.
std::size_t FirstInvalidUtf8(std::string_view text);
// "not UTF-8 text (byte N)".
std::string NotUtf8(std::size_t at);

struct DocumentReport {
  bool valid = false;
  std::string lines;  // each "NAME: ..." or "NAME:LINE: ...", ending in a newline; the last says the outcome
};
// The document `text`, named `name` in the report's lines.
DocumentReport CheckDocument(const std::string& name, const std::string& text);

}  // namespace ktrvpt
