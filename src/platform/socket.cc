/*
 * Thin wrappers over BSD socket calls for a non-blocking IPv4 TCP client, plus a reader for the
 * services table. Sockets are opened non-blocking, so a connect runs on in the background and the
 * caller waits for the socket to become writable, then reads PendingError. SendSome and
 * ReceiveSome move what the kernel takes now, retry on EINTR and report EWOULDBLOCK as EAGAIN. The
 * port look-up parses /etc/services text directly.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace mivot::platform {

uint32_t ParseIPv4(const std::string& text) {
  if (text.find('\0') != std::string::npos) return kNoAddress;
  // inet_addr also accepts the shorter and hexadecimal forms, such as "127.1".
  return ::inet_addr(text.c_str());
}

std::string DottedText(uint32_t address) {
  // The bytes are read in memory order, which for a network-order value is the dotted order on any
  // host.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

int OpenTcpSocket(int& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

int StartConnect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  // An interrupted connect carries on in the background, so it is treated like EINPROGRESS and
  // finished through poll and PendingError.
  return errno == EINTR ? EINPROGRESS : errno;
}

int PendingError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR is 0 once a connect has succeeded; a nonzero value tells why it failed.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

long SendSome(int fd, const char* data, size_t size, int& error) {
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    // EWOULDBLOCK and EAGAIN may be different values on some systems, so callers only need to test
    // for EAGAIN.
    error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

long ReceiveSome(int fd, char* buffer, size_t size, int& error) {
  for (;;) {
    ssize_t got = ::recv(fd, buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

int CloseTcpSocket(int fd) { return ::close(fd); }

std::optional<uint16_t> ServicePortIn(const std::string& text, const std::string& service) {
  // Lines are "name port/protocol [aliases...] [# comment]".
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    // Text from "#" on is dropped before splitting, so a comment word never counts as an alias.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 2) continue;
    size_t slash = words[1].find('/');
    // Only tcp entries count; for example, "smtp 25/tcp mail" gives 25 for "smtp" or "mail", while
    // "smtp 25/udp" is skipped.
    if (slash == std::string::npos || words[1].substr(slash + 1) != "tcp") continue;
    bool named = words[0] == service;
    for (size_t w = 2; w < words.size() && !named; ++w) named = words[w] == service;
    if (!named) continue;
    std::string digits = words[1].substr(0, slash);
    // More than five digits can never be 65535 or less, and the limit keeps port small; "99999"
    // passes here but fails the range test below.
    if (digits.empty() || digits.size() > 5) continue;
    unsigned long port = 0;
    bool valid = true;
    for (char c : digits) {
      if (c < '0' || c > '9') valid = false;
      else port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    // Port 0 or any non-digit makes this line skipped and the search go on, so a valid later entry
    // can still match.
    if (valid && port > 0 && port <= 65535) return static_cast<uint16_t>(port);
  }
  return std::nullopt;
}

std::optional<uint16_t> ServicePort(const std::string& service) {
  std::string text;
  if (ReadWholeFile("/etc/services", text) != 0) return std::nullopt;
  return ServicePortIn(text, service);
}

}  // namespace mivot::platform
