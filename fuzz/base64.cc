// Base64 lines of arbitrary bytes decode back to the bytes: 76 characters on
// every line but the last, which encodes the rest of the input padded with "=".
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/support/mime_decoders.h"
#include "mail/Mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  std::string input(reinterpret_cast<const char*>(data), size);
  TMemoryStream in(input);
  TStringList lines;
  TBase64 encoder(in, lines);
  encoder.Encode();
  if (lines.size() != size / TBase64::kBlockSize + 1) __builtin_trap();
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].size() != 76) __builtin_trap();
  if (lines.back().size() != (size % TBase64::kBlockSize + 2) / 3 * 4) __builtin_trap();
  if (test::DecodeBase64Lines(lines) != input) __builtin_trap();
  return 0;
}
