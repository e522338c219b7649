#include "commands/upload_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gateway/text.h"

namespace mivot {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

// The scan as a small machine over a block buffer. In the header phase the
// "window" of the byte-wise scan is the tail of the header text from
// window_start_; in a file phase it is the carry of the last bytes that may
// still belong to the delimiter or the two bytes before it.
class Scanner {
 public:
  Scanner(const ByteSource& source, long long limit, std::string_view delimiter,
          UploadSink& sink, size_t block_size)
      : source_(source),
        limit_(limit),
        delimiter_(delimiter),
        sink_(sink),
        block_size_(std::max<size_t>(block_size, 1)),
        block_(new char[block_size_]) {}

  ScanResult Run() {
    ScanResult result;
    result.end = HeaderPhase();
    result.header_text = std::move(header_);
    return result;
  }

 private:
  long long Consumed() const { return read_total_ - static_cast<long long>(end_ - pos_); }

  // Makes unread input available; false at the end of the input or of the
  // announced length.
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = end_ = 0;
    if (eof_ || read_total_ >= limit_) return false;
    size_t want = static_cast<size_t>(
        std::min<long long>(static_cast<long long>(block_size_), limit_ - read_total_));
    size_t got = source_(block_.get(), want);
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ = std::min(got, want);
    read_total_ += static_cast<long long>(end_);
    return true;
  }

  ScanEnd HeaderPhase() {
    for (;;) {
      // The window left by a file part may already hold a blank line.
      if (header_.find(kBlankLine, window_start_) != std::string::npos) window_start_ = header_.size();
      if (Consumed() >= limit_) return ScanEnd::kComplete;
      if (!Fill()) return ScanEnd::kInputEnded;

      // The window holds no blank line, so the first one ends in this block:
      // either across the seam or wholly inside it.
      const char* data = block_.get() + pos_;
      size_t avail = end_ - pos_;
      size_t tail = std::min<size_t>(header_.size() - window_start_, 3);
      size_t head = std::min<size_t>(avail, 3);
      std::string seam = header_.substr(header_.size() - tail);
      seam.append(data, head);
      size_t match_end = std::string::npos;  // offset in `data` just after the blank line
      size_t at = seam.find(kBlankLine);
      if (at != std::string::npos) {
        match_end = at + kBlankLine.size() - tail;
      } else if (const void* hit = ::memmem(data, avail, kBlankLine.data(), kBlankLine.size())) {
        match_end = static_cast<size_t>(static_cast<const char*>(hit) - data) + kBlankLine.size();
      }
      if (match_end == std::string::npos) {
        header_.append(data, avail);
        pos_ = end_;
        continue;
      }
      header_.append(data, match_end);
      pos_ += match_end;
      // The last byte of the body ends the reading before anything else.
      if (Consumed() >= limit_) return ScanEnd::kComplete;
      std::string_view window = std::string_view(header_).substr(window_start_);
      std::optional<std::string> name;
      if (window.size() > kBlankLine.size()) name = FilePartName(window, delimiter_);
      if (!name) {
        window_start_ = header_.size();
        continue;
      }
      if (!FilePhase(*name)) return ScanEnd::kFileUnfinished;
    }
  }

  // Bytes [from, to) of the file stream S, where S[emitted_] is carry_[0]
  // and the block's unread input follows the carry.
  void AppendStream(size_t from, size_t to, std::string& out) const {
    size_t carry_end = emitted_ + carry_.size();
    for (size_t i = from; i < to && i < carry_end; ++i) out += carry_[i - emitted_];
    if (to > carry_end) {
      size_t begin = std::max(from, carry_end) - carry_end;
      out.append(block_.get() + pos_ + begin, to - carry_end - begin);
    }
  }

  void EmitStream(size_t to) {
    size_t carry_end = emitted_ + carry_.size();
    size_t from_carry = std::min(to, carry_end) - emitted_;
    if (from_carry > 0) sink_.FileData(std::string_view(carry_).substr(0, from_carry));
    if (to > carry_end) sink_.FileData(std::string_view(block_.get() + pos_, to - carry_end));
  }

  // Passes the file's data to the sink up to the two bytes before the first
  // delimiter that starts at stream offset 2 or later. False when the input
  // ends first.
  bool FilePhase(const std::string& sent_name) {
    sink_.BeginFile(sent_name);
    const size_t d = delimiter_.size();
    carry_.clear();
    emitted_ = 0;
    for (;;) {
      if (!Fill()) {
        sink_.EndFile(false);
        return false;
      }
      const char* data = block_.get() + pos_;
      size_t avail = end_ - pos_;
      size_t found = std::string::npos;  // stream offset of the delimiter
      if (!carry_.empty()) {
        std::string seam = carry_;
        seam.append(data, std::min(avail, d - 1));
        size_t from = emitted_ >= 2 ? 0 : 2 - emitted_;
        size_t at = seam.find(delimiter_, from);
        if (at != std::string::npos) found = emitted_ + at;
      }
      if (found == std::string::npos) {
        size_t block_start = emitted_ + carry_.size();
        size_t from = block_start >= 2 ? 0 : 2 - block_start;
        if (from < avail) {
          if (const void* hit = ::memmem(data + from, avail - from, delimiter_.data(), d))
            found = block_start + static_cast<size_t>(static_cast<const char*>(hit) - data);
        }
      }
      if (found == std::string::npos) {
        // Keep what the byte-wise window would hold: the bytes that could
        // still be a delimiter or the two before it.
        size_t total = carry_.size() + avail;
        size_t keep = std::min(total, d + 2);
        size_t emit_to = emitted_ + total - keep;
        EmitStream(emit_to);
        std::string rest;
        AppendStream(emit_to, emitted_ + total, rest);
        carry_ = std::move(rest);
        emitted_ = emit_to;
        pos_ = end_;
        continue;
      }
      size_t data_end = found - 2;
      size_t window_end = found + d;
      EmitStream(data_end);
      std::string window;
      AppendStream(data_end, window_end, window);
      pos_ += window_end - (emitted_ + carry_.size());
      carry_.clear();
      sink_.EndFile(true);
      header_ += window;
      window_start_ = header_.size() - window.size();
      return true;
    }
  }

  const ByteSource& source_;
  const long long limit_;
  const std::string_view delimiter_;
  UploadSink& sink_;
  const size_t block_size_;
  std::unique_ptr<char[]> block_;
  size_t pos_ = 0, end_ = 0;
  long long read_total_ = 0;
  bool eof_ = false;
  std::string header_;
  size_t window_start_ = 0;
  std::string carry_;
  size_t emitted_ = 0;
};

}  // namespace

ScanResult ScanMultipartBody(const ByteSource& source, long long content_length,
                             std::string_view delimiter, UploadSink& sink, size_t block_size) {
  return Scanner(source, content_length, delimiter, sink, block_size).Run();
}

std::optional<std::string> SentFileNameIn(std::string_view part_headers) {
  constexpr std::string_view kFileName = "filename=\"";
  size_t at = part_headers.find(kFileName);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = part_headers.substr(at + kFileName.size());
  size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::string();
  return std::string(rest.substr(0, quote));
}

std::optional<std::string> FilePartName(std::string_view window, std::string_view delimiter) {
  size_t last = window.rfind(delimiter);
  if (last == std::string_view::npos) return std::nullopt;
  return SentFileNameIn(window.substr(last + delimiter.size()));
}

std::string StoredFileName(std::string_view sent_name) {
  size_t cut = sent_name.find_last_of("\\/:");
  std::string name(cut == std::string_view::npos ? sent_name : sent_name.substr(cut + 1));
  if (name.size() > 255) name.resize(255);
  if (TrimBlanks(name).empty() || name == "." || name == "..") return "";
  if (EqualsIgnoreCase(name, kRecordFileName)) return "sent-" + name;
  return name;
}

}  // namespace mivot
