// Standard input and output of the process, reached through hooks so that a
// whole request can run in-process with in-memory streams in tests.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mivot::platform {

struct Console {
  // Reads up to `size` bytes into `buffer`; returns 0 at end of input.
  std::function<size_t(char* buffer, size_t size)> Read;
  // Writes all of `bytes` (retrying partial writes); failures are ignored.
  std::function<void(std::string_view bytes)> Write;
  // "NAME=value" entries, in the order the process received them.
  std::vector<std::string> Environment;
};

// The process's real streams and environment.
Console RealConsole();

// The console the request uses; tests replace it.
Console& CurrentConsole();

}  // namespace mivot::platform
