// The one request state of the process: what the request carries and the
// texts that the steps of a command hand to one another. Every gateway
// operation and command handler reads and writes `State` directly.
#pragma once
#include <string>

namespace mivot {

struct TRequestVars {
  std::string ServerSoftware, ServerName, GatewayInterface, ServerPort, RequestMethod,
      PathInfo, PathTranslated, RemoteHost, RemoteAddr, RemoteIdent, Referer, RequestFrom,
      ContentType, ContentLength, UserAgent;
};

struct TRequestState {
  TRequestVars RequestVars;
  std::string FormData;    // url-encoded pairs; consumed field by field
  std::string FormLength;  // decimal length of FormData as received
  std::string PageText;    // the page or template being built
  std::string WorkText;    // scratch text of decoding and replacing
  char FillMode = '\0';    // 'I' inserts after markers, anything else replaces
  std::string WWWRoot, URLReferal, IOPath, InFile, OutFile, InPath, OutPath;
  std::string AddPath, CommandLine, ProgramOutput;
};

extern TRequestState State;

// Back to the empty state of process start (for in-process runs).
void ResetState();

}  // namespace mivot
