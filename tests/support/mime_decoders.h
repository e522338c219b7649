// Test inputs and decoders for the mail encoders, for round-trip checks in
// tests and fuzz targets only: the decoders undo exactly the encoders' lines.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mail/Mime.h"

namespace mivot::test {

// Bytes (i * 37 + 11) mod 256: every encoded line differs, all byte values occur.
inline std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 37 + 11) % 256);
  return data;
}

// The lines an encoder (TBase64, TQuotedPrintable, TUUCode) makes of `data`.
template <typename Encoder>
std::vector<std::string> EncodeLines(const std::string& data) {
  TMemoryStream in(data);
  std::vector<std::string> out;
  Encoder encoder(in, out);
  encoder.Encode();
  return out;
}

// Base64 lines (76 characters per full line, "=" padding) back to bytes.
inline std::optional<std::string> DecodeBase64Lines(const std::vector<std::string>& lines) {
  static const std::string kTable =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (const std::string& line : lines) {
    if (line.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < line.size(); i += 4) {
      unsigned v = 0;
      int data_chars = 0;
      for (int k = 0; k < 4; ++k) {
        char c = line[i + k];
        if (c == '=') {
          v <<= 6;
          continue;
        }
        size_t index = kTable.find(c);
        if (index == std::string::npos) return std::nullopt;
        v = (v << 6) | static_cast<unsigned>(index);
        ++data_chars;
      }
      if (data_chars < 2) return std::nullopt;
      out += static_cast<char>(v >> 16);
      if (data_chars >= 3) out += static_cast<char>((v >> 8) & 0xFF);
      if (data_chars == 4) out += static_cast<char>(v & 0xFF);
    }
  }
  return out;
}

// Uuencode lines (length character, backquote for 0) back to bytes.
inline std::optional<std::string> DecodeUULines(const std::vector<std::string>& lines) {
  auto value = [](char c) { return c == '`' ? 0 : (c - 0x20) & 0x3F; };
  std::string out;
  for (const std::string& line : lines) {
    if (line.empty()) return std::nullopt;
    size_t count = static_cast<size_t>(value(line[0]));
    std::string data = line.substr(1);
    if (data.size() * 6 < count * 8) return std::nullopt;
    while (data.size() % 4 != 0) data += '`';
    std::string bytes;
    for (size_t i = 0; i < data.size(); i += 4) {
      unsigned v = 0;
      for (int k = 0; k < 4; ++k) v = (v << 6) | static_cast<unsigned>(value(data[i + k]));
      bytes += static_cast<char>(v >> 16);
      bytes += static_cast<char>((v >> 8) & 0xFF);
      bytes += static_cast<char>(v & 0xFF);
    }
    out += bytes.substr(0, count);
  }
  return out;
}

// Quoted-printable lines back to the paragraphs' text: a line ending in "="
// continues on the next; any other line end is a line break, written as LF.
// The result has no break after the last paragraph.
inline std::optional<std::string> DecodeQuotedPrintableLines(const std::vector<std::string>& lines) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    bool soft = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        out += line[i];
        continue;
      }
      if (i + 1 == line.size()) {
        soft = true;
        break;
      }
      int high = hex(line[i + 1]);
      int low = i + 2 < line.size() ? hex(line[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (!soft && n + 1 < lines.size()) out += '\n';
  }
  return out;
}

}  // namespace mivot::test
