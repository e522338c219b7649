#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace mivot::platform {
namespace {

// Pointers into `texts` for an argv/envp array; false when one holds a NUL
// byte, which the program would never see (its text would be cut there).
bool CStringArray(const std::vector<std::string>& texts, std::vector<char*>& array) {
  for (const std::string& text : texts) {
    if (text.find('\0') != std::string::npos) return false;
    array.push_back(const_cast<char*>(text.c_str()));
  }
  array.push_back(nullptr);
  return true;
}

// Tries to create `name` exclusively; 0, EEXIST or another errno value.
int CreateExclusive(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

int RunAndWait(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment) {
  std::vector<char*> argv, envp;
  if (arguments.empty() || !CStringArray(arguments, argv) || !CStringArray(environment, envp))
    return EINVAL;
  pid_t pid;
  // posix_spawnp reports a program that cannot be executed as its result,
  // and unlike execvp it never falls back to a shell.
  int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) return error;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

int CreateUniqueFile(const std::string& prefix, const std::string& suffix, int highest,
                     std::string& name) {
  // Seeded from the time of day and the process id, so requests started in
  // the same moment still draw different numbers.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::seed_seq seed{static_cast<long long>(now.tv_sec), static_cast<long long>(now.tv_nsec),
                     static_cast<long long>(::getpid())};
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> draw(0, highest);
  auto attempt = [&](int number) {
    name = prefix + std::to_string(number) + suffix;
    return CreateExclusive(name);
  };
  for (int tries = 0; tries <= highest; ++tries) {
    int error = attempt(draw(generator));
    if (error != EEXIST) return error;
  }
  // Nearly every name is taken: look at each one once instead of drawing forever.
  for (int number = 0; number <= highest; ++number) {
    int error = attempt(number);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace mivot::platform
