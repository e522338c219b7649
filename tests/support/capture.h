// Runs gateway operations in-process with standard output captured, inside a
// working directory of the test's choosing.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace mivot::test {

struct Captured {
  std::string out;
  bool ended = false;  // the operation ended the request (Stop)
};

// Runs `body` with the current directory set to `workdir` and everything
// written to standard output collected; restores both afterwards.
Captured CaptureRun(const std::filesystem::path& workdir, const std::function<void()>& body);

}  // namespace mivot::test
