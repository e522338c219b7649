/*
 * Writes a diagnostic HTML page after the header: the raw form data, then fifteen labelled request
 * values, one per line. Every submitted or request-supplied value passes through HtmlEscape first,
 * so markup sent in a field is shown as text rather than rendered.
 */
#include "commands/commands.h"
#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"

namespace mivot {

void ShowEnvironment() {
  const TRequestVars& vars = State.RequestVars;
  WriteOut(HtmlHeader);
  WriteOut("<HTML><HEAD>");
  WriteOut("<TITLE>Sample CGI output</TITLE>");
  WriteOut("</HEAD><body>");
  WriteOut("<H1>CGI + Enviroment Output</H1>");
  WriteOut("<p>Here is the information you submitted in the form including hidden");
  WriteOut(" data and some of the Enviroment variables.");
  WriteOut("<hr size=3>");
  // The whole form string goes out as one escaped line, separators and percent-encoding included.
  WriteOut(HtmlEscape(State.FormData) + "<br>");
  WriteOut("<hr size=3>");
  // Label and pointer pairs: each pointer refers to a string in State, which outlives the loop
  // below.
  const std::pair<const char*, const std::string*> lines[] = {
      {"Server_Software:= ", &vars.ServerSoftware},
      {"Server_Name:= ", &vars.ServerName},
      {"CGI_Version:= ", &vars.GatewayInterface},
      {"Request_Method:= ", &vars.RequestMethod},
      {"Path_Info:= ", &vars.PathInfo},
      {"Path_Translated:= ", &vars.PathTranslated},
      {"Remote_Host:= ", &vars.RemoteHost},
      {"Remote_Address:= ", &vars.RemoteAddr},
      {"Referer:= ", &vars.Referer},
      {"From:= ", &vars.RequestFrom},
      {"Content_Type:= ", &vars.ContentType},
      {"Content_Length:= ", &vars.ContentLength},
      {"Server_Port:= ", &vars.ServerPort},
      {"User_Agent:= ", &vars.UserAgent},
      {"String_Length:= ", &State.FormLength},
  };
  // Each line is label, escaped value, then a break tag.
  for (const auto& [label, value] : lines) WriteOut(label + HtmlEscape(*value) + "<br>");
}

}  // namespace mivot
