/*
 * Drives whole gateway requests in tests, either by spawning the binary through RunningMivot or by
 * calling RunGateway in-process with the console's read, write and environment hooks replaced.
 * TempDir owns a scratch directory made by mkdtemp, and SiteFixture builds on it to lay out
 * mivot.ini and the message templates.
 */
#include "support/cgi_run.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gateway/dispatch.h"
#include "platform/console.h"
#include "support/cgi_spawn.h"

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
  // mkdtemp overwrites the XXXXXX in place, so `pattern` holds the created name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // The error_code overloads keep the destructor from throwing; removal failures are dropped.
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
  // Written first so every fixture starts with a wwwroot-only config that tests can replace.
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
  RunningMivot run(workdir, env, body);
  CgiResult result;
  // Waiting first means the child has exited and the output file is complete before it is read.
  result.exit_code = run.Wait();
  result.out = run.Output();
  return result;
}

CgiResult RunInProcess(const Env& env, const std::string& body) {
  platform::Console& console = platform::CurrentConsole();
  platform::Console saved = console;
  CgiResult result;
  size_t offset = 0;
  // Hands out the body in pieces of at most `size`; a 10-byte body read 4 at a time gives 4, 4, 2,
  // then 0 for end of input.
  console.Read = [&](char* buffer, size_t size) {
    size_t n = std::min(size, body.size() - offset);
    std::memcpy(buffer, body.data() + offset, n);
    offset += n;
    return n;
  };
  console.Write = [&](std::string_view bytes) { result.out.append(bytes); };
  // Cleared so the request sees exactly `env`, each entry in NAME=value form.
  console.Environment.clear();
  for (const auto& [name, value] : env) console.Environment.push_back(name + "=" + value);
  result.exit_code = RunGateway("mivot");
  // The lambdas capture locals by reference, so the whole console must be restored before they go
  // out of scope.
  console = saved;
  return result;
}

}  // namespace mivot::test
