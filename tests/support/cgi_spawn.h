// Starting build/mivot without waiting for it, for tests that act on a
// request while it runs (kill it mid-save, run many at once).
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/cgi_run.h"

namespace mivot::test {

// A running build/mivot; its standard output goes to a file in a scratch
// directory. The destructor kills and reaps a process still running.
class RunningMivot {
 public:
  RunningMivot(const std::filesystem::path& workdir, const Env& env, const std::string& body);
  ~RunningMivot();
  RunningMivot(const RunningMivot&) = delete;
  RunningMivot& operator=(const RunningMivot&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGKILL (when still running).
  void Kill();
  // Waits for the end; the exit code, or 128 + signal number.
  int Wait();
  std::string Output() const;

 private:
  TempDir io_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace mivot::test
