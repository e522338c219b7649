#include "support/cgi_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "gateway/dispatch.h"
#include "platform/console.h"

namespace fs = std::filesystem;

namespace mivot::test {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "mivot-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path TempDir::Write(const std::string& name, const std::string& contents) const {
  fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
  return file;
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(path_ / name); }

SiteFixture::SiteFixture() {
  fs::create_directories(www());
  WriteIni("");
  for (const char* name : {"Generale.htm", "Success.htm", "required.htm"})
    Write(name, std::string(name) + ":<!insert>");
}

void SiteFixture::WriteIni(const std::string& extra) const {
  Write("mivot.ini", "[Config]\nwwwroot=" + WwwRoot() + "\n" + extra);
}

Env GetRequest(const std::string& query) {
  return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"GATEWAY_INTERFACE", "CGI/1.1"}};
}

Env PostRequest(size_t length) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(length)},
          {"GATEWAY_INTERFACE", "CGI/1.1"}};
}

CgiResult RunMivot(const fs::path& workdir, const Env& env, const std::string& body) {
  TempDir io;
  fs::path in_path = io.Write("stdin", body);
  fs::path out_path = io.path() / "stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());

  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = MIVOT_BINARY;
  char* argv[] = {program.data(), nullptr};

  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  CgiResult result;
  result.out = ReadFile(out_path);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

CgiResult RunInProcess(const Env& env, const std::string& body) {
  platform::Console& console = platform::CurrentConsole();
  platform::Console saved = console;
  CgiResult result;
  size_t offset = 0;
  console.Read = [&](char* buffer, size_t size) {
    size_t n = std::min(size, body.size() - offset);
    std::memcpy(buffer, body.data() + offset, n);
    offset += n;
    return n;
  };
  console.Write = [&](std::string_view bytes) { result.out.append(bytes); };
  console.Environment.clear();
  for (const auto& [name, value] : env) console.Environment.push_back(name + "=" + value);
  result.exit_code = RunGateway("mivot");
  console = saved;
  return result;
}

}  // namespace mivot::test
