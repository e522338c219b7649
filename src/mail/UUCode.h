// Uuencode lines for attachments of a plain (non-MIME) message.
#pragma once
#include "mail/Mime.h"

namespace mivot {

// Traditional uuencode, 45 input bytes per line: the length character, then
// 60 characters for a full block, or count * 4 / 3 + 1 characters for a short
// one (no filling to a multiple of 4). Value 0 is written as a backquote.
// Progress is the integer part of the percentage. Events, Cancel and the line
// loop are those of TBlockEncoder. "abc" gives the one line "#86)C`"; an empty
// input, or one whose length is a multiple of 45, ends with the line "``".
class TUUCode final : public TBlockEncoder {
 public:
  static constexpr size_t kBlockSize = 45;
  TUUCode(TStream& in, TStringList& out);
  std::string EncodeLine(const unsigned char* block, size_t count) const override;
};

}  // namespace mivot
