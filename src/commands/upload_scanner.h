// The multipart reader of the upload. It keeps no model of the parts: it
// watches for the blank line that ends a part's headers, for "filename=\"" in
// those headers, and, inside a file's data, for the delimiter. Everything that
// is not file data is collected as the header text, from which the fields are
// parsed afterwards. The body is read in blocks, never past its announced
// length; file data leaves through the sink as it is found, so memory stays
// bounded by the block size, the delimiter and the header text.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivot {

// Reads up to `size` bytes into `buffer`; returns 0 at end of input.
using ByteSource = std::function<size_t(char* buffer, size_t size)>;

// Receives the file parts in the order the scan finds them. Each BeginFile is
// followed by any number of FileData calls and one EndFile.
class UploadSink {
 public:
  virtual ~UploadSink() = default;
  // `sent_name`: the text after "filename=\"" up to the next quote, unreduced.
  virtual void BeginFile(std::string_view sent_name) = 0;
  virtual void FileData(std::string_view bytes) = 0;
  // `complete` is false when the input ended before the file's delimiter.
  virtual void EndFile(bool complete) = 0;
};

enum class ScanEnd {
  kComplete,        // the announced length was read (or was 0 or less)
  kInputEnded,      // the input ended early, outside a file part
  kFileUnfinished,  // the input or the announced length ended inside a file part
};

struct ScanResult {
  ScanEnd end = ScanEnd::kComplete;
  std::string header_text;  // every byte outside the stored file data, in order
};

// Scans a multipart body of `content_length` bytes from `source`, with
// `delimiter` ("--" + boundary, not empty). The result is byte for byte what
// a scan reading one byte at a time gives. `block_size` bounds each read.
ScanResult ScanMultipartBody(const ByteSource& source, long long content_length,
                             std::string_view delimiter, UploadSink& sink,
                             size_t block_size = 64 * 1024);

// The name sent in a part's headers: the text after the first "filename=\""
// up to the next quote ("" when no quote follows); nullopt without "filename=\"".
std::optional<std::string> SentFileNameIn(std::string_view part_headers);

// Whether the text that the scan holds when a part's headers end (`window`,
// ending in CR LF CR LF) starts a file part: the headers after the last
// delimiter in it name a file. Returns the sent name then.
std::optional<std::string> FilePartName(std::string_view window, std::string_view delimiter);

// The name under which a sent file is stored: its last component (after the
// last "\\", "/" or ":"), cut to 255 bytes. "" when nothing may be stored:
// a blank name, ".", "..". A sent record file name ("UpLoad.inf" in any
// letter case) gets the prefix "sent-" so that the record cannot replace it.
std::string StoredFileName(std::string_view sent_name);

// The record file of every upload directory.
inline constexpr std::string_view kRecordFileName = "UpLoad.inf";

}  // namespace mivot
