// Content encoders of the mail code: base64 and quoted-printable lines, the
// content type of a file by its extension and the MIME boundary. An encoder
// reads a TStream from its current position to its end and puts the encoded
// lines into a TStringList; it owns neither of them, so both must outlive it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "gateway/errors.h"
#include "mail/string_list.h"

namespace mivot {

// The one failure of the encoders: "Paragraph is too large". Nothing in the
// mail code catches it on the body's way, so it ends as the unhandled-error
// report with the kind "EMIMEError".
class EMIMEError : public EGatewayError {
 public:
  explicit EMIMEError(const std::string& message,
                      ThrowSite where = {__builtin_FILE(), __builtin_LINE()})
      : EGatewayError("EMIMEError", message, where) {}
};

// Input of the encoders: bytes with a read position and a known size.
class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes at the position into `buffer`, moves the
  // position past them and returns how many were read (0 at the end). A
  // failing read throws EGatewayError "EReadError".
  virtual size_t Read(char* buffer, size_t count) = 0;
  virtual uint64_t Position() const = 0;
  // REQUIRES: position <= Size().
  virtual void Seek(uint64_t position) = 0;
  virtual uint64_t Size() const = 0;
};

// The bytes of a string kept in memory, position 0 at creation.
class TMemoryStream final : public TStream {
 public:
  explicit TMemoryStream(std::string data = {}) : data_(std::move(data)) {}
  size_t Read(char* buffer, size_t count) override;
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override;
  uint64_t Size() const override { return data_.size(); }

 private:
  std::string data_;
  uint64_t position_ = 0;
};

// A file opened for reading, position 0. Its size is taken when it is opened:
// bytes appended later are not read, so an encoder's end is where it expects.
// Reads go through a small buffer, so byte-by-byte reading stays cheap.
class TFileStream final : public TStream {
 public:
  // Throws EGatewayError "EFOpenError" ("Cannot open file \"<path>\". <reason>").
  explicit TFileStream(const std::string& path);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  size_t Read(char* buffer, size_t count) override;
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override;
  uint64_t Size() const override { return size_; }

 private:
  static constexpr size_t kBufferSize = 16384;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  std::string buffer_;        // bytes of the file from buffer_start_ on
  uint64_t buffer_start_ = 0;
  uint64_t file_offset_ = 0;  // where the next fread of file_ begins
};

// The shared line loop of TBase64 and TUUCode: one block of input per line.
class TBlockEncoder {
 public:
  // Called with the encoder itself; an empty function is not called.
  using TNotifyEvent = std::function<void(TBlockEncoder& sender)>;

  virtual ~TBlockEncoder() = default;

  // Clears OutLines, then appends one line per block read from InStream; the
  // last line always comes from a short (possibly empty) block. Fires
  // OnEncodeStart; OnEncodeProgress whenever Progress is a multiple of
  // ProgressStep after a line, and once more at 100 at the end; OnEncodeEnd
  // last. Cancel is reset on entry; when it is set during the run (by an event
  // handler), the loop stops after the current line and OutLines is left
  // empty. A read error of InStream propagates after the end events.
  void Encode();

  // One output line for `block` (BlockSize() bytes), of which the first
  // `count` are valid; bytes past `count` are treated as zero.
  virtual std::string EncodeLine(const unsigned char* block, size_t count) const = 0;

  size_t BlockSize() const { return block_size_; }
  // Share of the input consumed, 0..100; 100 after Encode.
  int Progress() const { return progress_; }

  TStream& InStream;
  TStringList& OutLines;
  // The 64 output characters; the first stands for value 0.
  std::string Table;
  // OnEncodeProgress fires when Progress is a multiple of it (0 or less: every line).
  int ProgressStep = 10;
  // A request to stop, set from an event handler while Encode runs.
  bool Cancel = false;
  TNotifyEvent OnEncodeStart;
  TNotifyEvent OnEncodeProgress;
  TNotifyEvent OnEncodeEnd;

 protected:
  TBlockEncoder(TStream& in, TStringList& out, size_t block_size, std::string table,
                bool round_progress);
  // The first `chars` characters of the 6-bit groups of the whole block.
  std::string Groups(const unsigned char* block, size_t chars) const;

 private:
  void Fire(const TNotifyEvent& event);
  size_t block_size_;
  bool round_progress_;  // nearest percent (halves to even) instead of truncation
  int progress_ = 0;
};

// RFC 2045 base64, 57 input bytes (76 characters) per line. Progress is the
// nearest percent, halves to the even one.
class TBase64 final : public TBlockEncoder {
 public:
  static constexpr size_t kBlockSize = 57;
  TBase64(TStream& in, TStringList& out);
  // 76 characters for a full block; fewer, padded with "=" to a multiple of 4,
  // for a short one; "" for count 0.
  std::string EncodeLine(const unsigned char* block, size_t count) const override;
};

// Quoted-printable for text: each paragraph (the text between line breaks)
// becomes lines of at most 65 source characters, soft breaks ending in "=".
class TQuotedPrintable {
 public:
  // A paragraph may hold at most this many characters minus one.
  static constexpr size_t kParagraphBuffer = 24576;
  static constexpr size_t kLineChars = 65;

  TQuotedPrintable(TStream& in, TStringList& out) : InStream(in), OutLines(out) {}

  // Appends the lines of every paragraph of InStream to OutLines (which is not
  // cleared). CR LF, LF CR, CR CR, LF LF and a lone CR or LF each end one
  // paragraph; a CR or LF that is the last byte of the input is kept as data
  // ("=0D"/"=0A"). Stops after the current paragraph when Cancel is set (it is
  // never reset here). Throws EMIMEError "Paragraph is too large" for a
  // paragraph of kParagraphBuffer characters or more; lines already made stay.
  void Encode();

  // Replaces `lines` by the lines of `text`: cut at the last space within
  // `max_chars` characters (the space begins the next line), or after
  // `max_chars` when there is none; every line but the last ends in "=".
  // An empty text gives one empty line.
  static void SplitParagraph(std::string_view text, size_t max_chars, TStringList& lines);
  // `text` with every byte below 0x20, "=" and every byte from 0x80 up written
  // as "=" and two uppercase hex digits.
  static std::string EscapeLine(std::string_view text);

  TStream& InStream;
  TStringList& OutLines;
  bool Cancel = false;
};

// Content type registered for the extension of `file_name` (taken after the
// last "\\", ":" or "/"), ASCII case ignored; "application/octet-stream" when
// there is none. Never empty.
std::string ContentTypeOf(std::string_view file_name);

// A MIME boundary: 8 digits "0" to "8", from a generator seeded by the clock
// (to the millisecond), or by `seed`.
std::string MakeBoundary();
std::string MakeBoundary(uint64_t seed);

}  // namespace mivot
