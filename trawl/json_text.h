// How the output for programs writes a text: as a JSON string when its
// bytes are valid UTF-8, else as its exact bytes in base64, and the
// numbers beside it.
//
// Everything here appends to a line being built and allocates only as that
// line grows; nothing here prints or reads past the text it is given.
#ifndef TRAWL_JSON_TEXT_H_
#define TRAWL_JSON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace trawl {

// Appends utf8 as the inside of a JSON string: '"', '\', DEL and the bytes
// below 0x20 escaped (\n, \t, \r, \b, \f or \u00XX), every other byte as
// it is.
void AppendJsonEscaped(std::string& out, std::string_view utf8);

// Appends bytes in base64 (RFC 4648, "+/" and "=" padding).
void AppendBase64(std::string& out, std::string_view bytes);

// Appends {"text":"..."} when bytes are valid UTF-8, else {"bytes":"..."}
// with the bytes in base64: either way a reader gets the bytes back exactly.
// A text is escaped as AppendJsonEscaped escapes, and its C1 controls
// (U+0080 to U+009F) as \u0080 to \u009f, so that no object holds a byte
// that a terminal obeys.
void AppendJsonData(std::string& out, std::string_view bytes);

// Appends a decimal integer.
void AppendJsonInteger(std::string& out, int64_t value);

}  // namespace trawl

#endif  // TRAWL_JSON_TEXT_H_
