// MAILTO: sends the form, or a page template filled with it, as an e-mail
// through the SMTP server of [CONFIG] SMTPServer, to a recipient that the
// site allows, and answers with a redirect or the success page.
#include <string>

#include "commands/commands.h"
#include "gateway/config.h"
#include "gateway/confine.h"
#include "gateway/form_decoding.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "mail/Smtp.h"

namespace mivot {
namespace {

bool IsListSeparator(char c) { return c == ',' || c == ';' || static_cast<unsigned char>(c) <= 0x20; }

// Whether `address` may receive mail from forms: it equals an entry of the
// allow-list, or its domain is an "@domain" entry (ASCII case ignored). An
// address with blanks, control bytes or angle brackets is never allowed, so
// nothing can ride along in the envelope command.
bool RecipientAllowed(const std::string& address, const std::string& allowed) {
  if (address.empty()) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>') return false;
  size_t at = address.find('@');
  bool one_at = at != std::string::npos && address.find('@', at + 1) == std::string::npos;
  size_t i = 0;
  while (i < allowed.size()) {
    while (i < allowed.size() && IsListSeparator(allowed[i])) ++i;
    size_t start = i;
    while (i < allowed.size() && !IsListSeparator(allowed[i])) ++i;
    std::string_view entry(allowed.data() + start, i - start);
    if (entry.empty()) continue;
    if (entry.front() == '@') {
      if (one_at && EqualsIgnoreCase(std::string_view(address).substr(at), entry)) return true;
    } else if (EqualsIgnoreCase(address, entry)) {
      return true;
    }
  }
  return false;
}

// Cuts `text` into lines at each CR LF; the rest is left in `text`.
void TakeLines(std::string& text, TStringList& lines) {
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n")) {
    lines.push_back(text.substr(0, end));
    text.erase(0, end + 2);
  }
}

// The template named by I-File, filled with the remaining fields.
TStringList TemplateBody() {
  ConfinePath(State.InPath);
  State.PageText.clear();
  LoadPage(State.InPath, "");
  FillFields("<!", ">");  // a mail body is not HTML: values go in unescaped
  State.WorkText = State.PageText;
  FillStandardTags();
  State.PageText = State.WorkText;
  TStringList lines;
  TakeLines(State.PageText, lines);
  lines.push_back(State.PageText);
  lines.push_back(" ");
  return lines;
}

// One "name=value" line per remaining field, both decoded.
TStringList FieldListBody() {
  std::string text;
  std::string& form = State.FormData;
  for (size_t amp = form.find('&'); amp != std::string::npos; amp = form.find('&')) {
    text += URLDecode(form.substr(0, amp)) + "\r\n";
    form.erase(0, amp + 1);
  }
  text += URLDecode(form);
  form.clear();
  TStringList lines;
  TakeLines(text, lines);
  lines.push_back(text + " ");
  lines.push_back(" ");
  return lines;
}

// [CONFIG] SMTPPort, or 0 when it is not set.
uint16_t ConfiguredPort() {
  std::string value = ReadConfig("CONFIG", "SMTPPort");
  if (value == kNotFound) return 0;
  unsigned long port = 0;
  bool valid = !value.empty() && value.size() <= 5;
  for (char c : value) {
    if (c < '0' || c > '9') valid = false;
    else port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!valid || port == 0 || port > 65535) MailErrorPage("Invalid SMTPPort value " + value);
  return static_cast<uint16_t>(port);
}

}  // namespace

void MailForm() {
  std::string server = ReadConfig("CONFIG", "SMTPServer");
  if (server == kNotFound) MessagePage("generale.htm", "SMTP server not set!<br>");
  std::string recipient = GetField("SMTPTo");
  std::string sender = GetField("SMTPFrom");
  std::string subject = GetField("SMTPSubject");
  // No open relay: only the site's own addresses receive form mail.
  if (!RecipientAllowed(SplitAddress(recipient).first, ReadConfig("CONFIG", "AllowedRecipients")))
    MessagePage("generale.htm", "Recipient not allowed!<br>");
  uint16_t port = ConfiguredPort();

  // The body is built before the component exists: a page that ends the
  // request here leaves the earlier MailTo.log alone.
  bool with_template = State.InPath != State.WWWRoot + State.IOPath;
  TStringList body = with_template ? TemplateBody() : FieldListBody();

  {
    TSMTP smtp;
    smtp.Server = server;
    smtp.PortOverride = port;
    smtp.From = sender;
    smtp.Recipient = recipient;
    smtp.Subject = subject;
    smtp.Body = std::move(body);
    // An ESocketError leaves here; the destructor closes the socket and
    // writes MailTo.log while it unwinds to the unhandled-error report.
    smtp.Open();
    smtp.Connect();
    smtp.SendMail();
    smtp.Quit();
    smtp.CloseSocket();
    smtp.SaveLog();
  }
  FinishCommand("success.htm", "Email Has been sent!");
}

}  // namespace mivot
