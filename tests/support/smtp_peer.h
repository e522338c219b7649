// A scripted SMTP server for tests: listens on a loopback port, serves one
// connection on its own thread, records every line it receives and answers
// with chosen replies. Everything is bounded: the peer gives up after
// `Script::give_up_ms` and the destructor stops it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mivot {
class TSMTP;
}

namespace mivot::test {

class SmtpPeer {
 public:
  struct Script {
    // Written one chunk per write, `chunk_pause_ms` apart, so that the client
    // sees them in separate reads.
    std::vector<std::string> greeting = {"220 peer.test ready\r\n"};
    int chunk_pause_ms = 150;
    // Replies chosen by the start of the received line (first match wins);
    // "." stands for the end of the message text. Unmatched commands get a
    // 250, DATA a 354, QUIT a 221 and then the connection is closed. The reply
    // "" never answers; "CLOSE" closes the connection; "RESET" aborts it.
    std::vector<std::pair<std::string, std::string>> replies;
    // Every reply is held back this long (a slow server).
    int reply_delay_ms = 0;
    // Close the connection at once after accepting it.
    bool close_at_once = false;
    // Send nothing at all, not even the greeting.
    bool silent = false;
    int give_up_ms = 20000;
  };

  explicit SmtpPeer(Script script);
  SmtpPeer() : SmtpPeer(Script{}) {}
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  uint16_t port() const { return port_; }
  // Waits (bounded) until the session is over, then gives every line
  // received, without its CR LF, in order: commands and message text alike.
  std::vector<std::string> Lines();
  // The message text lines as they came (still dot-stuffed), without the final ".".
  std::vector<std::string> DataLines();
  // Whether a client connected at all.
  bool Accepted();

 private:
  void Serve();
  void Finish();
  Script script_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> data_lines_;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> done_{false};
};

// A loopback port on which nobody listens: connecting there is refused.
uint16_t RefusingPort();

// What an in-process run of mail code wrote, and whether it ended the request
// (with a page) instead of returning.
struct Captured {
  std::string out;
  bool ended = false;
};
// Runs `body` with standard output captured and Referer set to `referer`.
Captured RunCaptured(const std::function<void()>& body, const std::string& referer = "");

// One whole transaction against `peer`: a TSMTP on 127.0.0.1 at the peer's
// port, set up by `setup`, runs Open, Connect, SendMail, Quit and CloseSocket,
// and is destroyed (which may write MailTo.log) before the peer's record is taken.
struct MailRun {
  Captured run;
  std::vector<std::string> lines;  // all the peer received
  std::vector<std::string> data;   // the message text as received
  std::vector<std::string> log;    // the component's SessionLog at its end
};
MailRun RunTransaction(SmtpPeer& peer, const std::function<void(TSMTP&)>& setup);

// Makes a fresh temporary directory the working directory (MailTo.log is
// written there) and goes back on destruction.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const;

 private:
  std::string saved_;
  std::string path_;
};

}  // namespace mivot::test
