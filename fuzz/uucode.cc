// Uuencode lines of arbitrary bytes decode back to the bytes; only the last
// line is short and every character is printable ("!" to "`").
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/support/mime_decoders.h"
#include "mail/UUCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  std::string input(reinterpret_cast<const char*>(data), size);
  TMemoryStream in(input);
  TStringList lines;
  TUUCode encoder(in, lines);
  encoder.Encode();
  if (lines.size() != size / TUUCode::kBlockSize + 1) __builtin_trap();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size() && lines[i].size() != 61) __builtin_trap();
    for (char c : lines[i])
      if (c < '!' || c > '`') __builtin_trap();
  }
  if (test::DecodeUULines(lines) != input) __builtin_trap();
  return 0;
}
