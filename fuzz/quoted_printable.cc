// Quoted-printable lines of arbitrary bytes decode back to the text with each
// line break made one LF, hold at most 65 source characters and only
// printable ASCII; a paragraph too large fails with EMIMEError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/support/mime_decoders.h"
#include "mail/Mime.h"

namespace {

// The text as the encoder splits it: CR, LF or a pair of them is one break
// (none after the last paragraph); a CR or LF that is the last byte is data.
// False when a paragraph is too large.
bool ExpectedText(const std::string& input, std::string& text) {
  size_t paragraph = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (i + 1 < input.size() && (c == '\r' || c == '\n')) {
      if (input[i + 1] == '\r' || input[i + 1] == '\n') ++i;
      if (i + 1 < input.size()) text += '\n';
      paragraph = 0;
      continue;
    }
    if (++paragraph >= mivot::TQuotedPrintable::kParagraphBuffer) return false;
    text += c;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string expected;
  bool fits = ExpectedText(input, expected);
  TMemoryStream in(input);
  TStringList lines;
  TQuotedPrintable encoder(in, lines);
  try {
    encoder.Encode();
  } catch (const EMIMEError&) {
    if (fits) __builtin_trap();
    return 0;
  }
  if (!fits) __builtin_trap();
  for (const std::string& line : lines) {
    size_t source = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c < 0x20 || c >= 0x80) __builtin_trap();
      if (c == '=') {
        if (i + 1 == line.size()) break;  // soft line break
        i += 2;
      }
      ++source;
    }
    if (source > TQuotedPrintable::kLineChars) __builtin_trap();
  }
  auto decoded = test::DecodeQuotedPrintableLines(lines);
  if (!decoded || *decoded != expected) __builtin_trap();
  return 0;
}
