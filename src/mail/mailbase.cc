/*
 * Runs one TCP session to the mail server over a poll loop. Open resolves the host (a dotted
 * address directly, a name through the cancellable resolver), picks the port and creates the
 * socket; ConnectSocket then starts a non-blocking connect and waits. Each wait loops on WaitPass
 * while flags are set from outside the loop: by the resolver callback, by TimerTick counting
 * Countdown down each second, by Abort, and by SocketSource, which turns poll results into Notify
 * calls. Every failure goes through Fail, which writes the error page, ends the request and marks
 * the log so the destructor leaves MailTo.log alone.
 */
#include "mail/mailbase.h"

#include <cerrno>
#include <cstring>

#include "gateway/io.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace mivot {

// "a@b|Ann" gives {"a@b", "Ann"}; "a@b|x|y" gives {"a@b", "x|y"}, since only the first bar splits.
std::pair<std::string, std::string> SplitAddress(std::string_view value) {
  size_t bar = value.find('|');
  if (bar == std::string_view::npos) return {std::string(value), ""};
  return {std::string(value.substr(0, bar)), std::string(value.substr(bar + 1))};
}

std::string SocketErrorText(uint16_t code) {
  if (code == 0) return "";
  std::string text;
  if (code > platform::kResolverErrorBase) {
    text = platform::ResolverErrorText(code);
  } else {
    text = std::strerror(code);
    // A strerror text starting with "Unknown error" counts as none, so the numbered fallback below
    // is used instead.
    if (text.rfind("Unknown error", 0) == 0) text.clear();
  }
  if (text.empty()) text = "Winsock Error No. " + std::to_string(code);
  return text;
}

void MailErrorPageHtml(std::string_view html) {
  WriteOut(HtmlHeader);
  WriteOut("<HTML><HEAD>");
  WriteOut("<TITLE>Mailto Error</TITLE>");
  WriteOut("</HEAD><body>");
  WriteOut(
      "<H1>MailTo Error</h1><br>An Error has occurred while trying to send email Please notify "
      "the WebMaster on the referring page and include a copy of the the following error<br>");
  WriteOut("<br>" + std::string(html));
  // The referer is request text and goes into both the href attribute and the link text, so it is
  // escaped.
  const std::string referer = HtmlEscape(State.RequestVars.Referer);
  WriteOut("<br><br>Referring page-> <a href=\"" + referer + "\">" + referer);
  Stop();
}

void MailErrorPage(std::string_view message) { MailErrorPageHtml(HtmlEscape(message)); }

std::string LogFileText(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& entry : log) text += entry + "\r\n";
  return text;
}

TMailBase::TMailBase() = default;

TMailBase::~TMailBase() {
  CloseSocket();
  if (!ended_by_page_ && !log_saved_) {
    try {
      SaveLog();
    } catch (...) {
      // Runs while an ESocketError unwinds; that error is the one reported.
    }
  }
}

void TMailBase::SaveLog() {
  // Marked before writing, so after a failed save the destructor does not try again.
  log_saved_ = true;
  if (platform::WriteFileAtomic("MailTo.log", LogFileText(session_log_)) != 0)
    throw EGatewayError("EFCreateError", "Cannot create file MailTo.log");
}

void TMailBase::Fail(std::string_view message) {
  ended_by_page_ = true;
  MailErrorPage(message);
}

void TMailBase::FailHtml(std::string_view html) {
  ended_by_page_ = true;
  MailErrorPageHtml(html);
}

void TMailBase::StartTimer() {
  // Reloaded at the start of each wait, so TimeOut limits one wait rather than the whole session.
  Countdown = TimeOut;
  loop_.StartTicks([this] { TimerTick(); });
}

void TMailBase::StopTimer() { loop_.StopTicks(); }

void TMailBase::TimerTick() {
  // Exactly 0 only: a TimeOut of 0 or less never expires.
  if (--Countdown != 0) return;
  resolver_.Cancel();
  StopTimer();
  TimedOut = true;
}

void TMailBase::Open() {
  ResolveHost();
  ResolvePort();
  CreateSocket();
}

void TMailBase::ResolveHost() {
  // A dotted address needs no look-up and returns here.
  host_address_ = platform::ParseIPv4(Server);
  if (host_address_ != platform::kNoAddress) return;
  uint32_t found = 0;
  int error = 0;
  bool started = resolver_.Start(
      Server,
      [this, &found](int code, uint32_t address) {
        HostResolved = true;
        ErrorCode = static_cast<uint16_t>(code);
        HasError = code != 0;
        found = address;
      },
      error);
  if (!started) Fail(SocketErrorText(static_cast<uint16_t>(error)));
  loop_.AddSource(&resolver_);
  // Each pass sleeps until a socket event or a tick; the wait ends at the callback, the time-out
  // or Abort.
  StartTimer();
  while (!HostResolved && !TimedOut && !Canceled) WaitPass();
  StopTimer();
  // The resolver is cancelled and taken out of the loop before any report below ends the request.
  resolver_.Cancel();
  loop_.RemoveSource(&resolver_);
  // Checked in this order: a resolver error, then time-out, then cancel.
  if (HostResolved && HasError) Fail(SocketErrorText(ErrorCode));
  if (TimedOut) TimedOutReport();
  if (Canceled) CanceledReport();
  dotted_address_ = platform::DottedText(found);
  // The host address is parsed back from the dotted text, so HostAddress and DottedAddress agree.
  host_address_ = platform::ParseIPv4(dotted_address_);
  if (host_address_ == platform::kNoAddress) Fail("Error resolving remote host");
}

void TMailBase::ResolvePort() {
  if (ServiceName.empty()) Fail("Service name is not specified");
  // The services table is a local file: reading it is immediate, nothing to wait for.
  std::optional<uint16_t> port = platform::ServicePort(ServiceName);
  ServiceResolved = true;
  // The service table beats DefaultPort, and PortOverride beats both: with an override of 2525 the
  // port is 2525 whatever the table says.
  port_ = port ? *port : DefaultPort;
  if (PortOverride != 0) port_ = PortOverride;
}

void TMailBase::CreateSocket() {
  // Any earlier socket is closed first, so Open can run again for a new connection.
  CloseSocket();
  int error = 0;
  socket_ = platform::OpenTcpSocket(error);
  if (socket_ < 0) Fail(SocketErrorText(static_cast<uint16_t>(error)));
}

void TMailBase::ConnectSocket() {
  if (socket_ < 0) Fail(SocketErrorText(EBADF));
  loop_.AddSource(&socket_source_);
  connecting_ = true;
  StartTimer();
  int result = platform::StartConnect(socket_, host_address_, port_);
  // 0 means connected at once; the Notify call clears any earlier error state.
  if (result == 0) {
    Notify(0, false, false);
    Connected = true;
  } else if (result != EINPROGRESS) {
    StopTimer();
    connecting_ = false;
    Fail(SocketErrorText(static_cast<uint16_t>(result)));
  }
  // A refused or failed connection ends the wait at once, not at the time-out.
  while (!Connected && !Canceled && !TimedOut && !HasError) WaitPass();
  StopTimer();
  connecting_ = false;
  // Here cancel is reported before time-out when both are set.
  if (Canceled) CanceledReport();
  if (TimedOut) TimedOutReport();
  // An error counts only when no connection was made.
  if (!Connected && HasError) Fail(SocketErrorText(ErrorCode));
}

void TMailBase::ClearState() {
  Canceled = TimedOut = HasError = HostResolved = ServiceResolved = Connected = false;
  Readable = Writable = false;
  resolver_.Cancel();
}

void TMailBase::Abort() {
  Canceled = true;
  resolver_.Cancel();
}

int TMailBase::CloseSocket() {
  if (socket_ < 0) return -1;
  // Taken out of the loop first, so poll is never given the closed descriptor.
  loop_.RemoveSource(&socket_source_);
  int result = platform::CloseTcpSocket(socket_);
  socket_ = -1;
  connecting_ = want_write_ = false;
  return result;
}

long TMailBase::SendNow(const char* data, size_t size, int& error) {
  if (socket_ < 0) {
    error = EBADF;
    return -1;
  }
  return platform::SendSome(socket_, data, size, error);
}

long TMailBase::ReceiveNow(char* buffer, size_t size, int& error) {
  if (socket_ < 0) {
    error = EBADF;
    return -1;
  }
  return platform::ReceiveSome(socket_, buffer, size, error);
}

void TMailBase::Notify(int error, bool readable, bool writable) {
  // Every notification describes itself only: it overwrites the error state.
  ErrorCode = static_cast<uint16_t>(error);
  HasError = error != 0;
  // With an error, Readable and Writable stay as they were; they are set here and cleared only by
  // ClearState.
  if (error) return;
  if (readable) Readable = true;
  if (writable) Writable = true;
}

void TMailBase::SocketSource::Prepare(std::vector<pollfd>& fds, int& timeout_ms) {
  TMailBase& base = owner_;
  // After an error the descriptor would report it again at every pass; and a
  // read event already noted needs no watching until it is taken.
  if (base.socket_ < 0 || base.HasError) return;
  short events = 0;
  // While connecting, writability signals that the connect has finished.
  if (base.connecting_ || base.want_write_) events |= POLLOUT;
  // No read interest while connecting, nor while a read already noted has not been taken.
  if (!base.connecting_ && !base.Readable) events |= POLLIN;
  if (events) fds.push_back(pollfd{base.socket_, events, 0});
}

void TMailBase::SocketSource::Handle(const pollfd* fds, size_t count) {
  TMailBase& base = owner_;
  // Prepare adds at most one entry, so only the first is read.
  if (count == 0 || fds[0].revents == 0) return;
  short revents = fds[0].revents;
  if (base.connecting_) {
    // Both success and failure of a connect wake poll; PendingError tells which.
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
      int error = platform::PendingError(base.socket_);
      base.Notify(error, false, false);
      if (!error) base.Connected = true;
    }
    return;
  }
  int error = (revents & POLLERR) ? platform::PendingError(base.socket_) : 0;
  // POLLHUP is passed on as readable, since a read then returns the end of the stream.
  base.Notify(error, (revents & (POLLIN | POLLHUP)) != 0, (revents & POLLOUT) != 0);
}

}  // namespace mivot
