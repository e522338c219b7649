// The upload reader in-process: arbitrary bodies go through the block scanner
// (with block and read sizes taken from the input) and through the literal
// byte-at-a-time scan; both must agree byte for byte. The fields are then
// parsed and recorded and an answer page is filled. Nothing touches the disk.
//
// Input: byte 0 picks the block size, byte 1 the read size, byte 2 how far
// CONTENT_LENGTH is from the body's size; then the boundary up to the first
// LF (cut to 70 bytes, "B" when empty); the rest is the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/support/upload_reference.h"
#include "commands/upload_record.h"
#include "commands/upload_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  if (size < 3) return 0;
  const size_t block = data[0] == 255 ? 65536 : 1 + data[0] % 17;
  const size_t piece = data[1] == 255 ? 65536 : 1 + data[1] % 13;
  const int skew = static_cast<int>(data[2] % 9) - 4;
  std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t newline = input.find('\n');
  std::string boundary = input.substr(0, std::min<size_t>(newline, 70));
  if (boundary.empty()) boundary = "B";
  std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);
  const std::string delimiter = "--" + boundary;
  const long long length = static_cast<long long>(body.size()) + skew;

  size_t offset = 0;
  ByteSource source = [&](char* buffer, size_t want) {
    if (offset + want > static_cast<size_t>(std::max(0LL, length))) __builtin_trap();  // read past the length
    size_t n = std::min({want, piece, body.size() - offset});
    std::memcpy(buffer, body.data() + offset, n);
    offset += n;
    return n;
  };
  test::RecordingSink files, expected_files;
  ScanResult got = ScanMultipartBody(source, length, delimiter, files, block);
  ScanResult expected = test::ReferenceScan(body, length, delimiter, expected_files);
  if (got.end != expected.end || got.header_text != expected.header_text || files.files != expected_files.files)
    __builtin_trap();

  ParsedUpload parsed = ParseUploadFields(got.header_text, delimiter);
  TUploadRecord record;
  for (const UploadField& field : parsed.fields) {
    if (field.file && field.value != "No File" &&
        (field.value.find_first_of("/\\:") != std::string::npos || field.value == "." || field.value == ".."))
      __builtin_trap();  // a stored name that could leave the directory
    record.Set(field.name, field.value);
  }
  record.Set("DirID", "121526173000");
  UploadAnswer answer;
  ApplyAnswerSettings(record, answer);
  std::string page = FillRecordMarkers("<!dirid> <!i-file> " + answer.in_file, record, true);
  if (page.find("<!dirid>") != std::string::npos) __builtin_trap();
  return 0;
}
