// One whole request in-process: the first line of the input is the query
// string of a GET (or, when it starts with "P", the body of a POST whose
// CONTENT_LENGTH is the rest of that line); output is discarded. Run in a
// scratch directory: commands may create files relative to it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gateway/dispatch.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivot;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string first = input.substr(0, newline);
  std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);
  platform::Console& console = platform::CurrentConsole();
  size_t offset = 0;
  console.Read = [&](char* buffer, size_t want) {
    size_t n = std::min(want, body.size() - offset);
    std::memcpy(buffer, body.data() + offset, n);
    offset += n;
    return n;
  };
  console.Write = [](std::string_view) {};
  console.Environment.clear();
  if (!first.empty() && first[0] == 'P') {
    console.Environment = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + first.substr(1)};
  } else {
    console.Environment = {"REQUEST_METHOD=GET", "QUERY_STRING=" + first};
  }
  RunGateway("mivot");
  return 0;
}
