/*
 * Connects a request to the process's console: environment variables, the request body, the answer
 * and the end of the request. CaptureEnvironment copies the CGI variables into State.RequestVars
 * through GetEnvVar. ReadPostBody appends the body to State.FormData, and WriteOut writes answer
 * text. Stop throws RequestEnded so that RunGateway can return exit code 0.
 */
#include "gateway/io.h"

#include <algorithm>

#include "gateway/errors.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/console.h"

namespace mivot {

std::string GetEnvVar(std::string_view name) {
  const std::string* folded_match = nullptr;
  for (const std::string& entry : platform::CurrentConsole().Environment) {
    size_t equals = entry.find('=');
    // Comparing the name's length first skips entries that cannot match in any letter case.
    if (equals == std::string::npos || equals != name.size()) continue;
    std::string_view entry_name(entry.data(), equals);
    if (entry_name == name) return entry.substr(equals + 1);
    // Only the first case-folded match is kept, but the loop goes on in case an exact match comes
    // later.
    if (!folded_match && EqualsIgnoreCase(entry_name, name)) folded_match = &entry;
  }
  return folded_match ? folded_match->substr(name.size() + 1) : std::string();
}

void CaptureEnvironment() {
  TRequestVars& vars = State.RequestVars;
  vars.ServerSoftware = GetEnvVar("Server_Software");
  vars.ServerName = GetEnvVar("Server_Name");
  vars.GatewayInterface = GetEnvVar("Gateway_Interface");
  vars.ServerPort = GetEnvVar("Server_Port");
  vars.RequestMethod = GetEnvVar("Request_Method");
  vars.PathInfo = GetEnvVar("Path_Info");
  vars.PathTranslated = GetEnvVar("Path_Translated");
  vars.RemoteHost = GetEnvVar("REMOTE_HOST");
  vars.RemoteAddr = GetEnvVar("REMOTE_ADDR");
  // Servers that skip the reverse look-up leave REMOTE_HOST unset; the
  // address then stands for the host, as CGI/1.1 asks of them.
  if (vars.RemoteHost.empty()) vars.RemoteHost = vars.RemoteAddr;
  vars.RemoteIdent = GetEnvVar("Remote_Ident");
  vars.Referer = GetEnvVar("HTTP_REFERER");
  vars.RequestFrom = GetEnvVar("From");
  vars.ContentType = GetEnvVar("Content_Type");
  vars.ContentLength = GetEnvVar("Content_Length");
  vars.UserAgent = GetEnvVar("HTTP_USER_AGENT");
}

std::string ReadQueryString() { return GetEnvVar("QUERY_STRING"); }

void ReadPostBody() {
  long long remaining = StrToInt(State.RequestVars.ContentLength);
  auto& console = platform::CurrentConsole();
  char buffer[65536];
  while (remaining > 0) {
    // Reads in chunks of at most 64 KiB: a ContentLength of 100000 takes 65536 bytes, then 34464.
    size_t want = static_cast<size_t>(std::min<long long>(remaining, sizeof buffer));
    size_t got = console.Read(buffer, want);
    if (got == 0) break;  // the body ended early: keep what came
    State.FormData.append(buffer, got);
    remaining -= static_cast<long long>(got);
  }
}

void WriteOut(std::string_view text) {
  // Empty text makes no call at all.
  if (!text.empty()) platform::CurrentConsole().Write(text);
}

void Stop() { throw RequestEnded{0}; }

}  // namespace mivot
