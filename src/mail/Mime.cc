/*
 * Streams that give bytes with a position and a fixed size, and the encoders that turn them into
 * text lines. TBlockEncoder::Encode pulls fixed-size blocks from InStream and hands each one to
 * the subclass's EncodeLine; for TBase64, Groups maps each block to 6-bit characters.
 * TQuotedPrintable::Encode reads one byte at a time and cuts paragraphs at line breaks, then
 * SplitParagraph and EscapeLine make the output lines. Both encoders start at the stream's current
 * position, so the caller positions the stream first. ContentTypeOf and MakeBoundary supply header
 * pieces.
 */
#include "mail/Mime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

#include "platform/files.h"
#include "platform/mime_types.h"

namespace mivot {

// ---- Streams ----

size_t TMemoryStream::Read(char* buffer, size_t count) {
  // Seek clamps and Read advances by at most `available`, so position_ never passes data_.size()
  // and this subtraction cannot wrap. At the end, n is 0.
  size_t available = data_.size() - position_;
  size_t n = std::min(count, available);
  std::copy_n(data_.data() + position_, n, buffer);
  position_ += n;
  return n;
}

// A seek past the end lands at the end, which keeps the invariant Read relies on.
void TMemoryStream::Seek(uint64_t position) { position_ = std::min<uint64_t>(position, data_.size()); }

TFileStream::TFileStream(const std::string& path) {
  int error = 0;
  // A directory is checked before fopen so that it is always reported as EISDIR.
  if (platform::IsDirectory(path)) {
    error = EISDIR;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) error = errno;
    else std::setvbuf(file_, nullptr, _IONBF, 0);  // the stream's own buffer does the work
  }
  if (file_ != nullptr) {
    // The size comes from seeking to the end and back. On any failure the file is closed and set
    // to null, so the destructor does not close it twice. The error is errno, or EIO when errno
    // was left at 0.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      long end = std::ftell(file_);
      if (end >= 0 && std::fseek(file_, 0, SEEK_SET) == 0) {
        size_ = static_cast<uint64_t>(end);
      } else {
        error = errno ? errno : EIO;
      }
    } else {
      error = errno ? errno : EIO;
    }
    if (error != 0) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  if (error != 0)
    throw EGatewayError("EFOpenError",
                        "Cannot open file \"" + path + "\". " + FailureMessage(error));
}

TFileStream::~TFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

size_t TFileStream::Read(char* buffer, size_t count) {
  size_t done = 0;
  // Example with a size of 40000, position 0 and count 20000: the first pass loads 16384 bytes and
  // copies them all. The second pass finds position 16384 outside the buffer, loads 16384 more and
  // copies 3616.
  while (done < count && position_ < size_) {
    uint64_t buffer_end = buffer_start_ + buffer_.size();
    if (position_ < buffer_start_ || position_ >= buffer_end) {
      // Refill from the position; the buffer never reaches past size_.
      if (file_offset_ != position_) {
        if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0)
          throw EGatewayError("EReadError", "Stream read error");
        file_offset_ = position_;
      }
      // The refill never asks for bytes past size_, so anything appended after the open is never
      // read.
      buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kBufferSize, size_ - position_)));
      size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      buffer_.resize(got);
      buffer_start_ = position_;
      file_offset_ += got;
      // A zero read with no error means the file shrank. The loop stops and returns a short count,
      // which the encoders treat as the end.
      if (got == 0) {
        if (std::ferror(file_)) throw EGatewayError("EReadError", "Stream read error");
        break;  // the file became shorter than its size
      }
      buffer_end = buffer_start_ + got;
    }
    // The copy is bounded both by what is still wanted and by what the buffer holds from the
    // position on.
    size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, buffer_end - position_));
    std::copy_n(buffer_.data() + (position_ - buffer_start_), n, buffer + done);
    done += n;
    position_ += n;
  }
  return done;
}

void TFileStream::Seek(uint64_t position) { position_ = std::min(position, size_); }

// ---- Block encoders ----

TBlockEncoder::TBlockEncoder(TStream& in, TStringList& out, size_t block_size, std::string table,
                             bool round_progress)
    : InStream(in),
      OutLines(out),
      Table(std::move(table)),
      block_size_(block_size),
      round_progress_(round_progress) {}

// Only a non-empty function is called.
void TBlockEncoder::Fire(const TNotifyEvent& event) {
  if (event) event(*this);
}

namespace {

// consumed * 100 / size, rounded as the encoder asks; never above 100.
int Percent(uint64_t consumed, uint64_t size, bool round_half_even) {
  // A size of 0 counts as complete. The 128-bit product keeps consumed * 100 from overflowing.
  // Example with rounding: consumed 3 and size 8 give 300/8 = 37 rest 4. Twice the rest equals 8
  // and 37 is odd, so the result is 38.
  if (size == 0) return 100;
  unsigned __int128 scaled = static_cast<unsigned __int128>(consumed) * 100;
  uint64_t quotient = static_cast<uint64_t>(scaled / size);
  uint64_t remainder = static_cast<uint64_t>(scaled % size);
  if (round_half_even) {
    unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
    if (twice > size || (twice == size && (quotient & 1))) ++quotient;
  }
  return static_cast<int>(std::min<uint64_t>(quotient, 100));
}

}  // namespace

// Order of work: the start event, then clearing, then the read loop, then `finish` on every way
// out.
void TBlockEncoder::Encode() {
  Fire(OnEncodeStart);
  OutLines.clear();
  progress_ = 0;
  Cancel = false;
  uint64_t consumed = 0;

  // The end steps run however the loop ends, an error included.
  auto finish = [this] {
    progress_ = 100;
    Fire(OnEncodeProgress);
    if (Cancel) OutLines.clear();
    Fire(OnEncodeEnd);
  };
  try {
    std::string block(block_size_, '\0');
    for (;;) {
      // The block is zeroed because Groups reads whole 3-byte groups; the bytes past `count` must
      // be zero for a short last block.
      std::fill(block.begin(), block.end(), '\0');
      size_t count = 0;
      // Read may return fewer bytes than asked, so reading repeats until the block is full or a
      // read returns 0.
      while (count < block_size_) {
        size_t n = InStream.Read(block.data() + count, block_size_ - count);
        if (n == 0) break;
        count += n;
      }
      consumed += count;
      // A line is added even for an empty block, so an empty input still gives one line (an empty
      // string for base64).
      OutLines.push_back(EncodeLine(reinterpret_cast<const unsigned char*>(block.data()), count));
      progress_ = Percent(consumed, InStream.Size(), round_progress_);
      // With ProgressStep 10 the event fires only when a line lands exactly on 0, 10, 20 and so
      // on. A jump from 9 to 11 fires nothing for that step.
      if (ProgressStep <= 0 || progress_ % ProgressStep == 0) Fire(OnEncodeProgress);
      // A short block marks the end of the stream. Cancel is checked only after the current line
      // has been added.
      if (count < block_size_ || Cancel) break;
    }
  } catch (...) {
    // The end events and the clearing on Cancel run before the error is rethrown, so OnEncodeEnd
    // fires on failure too.
    finish();
    throw;
  }
  finish();
}

std::string TBlockEncoder::Groups(const unsigned char* block, size_t chars) const {
  std::string out;
  out.reserve(chars);
  // Each 3 bytes form a 24-bit value that is read as four 6-bit table indexes, from shift 18 down.
  // For example, 0x4D 0x61 0x6E gives 19, 22, 5, 46, which is "TWFu".
  for (size_t i = 0; out.size() < chars; i += 3) {
    unsigned v = (block[i] << 16) | (block[i + 1] << 8) | block[i + 2];
    for (int shift = 18; shift >= 0 && out.size() < chars; shift -= 6)
      out += Table[(v >> shift) & 0x3F];
  }
  return out;
}

TBase64::TBase64(TStream& in, TStringList& out)
    : TBlockEncoder(in, out, kBlockSize,
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true) {}

std::string TBase64::EncodeLine(const unsigned char* block, size_t count) const {
  // A count above the block size is clamped to it.
  count = std::min(count, kBlockSize);
  if (count == kBlockSize) return Groups(block, 76);
  if (count % 3 == 0) return Groups(block, count * 4 / 3);
  // A partial group needs one more character. For 4 bytes: 16/3 = 5, plus 1 gives 6 characters,
  // padded to 8 with "==". For 5 bytes: 7 characters plus one "=".
  std::string line = Groups(block, count * 4 / 3 + 1);
  while (line.size() % 4 != 0) line += '=';
  return line;
}

// ---- Quoted-printable ----

void TQuotedPrintable::Encode() {
  std::string paragraph;
  paragraph.reserve(kParagraphBuffer);
  TStringList scratch;
  for (;;) {
    paragraph.clear();
    bool exhausted = false;
    for (;;) {
      char c;
      if (InStream.Read(&c, 1) == 0) {
        exhausted = true;
        break;
      }
      // `last` is taken after the read, so a CR or LF that is the final byte counts as data, not
      // as a break.
      bool last = InStream.Position() >= InStream.Size();
      if (!last && (c == '\n' || c == '\r')) {
        // A pair of break characters is one line break.
        char next;
        // A second break byte of either kind belongs to the same break. Any other byte is put back
        // by stepping back one. At the end of the input nothing is read, so no step back happens.
        if (InStream.Read(&next, 1) == 1 && next != '\n' && next != '\r')
          InStream.Seek(InStream.Position() - 1);
        break;
      }
      // A paragraph that has reached 24575 bytes throws before one more byte is added. The lines
      // of earlier paragraphs are already in OutLines.
      if (paragraph.size() + 1 >= kParagraphBuffer) throw EMIMEError("Paragraph is too large");
      paragraph += c;
      if (last) break;
    }
    // SplitParagraph replaces `scratch` each time, and its lines are then appended to OutLines.
    SplitParagraph(paragraph, kLineChars, scratch);
    OutLines.insert(OutLines.end(), scratch.begin(), scratch.end());
    // A stream that ends before its announced size ends the text too.
    if (exhausted || InStream.Position() >= InStream.Size() || Cancel) break;
  }
}

void TQuotedPrintable::SplitParagraph(std::string_view text, size_t max_chars, TStringList& lines) {
  lines.clear();
  // A width of at least 1 guarantees that `start` moves forward on every pass.
  max_chars = std::max<size_t>(max_chars, 1);
  size_t start = 0;
  const size_t end = text.size();
  for (;;) {
    // Example "aaa bbb ccc" with width 5: the cut steps back from 5 to the space at 3, giving
    // "aaa=". It then steps from 8 to 7, giving " bbb=", and 12 > 11 makes " ccc" the last line.
    size_t cut = start + max_chars;
    // A cut exactly at the end is not `last`. A paragraph of exactly max_chars characters
    // therefore gives a full line with "=" and then an empty last line.
    bool last = cut > end;
    if (last) {
      cut = end;
    } else {
      while (cut > start && !(cut < end && text[cut] == ' ')) --cut;
      // When there is no space in the window, the cut is a hard cut at max_chars characters.
      if (cut == start) cut = start + max_chars;
    }
    std::string line = EscapeLine(text.substr(start, cut - start));
    if (!last) line += '=';
    lines.push_back(std::move(line));
    if (last) break;
    start = cut;
  }
}

std::string TQuotedPrintable::EscapeLine(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Tab and the other control bytes are escaped, while the space is kept. For example, 0xE9
    // becomes "=E9" and "=" becomes "=3D".
    if (c < 0x20 || c == '=' || c >= 0x80) {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// ---- Content type and boundary ----

std::string ContentTypeOf(std::string_view file_name) {
  // The dot counts only when it comes after the last separator. "dir.d/file" has no extension and
  // gets the octet-stream type.
  size_t folder_end = file_name.find_last_of("\\:/");
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || (folder_end != std::string_view::npos && dot < folder_end))
    return platform::kOctetStream;
  // The table's keys are short; longer extensions are cut as the name buffer would.
  std::string_view extension = file_name.substr(dot, 255);
  return platform::ContentTypeForExtension(extension);
}

std::string MakeBoundary() {
  // Two calls within the same millisecond get the same seed and therefore the same boundary.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return MakeBoundary(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string MakeBoundary(uint64_t seed) {
  // Both 32-bit halves of the seed go into the seed_seq. With the same standard library, a given
  // seed always gives the same boundary.
  std::seed_seq seeds{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
  std::mt19937 generator(seeds);
  std::uniform_int_distribution<int> digit(0, 8);
  std::string boundary(8, '0');
  for (char& c : boundary) c = static_cast<char>('0' + digit(generator));
  return boundary;
}

}  // namespace mivot
