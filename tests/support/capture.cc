/*
 * Runs a test body with the console's write hook redirected into a string and the working
 * directory switched to `workdir`, then puts both back; a RequestEnded thrown by the body is
 * caught and recorded in `ended`.
 */
#include "support/capture.h"

#include "gateway/errors.h"
#include "platform/console.h"

namespace mivot::test {

Captured CaptureRun(const std::filesystem::path& workdir, const std::function<void()>& body) {
  platform::Console& console = platform::CurrentConsole();
  auto saved_write = console.Write;
  auto saved_dir = std::filesystem::current_path();
  Captured result;
  console.Write = [&](std::string_view bytes) { result.out.append(bytes); };
  std::filesystem::current_path(workdir);
  try {
    body();
  } catch (const RequestEnded&) {
    result.ended = true;
  }
  std::filesystem::current_path(saved_dir);
  console.Write = saved_write;
  return result;
}

}  // namespace mivot::test
