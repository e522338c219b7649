/*
 * Builds the real console: blocking reads from descriptor 0, writes to descriptor 1 until every
 * byte is out, and a copy of the process environment.
 */
#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

extern char** environ;

namespace mivot::platform {

Console RealConsole() {
  Console console;
  console.Read = [](char* buffer, size_t size) -> size_t {
    for (;;) {
      ssize_t got = ::read(0, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      // A read interrupted by a signal is retried; any other error reads as end of input.
      if (errno != EINTR) return 0;
    }
  };
  console.Write = [](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = ::write(1, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return;  // the web server has gone away; nobody is left to tell
      }
      bytes.remove_prefix(static_cast<size_t>(put));
    }
  };
  for (char** entry = environ; entry && *entry; ++entry) console.Environment.emplace_back(*entry);
  return console;
}

Console& CurrentConsole() {
  // Built once, on first use; tests replace the returned object, and later calls see the
  // replacement.
  static Console console = RealConsole();
  return console;
}

}  // namespace mivot::platform
