/*
 * Starts the gateway binary with posix_spawn, giving it stdin and stdout as files in a private
 * TempDir, and sets its working directory and whole environment. Wait reaps once and keeps the
 * status; Kill and the destructor act only while the child is unreaped.
 */
#include "support/cgi_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mivot::test {

RunningMivot::RunningMivot(const std::filesystem::path& workdir, const Env& env,
                           const std::string& body) {
  std::filesystem::path in_path = io_.Write("stdin", body);
  std::filesystem::path out_path = io_.path() / "stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The chdir happens in the child only, so the test process keeps its own directory.
  posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // `envp` points into `entries`, which must stay alive until posix_spawn returns.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = MIVOT_BINARY;
  char* argv[] = {program.data(), nullptr};
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports failure through its return value, not errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
}

RunningMivot::~RunningMivot() {
  if (!reaped_) {
    Kill();
    Wait();
  }
}

void RunningMivot::Kill() {
  if (!reaped_) ::kill(pid_, SIGKILL);
}

int RunningMivot::Wait() {
  if (!reaped_) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // A child ended by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string RunningMivot::Output() const { return io_.Read("stdout"); }

}  // namespace mivot::test
