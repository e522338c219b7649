/*
 * A scripted SMTP server on a loopback port for mail tests: SmtpPeer accepts one connection on a
 * background thread, sends the scripted greeting, records each CRLF-terminated line, and answers
 * from the script's prefix table or built-in defaults. RunTransaction drives a TSMTP client
 * against it inside RunCaptured, which captures console output and catches RequestEnded. The
 * serving thread and the readers share lines_ and data_lines_ under mutex_, plus the flags
 * accepted_ and done_. ScopedWorkDir moves the process into a fresh temporary directory for its
 * lifetime.
 */
#include "support/smtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "gateway/errors.h"
#include "gateway/request_state.h"
#include "mail/Smtp.h"
#include "platform/console.h"
#include "support/cgi_run.h"
#include <cstring>
#include <stdexcept>

namespace mivot::test {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ListenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one and getsockname reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("listen failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; on error the rest is
    // dropped.
    ssize_t put = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace

Captured RunCaptured(const std::function<void()>& body, const std::string& referer) {
  platform::Console& console = platform::CurrentConsole();
  platform::Console saved = console;
  Captured result;
  console.Write = [&](std::string_view bytes) { result.out.append(bytes); };
  State.RequestVars.Referer = referer;
  try {
    body();
  } catch (const RequestEnded&) {
    result.ended = true;
  } catch (...) {
    // Restored before rethrowing so later code does not write into a dead lambda.
    console = saved;
    throw;
  }
  console = saved;
  return result;
}

MailRun RunTransaction(SmtpPeer& peer, const std::function<void(TSMTP&)>& setup) {
  MailRun result;
  {
    // Scoped so the client object ends before the peer's lines are collected.
    TSMTP smtp;
    smtp.Server = "127.0.0.1";
    smtp.PortOverride = peer.port();
    setup(smtp);
    result.run = RunCaptured([&] {
      smtp.Open();
      smtp.Connect();
      smtp.SendMail();
      smtp.Quit();
      smtp.CloseSocket();
    });
    result.log = smtp.SessionLog();
  }
  result.lines = peer.Lines();
  result.data = peer.DataLines();
  return result;
}

ScopedWorkDir::ScopedWorkDir() {
  saved_ = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "mivot-mail-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(saved_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedWorkDir::Read(const std::string& name) const { return ReadFile(path_ + "/" + name); }

bool ScopedWorkDir::Has(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

uint16_t RefusingPort() {
  uint16_t port = 0;
  ::close(ListenLoopback(port));
  return port;
}

SmtpPeer::SmtpPeer(Script script) : script_(std::move(script)) {
  listener_ = ListenLoopback(port_);
  // A byte written to this pipe wakes every poll in the serving thread.
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { Serve(); });
}

SmtpPeer::~SmtpPeer() {
  Finish();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void SmtpPeer::Finish() {
  if (!thread_.joinable()) return;
  // Once the thread is done it needs no wake-up; join runs either way.
  if (!done_) {
    char stop = 'x';
    (void)!::write(stop_pipe_[1], &stop, 1);
  }
  thread_.join();
}

std::vector<std::string> SmtpPeer::Lines() {
  // The session is over when the client has closed its side (or the peer gave up).
  // Callers ask once their client has finished: a connection that was made
  // is accepted within moments, and then the session runs to its end.
  int64_t limit = NowMs() + 300;
  // Up to 300 ms for the connection to be accepted; without one the lines come back as they are,
  // usually empty.
  while (!accepted_ && !done_ && NowMs() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  limit = NowMs() + script_.give_up_ms;
  // Then up to give_up_ms for the session to finish.
  while (accepted_ && !done_ && NowMs() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> SmtpPeer::DataLines() {
  Lines();
  std::lock_guard<std::mutex> lock(mutex_);
  return data_lines_;
}

bool SmtpPeer::Accepted() { return accepted_; }

void SmtpPeer::Serve() {
  // One deadline for the whole session caps every wait below.
  const int64_t limit = NowMs() + script_.give_up_ms;
  // Sleeps until `fd` is readable; false when stopped or out of time.
  auto wait_readable = [&](int fd, int64_t until) {
    for (;;) {
      int64_t left = std::min(until, limit) - NowMs();
      if (left <= 0) return false;
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      // Timeout, poll error or a stop byte all end the wait as false.
      if (ready <= 0 || fds[1].revents) return false;
      return true;
    }
  };
  auto pause = [&](int ms) {
    pollfd stop = {stop_pipe_[0], POLLIN, 0};
    // Polls only the stop pipe, so stopping cuts a delay short.
    if (ms > 0) ::poll(&stop, 1, ms);
  };

  int client = -1;
  if (wait_readable(listener_, limit)) client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    done_ = true;
    return;
  }
  accepted_ = true;
  auto close_client = [&](bool reset) {
    if (reset) {
      linger hard = {1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(client);
    client = -1;
  };
  // Accepts, then closes without a greeting.
  if (script_.close_at_once) {
    close_client(false);
    done_ = true;
    return;
  }
  if (!script_.silent) {
    for (size_t i = 0; i < script_.greeting.size(); ++i) {
      // Pauses come between chunks, not before the first, so a greeting can arrive split.
      if (i > 0) pause(script_.chunk_pause_ms);
      WriteAll(client, script_.greeting[i]);
    }
  }

  std::string pending;
  bool in_data = false;
  char buffer[4096];
  while (client >= 0 && wait_readable(client, limit)) {
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    // Only the new bytes (and the one before them) can complete a line.
    size_t from = pending.empty() ? 0 : pending.size() - 1;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending.find("\r\n", from); end != std::string::npos && client >= 0;
         end = pending.find("\r\n")) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        // Inside DATA every line goes to lines_, and all but the lone dot also to data_lines_.
        if (in_data && line != ".") data_lines_.push_back(line);
      }
      if (in_data && line != ".") continue;
      // The terminating dot is matched as key "."; command lines match by their full text.
      std::string key = in_data ? "." : line;
      in_data = false;
      std::string reply;
      bool chosen = false;
      for (const auto& [start, answer] : script_.replies) {
        // The first prefix in script order wins; a "." entry matches only the terminator, not
        // commands that begin with a dot.
        if (key.compare(0, start.size(), start) == 0 && (start != "." || key == ".")) {
          reply = answer;
          chosen = true;
          break;
        }
      }
      // Four characters uppercased, so "quit" matches QUIT; shorter lines keep their whole text.
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!chosen) {
        if (key == ".") reply = "250 2.0.0 Ok: queued\r\n";
        else if (verb == "DATA") reply = "354 End data with <CR><LF>.<CR><LF>\r\n";
        else if (verb == "QUIT") reply = "221 2.0.0 Bye\r\nCLOSE";
        else reply = "250 Ok\r\n";
      }
      // Data mode starts only when DATA is answered with 354; a scripted rejection keeps command
      // mode.
      if (key != "." && verb == "DATA" && reply.rfind("354", 0) == 0) in_data = true;
      if (script_.silent || reply.empty()) continue;
      pause(script_.reply_delay_ms);
      bool close_after = false, reset = false;
      // The CLOSE or RESET marker is stripped, never sent; RESET closes with a hard reset.
      if (reply.size() >= 5 && reply.compare(reply.size() - 5, 5, "CLOSE") == 0) {
        close_after = true;
        reply.resize(reply.size() - 5);
      } else if (reply.size() >= 5 && reply.compare(reply.size() - 5, 5, "RESET") == 0) {
        close_after = reset = true;
        reply.resize(reply.size() - 5);
      }
      WriteAll(client, reply);
      // A closed client (-1) ends both loops.
      if (close_after) close_client(reset);
    }
  }
  if (client >= 0) close_client(false);
  // Set last, so a reader that sees done_ finds every line already stored.
  done_ = true;
}

}  // namespace mivot::test
