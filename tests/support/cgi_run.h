// Running whole requests in tests: `RunMivot` starts build/mivot as a web
// server would (working directory, environment, body on stdin); `RunInProcess`
// runs the same request inside the test process with in-memory streams.
// `TempDir` is a scratch directory that is removed afterwards.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mivot::test {

struct CgiResult {
  std::string out;  // everything written to standard output
  int exit_code = -1;
};

using Env = std::map<std::string, std::string>;

// Runs build/mivot in `workdir` with exactly `env` and `body` on stdin.
CgiResult RunMivot(const std::filesystem::path& workdir, const Env& env,
                   const std::string& body = "");

// Runs one request in this process; the working directory is the current one.
CgiResult RunInProcess(const Env& env, const std::string& body = "");

// A GET request's environment for the query string `query`.
Env GetRequest(const std::string& query);
// A POST request's environment for a url-encoded body of `length` bytes.
Env PostRequest(size_t length);

// A fresh directory under the system's temporary directory, removed (with
// its contents) by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to the file `name` (relative to the directory), making
  // parent directories; returns its full path.
  std::filesystem::path Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file ("" when missing).
std::string ReadFile(const std::filesystem::path& path);

// A working directory with mivot.ini (wwwroot = <dir>/www/) and the message
// templates "Generale.htm", "Success.htm" and "required.htm", each of which is
// "<name>:<!insert>" so tests can tell which page answered with what.
class SiteFixture : public TempDir {
 public:
  SiteFixture();
  std::filesystem::path www() const { return path() / "www"; }
  std::string WwwRoot() const { return (path() / "www").string() + "/"; }
  // Replaces mivot.ini with `[Config]\nwwwroot=<root>\n` + `extra`.
  void WriteIni(const std::string& extra) const;
};

// The bytes of the HTML header that begins every page answer.
inline constexpr const char* kHeader = "Content-type: text/html\r\n\r\n";

}  // namespace mivot::test
