/*
 * Runs a single CGI request. HandleRequest captures the environment, reads the form data, takes
 * the common fields out of it and dispatches on the command field. RunGateway wraps it and turns
 * every way of ending into an exit code. GetField removes each field it reads from State.FormData,
 * so the fields read here are gone before a handler fills the rest into a page.
 */
#include "gateway/dispatch.h"

#include <new>

#include "commands/commands.h"
#include "gateway/config.h"
#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"

namespace mivot {

void HandleRequest() {
  CaptureEnvironment();
  TRequestVars& vars = State.RequestVars;
  State.WWWRoot = ReadConfig("Config", "wwwroot");
  // 19 is the length of "multipart/form-data", so parameters after it, such as a boundary, do not
  // stop the match. An upload is handled whole and then ends the request.
  if (ToLowerAscii(vars.ContentType.substr(0, 19)) == "multipart/form-data") {
    ReceiveUpload();
    Stop();
  }
  if (vars.RequestMethod == "GET") State.FormData = ReadQueryString();
  if (vars.RequestMethod == "POST") ReadPostBody();
  // Counted before any field is taken out, so it gives the length as received.
  State.FormLength = std::to_string(State.FormData.size());

  std::string command = ToUpperAscii(GetField("command"));
  State.URLReferal = GetField("URLReferal");
  State.IOPath = GetField("IO-Path");
  State.InFile = GetField("I-File");
  State.InPath = State.WWWRoot + State.IOPath + State.InFile;
  State.OutFile = GetField("O-File");
  State.OutPath = State.WWWRoot + State.IOPath + State.OutFile;

  if (command == "CGITEST") {
    ShowEnvironment();
  } else if (command == "TEMPLATE") {
    State.FillMode = 'R';
    UpdatePage();
  } else if (command == "GUESTBOOK") {
    Guestbook();
  } else if (command == "EXECUTE") {
    ExecuteProgram();
  } else if (command == "INSERT") {
    State.FillMode = 'I';
    // "SO-Path" names the pages' directory in full, without the web root.
    State.IOPath = GetField("SO-Path");
    State.InPath = State.IOPath + State.InFile;
    State.OutPath = State.IOPath + State.OutFile;
    UpdatePage();
  } else if (command == "DOWNLOAD") {
    Download();
  } else if (command == "MAILTO") {
    MailForm();
  } else {
    MessagePage("Generale.htm", "Nothing to do? (" + HtmlEscape(command) + ")");
  }
}

int RunGateway(const std::string& module) {
  ResetState();
  try {
    HandleRequest();
    Stop();
  } catch (const RequestEnded& ended) {
    return ended.ExitCode;
  } catch (const EGatewayError& error) {
    WriteOut(UnhandledErrorReport(error, module));
  } catch (const std::bad_alloc&) {
    WriteOut(UnhandledErrorReport(EGatewayError("EOutOfMemory", "Out of memory"), module));
  }
  return 1;
}

}  // namespace mivot
