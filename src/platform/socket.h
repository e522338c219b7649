// Non-blocking IPv4 TCP sockets for the mail session, and the port of a
// service from /etc/services. Failures come back as errno values; nothing
// here blocks, and nothing uses the name-service switch (the release binary
// is static).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mivot::platform {

inline constexpr uint32_t kNoAddress = 0xFFFFFFFFu;  // INADDR_NONE

// The network-order address of a dotted IPv4 text (the forms inet_addr
// takes); kNoAddress for anything else.
uint32_t ParseIPv4(const std::string& text);

// The four bytes of a network-order address as "a.b.c.d".
std::string DottedText(uint32_t address);

// A non-blocking TCP socket with TCP_NODELAY (lines go out at once instead of
// waiting for the peer's delayed ACK); -1 with `error` set on failure.
int OpenTcpSocket(int& error);

// Starts connecting `fd` to `address`:`port` (network order, host order).
// Returns 0 when connected at once, EINPROGRESS while it goes on, else errno.
int StartConnect(int fd, uint32_t address, uint16_t port);

// The pending error of a socket (SO_ERROR); reading it clears it.
int PendingError(int fd);

// Sends or receives what can be moved now. Returns the byte count; -1 with
// `error` set on failure (EAGAIN when nothing can move now). Sending never
// raises SIGPIPE. Receiving returns 0 when the peer closed the connection.
long SendSome(int fd, const char* data, size_t size, int& error);
long ReceiveSome(int fd, char* buffer, size_t size, int& error);

// Closes the socket; the result of close().
int CloseTcpSocket(int fd);

// The TCP port of `service` in the services table text (name or alias,
// exact case), or nullopt.
std::optional<uint16_t> ServicePortIn(const std::string& services_text,
                                      const std::string& service);
// The same from /etc/services.
std::optional<uint16_t> ServicePort(const std::string& service);

}  // namespace mivot::platform
