// The socket session under the SMTP client: one TCP connection to a mail
// server with a cancellable host look-up, a time-out counted by a one-second
// tick, and the session log that is saved to "MailTo.log". Every wait sleeps
// in poll() until a socket event or the next tick. Also the pieces the whole
// mail subsystem shares: SplitAddress, SocketErrorText, MailErrorPage and the
// error kinds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/errors.h"
#include "platform/poll_loop.h"
#include "platform/resolver.h"

namespace mivot {

// A socket error while sending or receiving; travels to the unhandled-error report.
class ESocketError : public EGatewayError {
 public:
  explicit ESocketError(const std::string& message,
                        ThrowSite where = {__builtin_FILE(), __builtin_LINE()})
      : EGatewayError("ESocketError", message, where) {}
};

// The time-out and cancel reports. They never propagate: `Report` writes the
// mail error page with their message and ends the request.
class ETimedOutError {
 public:
  static constexpr std::string_view kMessage = "Operation timed out";
};
class ECanceledError {
 public:
  static constexpr std::string_view kMessage = "Operation has been canceled";
};

// Address and display name of "address|display name"; cut at the first "|",
// nothing trimmed. Without "|" the whole value is the address.
std::pair<std::string, std::string> SplitAddress(std::string_view value);

// The text of a socket or resolver error number: "" for 0, else the system's
// text, else "Winsock Error No. " and the number.
std::string SocketErrorText(uint16_t code);

// Writes the mail error page with `message` (HTML-escaped) and ends the request.
[[noreturn]] void MailErrorPage(std::string_view message);
// The same with a message that is already HTML (its request text escaped).
[[noreturn]] void MailErrorPageHtml(std::string_view html);

// The session log as "MailTo.log" holds it: each entry followed by CR LF.
std::string LogFileText(const std::vector<std::string>& log);

class TMailBase {
 public:
  TMailBase();
  // Closes the socket if still open and saves the log, unless the request was
  // ended by one of this component's error pages (the earlier log then stays)
  // or SaveLog already ran. A failure to save is not reported here: call
  // SaveLog first where it must be.
  virtual ~TMailBase();
  TMailBase(const TMailBase&) = delete;
  TMailBase& operator=(const TMailBase&) = delete;

  // Published properties.
  std::string Server;   // host name or dotted IPv4 address
  int32_t TimeOut = 60; // seconds one wait may last; 0 or less never expires
  uint16_t DefaultPort = 0;
  // When non-zero, the port to connect to whatever the service table says.
  uint16_t PortOverride = 0;

  // Resolves the server and the port and creates the socket.
  virtual void Open();
  // Connects to the server and waits for the connection.
  void ConnectSocket();
  // Resets the wait flags before a new connection.
  virtual void ClearState();
  // Cancels what is in progress; the running wait ends with the cancel report.
  virtual void Abort();
  // Closes the socket; the result of close(), or -1 when there was none.
  virtual int CloseSocket();
  // Writes SessionLog to "MailTo.log" in the working directory, atomically.
  // A failure throws EFCreateError.
  void SaveLog();

  const std::vector<std::string>& SessionLog() const { return session_log_; }
  const std::string& DottedAddress() const { return dotted_address_; }
  uint32_t HostAddress() const { return host_address_; }
  uint16_t Port() const { return port_; }

 protected:
  // The end of every wait: sleeps in poll() until an event or a tick.
  void WaitPass() { loop_.Pass(true); }
  // Takes the events that are pending now, without sleeping.
  void ProcessPendingEvents() { loop_.Pass(false); }
  void StartTimer();
  void StopTimer();
  // The error pages of this component; they mark the log as not to be saved.
  [[noreturn]] void Fail(std::string_view message);
  [[noreturn]] void FailHtml(std::string_view html);
  [[noreturn]] void TimedOutReport() { Fail(ETimedOutError::kMessage); }
  [[noreturn]] void CanceledReport() { Fail(ECanceledError::kMessage); }

  // Socket operations for the dialogue: what can move now, or -1 with the
  // errno value in `error` (EAGAIN when nothing can move).
  long SendNow(const char* data, size_t size, int& error);
  long ReceiveNow(char* buffer, size_t size, int& error);
  // Asks for a write notification (set while a send is held up).
  void WatchWritable(bool on) { want_write_ = on; }

  std::vector<std::string> session_log_;
  std::string ServiceName;
  int socket_ = -1;
  int32_t Countdown = 0;
  bool TimedOut = false;
  bool Canceled = false;
  bool HostResolved = false;
  bool ServiceResolved = false;
  bool Connected = false;
  bool Readable = false;
  bool Writable = false;
  bool HasError = false;
  uint16_t ErrorCode = 0;

 private:
  class SocketSource : public platform::PollLoop::Source {
   public:
    explicit SocketSource(TMailBase& owner) : owner_(owner) {}
    void Prepare(std::vector<pollfd>& fds, int& timeout_ms) override;
    void Handle(const pollfd* fds, size_t count) override;

   private:
    TMailBase& owner_;
  };

  void ResolveHost();
  void ResolvePort();
  void CreateSocket();
  void TimerTick();
  // The socket notification: an error code (0 = none) and, without error,
  // whether the socket became readable, writable or connected.
  void Notify(int error, bool readable, bool writable);

  platform::PollLoop loop_;
  platform::HostResolver resolver_;
  SocketSource socket_source_{*this};
  uint32_t host_address_ = 0;
  std::string dotted_address_;
  uint16_t port_ = 0;
  bool connecting_ = false;
  bool want_write_ = false;
  bool ended_by_page_ = false;
  bool log_saved_ = false;
};

}  // namespace mivot
