// The upload scan done the slow, literal way: one byte at a time, the window
// searched afresh after every byte. Tests and the fuzzer compare the block
// scanner with it; it reports what it finds through the same sink.
#pragma once
#include <cassert>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/upload_scanner.h"

namespace mivot::test {

inline ScanResult ReferenceScan(std::string_view body, long long content_length,
                                std::string_view delimiter, UploadSink& sink) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  ScanResult result;
  std::string window;
  long long count = 0;
  size_t next = 0;  // next unread byte of `body`
  for (;;) {
    if (window.find(kBlankLine) != std::string::npos) {
      result.header_text += window;
      window.clear();
    }
    if (count >= content_length) break;  // never read past the announced length
    if (next == body.size()) {
      result.header_text += window;
      result.end = ScanEnd::kInputEnded;
      return result;
    }
    window += body[next++];
    ++count;
    if (count == content_length) break;
    size_t blank = window.find(kBlankLine);
    if (blank == std::string::npos || blank == 0) continue;
    std::optional<std::string> name = FilePartName(window, delimiter);
    if (!name) continue;

    // A file part: its data passes through a window of the delimiter's size
    // and two bytes more.
    std::string data = window.substr(blank + kBlankLine.size());
    assert(data.empty());
    result.header_text += window;
    sink.BeginFile(*name);
    window = data;
    for (;;) {
      if (count >= content_length || next == body.size()) {
        sink.EndFile(false);
        result.end = ScanEnd::kFileUnfinished;
        return result;
      }
      window += body[next++];
      ++count;
      if (window.size() == delimiter.size() + 3) {
        sink.FileData(window.substr(0, 1));
        window.erase(0, 1);
      }
      if (window.size() == delimiter.size() + 2 && window.compare(2, delimiter.size(), delimiter) == 0)
        break;
    }
    sink.EndFile(true);
  }
  result.header_text += window;
  result.end = ScanEnd::kComplete;
  return result;
}

// A sink that keeps everything it is given, for comparisons.
class RecordingSink : public UploadSink {
 public:
  struct File {
    std::string sent_name, data;
    bool complete = false;
    bool operator==(const File&) const = default;
    friend void PrintTo(const File& f, std::ostream* os) {
      *os << "{" << f.sent_name << ", " << f.data.size() << " bytes" << (f.complete ? "" : ", unfinished") << "}";
    }
  };
  void BeginFile(std::string_view sent_name) override { files.push_back({std::string(sent_name), "", false}); }
  void FileData(std::string_view bytes) override { files.back().data.append(bytes); }
  void EndFile(bool complete) override { files.back().complete = complete; }
  std::vector<File> files;
};

}  // namespace mivot::test
