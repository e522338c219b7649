/*
 * Encodes blocks of up to 45 bytes as uuencode lines: a length character from the table, then the
 * encoded groups.
 */
#include "mail/UUCode.h"

#include <algorithm>

namespace mivot {
namespace {

std::string UUTable() {
  std::string table(64, '`');
  for (int v = 1; v < 64; ++v) table[v] = static_cast<char>(0x20 + v);
  return table;
}

}  // namespace

TUUCode::TUUCode(TStream& in, TStringList& out)
    : TBlockEncoder(in, out, kBlockSize, UUTable(), false) {}

std::string TUUCode::EncodeLine(const unsigned char* block, size_t count) const {
  count = std::min(count, kBlockSize);
  // A full block gives 60 characters; a short one of 3 bytes gives 3 * 4 / 3 + 1 = 5.
  size_t chars = count == kBlockSize ? 60 : count * 4 / 3 + 1;
  return Table[count] + Groups(block, chars);
}

}  // namespace mivot
