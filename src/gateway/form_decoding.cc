/*
 * Decodes url-encoded form text and edits the shared work text. GetField finds a field by name,
 * cuts it out of State.FormData and returns its value through URLDecode. URLDecode also leaves
 * that value in State.WorkText, so callers that fill pages must copy the page into WorkText only
 * after decoding. ReplaceAll and InsertAfterAll rewrite WorkText through their pure forms, which
 * search ignoring ASCII case.
 */
#include "gateway/form_decoding.h"

#include "gateway/request_state.h"
#include "gateway/text.h"

namespace mivot {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeFormValue(std::string_view text) {
  // One pass gives what replacing each escape everywhere, "%25" last, gives
  // on well-formed input; no decoded byte can start a new escape.
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      result += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // Example: "%41%2b+" decodes to "A+ ".
      result += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      result += c;
    }
  }
  return result;
}

std::string URLDecode(std::string_view text) {
  State.WorkText = DecodeFormValue(text);
  return State.WorkText;
}

std::string ReplaceAllIn(std::string_view subject, std::string_view pattern,
                         std::string_view replacement) {
  if (pattern.empty() || pattern == replacement) return std::string(subject);
  std::string result;
  size_t from = 0;
  for (;;) {
    size_t at = FindIgnoreCase(subject, pattern, from);
    if (at == std::string_view::npos) break;
    result.append(subject.substr(from, at - from));
    result.append(replacement);
    from = at + pattern.size();
  }
  result.append(subject.substr(from));
  return result;
}

void ReplaceAll(std::string_view pattern, std::string_view replacement) {
  if (pattern.empty() || pattern == replacement) return;
  State.WorkText = ReplaceAllIn(State.WorkText, pattern, replacement);
}

std::string InsertAfterAllIn(std::string_view subject, std::string_view marker,
                             std::string_view text) {
  // An empty marker would match forever at the same place.
  if (marker.empty() || marker == text) return std::string(subject);
  // Example with marker <!x> and text v: "A<!X>B<!x>" becomes "A<!X>v CR LF B<!x>v CR LF". The
  // first match may be in any case.
  size_t at = FindIgnoreCase(subject, marker);
  if (at == std::string_view::npos) return std::string(subject);
  std::string result;
  size_t from = 0;
  while (at != std::string_view::npos) {
    size_t after = at + marker.size();
    result.append(subject.substr(from, after - from));
    result.append(text);
    result.append("\r\n");
    from = after;
    // Later markers count only in their exact letter case.
    at = subject.find(marker, from);
  }
  result.append(subject.substr(from));
  return result;
}

void InsertAfterAll(std::string_view marker, std::string_view text) {
  State.WorkText = InsertAfterAllIn(State.WorkText, marker, text);
}

std::string GetField(std::string_view name) {
  // A reference, so erasing here consumes the field for every later reader.
  std::string& form = State.FormData;
  std::string key = std::string(name) + "=";
  size_t at = FindIgnoreCase(form, key);
  std::string raw;
  if (at != std::string::npos) {
    size_t value_begin = at + key.size();
    size_t amp = form.find('&', value_begin);
    size_t value_end = amp == std::string::npos ? form.size() : amp;
    raw = form.substr(value_begin, value_end - value_begin);
    // The cut takes the '&' after the value too: reading command from "a=1&command=go&b=2" leaves
    // "a=1&b=2".
    size_t cut_end = amp == std::string::npos ? form.size() : amp + 1;
    form.erase(at, cut_end - at);
  }
  // When the field was last, the '&' before it is left over, as in "a=1&", and is dropped here.
  if (!form.empty() && form.back() == '&') form.pop_back();
  return URLDecode(raw);
}

}  // namespace mivot
