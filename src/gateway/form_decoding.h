// Form data decoding: the field look-up that consumes State.FormData, the
// percent-decoding of values, and the two editing primitives on
// State.WorkText that page filling is built on. Pure text work; no I/O.
#pragma once
#include <string>
#include <string_view>

namespace mivot {

// Takes the first occurrence of `name` + "=" out of FormData (ASCII case
// ignored, anywhere in the text) and returns its decoded value; "" when
// absent. A trailing "&" left behind is dropped. Overwrites WorkText.
std::string GetField(std::string_view name);

// "+" becomes a blank and "%" with two hex digits the byte they give; a "%"
// without two hex digits stays as it is. Leaves the result in WorkText.
std::string URLDecode(std::string_view text);

// Replaces every case-insensitive occurrence of `pattern` in WorkText;
// replaced text is not searched again. Same texts or an empty pattern: no-op.
void ReplaceAll(std::string_view pattern, std::string_view replacement);

// Inserts `text` + CR LF after the first occurrence of `marker` (case
// ignored) and after every later exact-case occurrence in WorkText.
void InsertAfterAll(std::string_view marker, std::string_view text);

// The pure forms of the above, for callers that edit other texts.
std::string DecodeFormValue(std::string_view text);
std::string ReplaceAllIn(std::string_view subject, std::string_view pattern,
                         std::string_view replacement);
std::string InsertAfterAllIn(std::string_view subject, std::string_view marker,
                             std::string_view text);

}  // namespace mivot
