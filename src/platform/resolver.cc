/*
 * Runs one IPv4 look-up at a time on a c-ares channel driven by the poll loop. Start creates the
 * channel on first use and sends the query; Prepare gives the loop the channel's sockets and next
 * timeout, Handle feeds ready sockets back to c-ares, and Finished turns the c-ares result into
 * the Done call. All of them share busy_, which records whether an answer is still wanted.
 */
#include "platform/resolver.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace mivot::platform {

std::string ResolverErrorText(int code) {
  // 0 and errno values lie at or below the base, so only numbers above it stand for c-ares
  // statuses.
  if (code <= kResolverErrorBase) return "";
  return ares_strerror(code - kResolverErrorBase);
}

HostResolver::~HostResolver() {
  Cancel();
  if (channel_) ares_destroy(channel_);
}

bool HostResolver::Start(const std::string& host, Done done, int& error) {
  if (!channel_) {
    // A function-local static makes ares_library_init run once per process; if it fails, that
    // status is kept and every later Start reports it.
    static const int library = ares_library_init(ARES_LIB_INIT_ALL);
    int status = library;
    if (status == ARES_SUCCESS) status = ares_init(&channel_);
    if (status != ARES_SUCCESS) {
      channel_ = nullptr;
      error = kResolverErrorBase + status;
      return false;
    }
  }
  // Cancels before taking the new callback, so the previous look-up's callback never runs.
  Cancel();
  if (host.find('\0') != std::string::npos) {
    error = kResolverErrorBase + ARES_EBADNAME;
    return false;
  }
  done_ = std::move(done);
  busy_ = true;
  // c-ares gets this as its argument, so the resolver must outlive the query; the destructor
  // cancels it. busy_ is set first because Finished may run inside this call when the answer is
  // local.
  ares_gethostbyname(channel_, host.c_str(), AF_INET, &HostResolver::Finished, this);
  return true;
}

void HostResolver::Finished(void* self, int status, int, hostent* host) {
  auto* resolver = static_cast<HostResolver*>(self);
  // The destructor's ares_destroy also reports unfinished queries through this callback, after
  // Cancel has cleared busy_.
  if (!resolver->busy_) return;  // canceled: c-ares still reports it
  resolver->busy_ = false;
  // The callback is moved out and busy_ cleared before it runs, so done may start a new look-up
  // without the new callback being cleared afterwards.
  Done done = std::move(resolver->done_);
  resolver->done_ = nullptr;
  uint32_t address = 0;
  int error = 0;
  if (status != ARES_SUCCESS) {
    error = kResolverErrorBase + status;
  } else if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0]) {
    error = kResolverErrorBase + ARES_ENODATA;
  } else {
    // Takes only the first address; AF_INET entries are four bytes, already in network order.
    std::memcpy(&address, host->h_addr_list[0], 4);
  }
  if (done) done(error, address);
}

void HostResolver::Cancel() {
  if (!busy_) return;
  busy_ = false;
  done_ = nullptr;
  if (channel_) ares_cancel(channel_);
}

void HostResolver::Prepare(std::vector<pollfd>& fds, int& timeout_ms) {
  if (!busy_ || !channel_) return;
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  // Each pair of mask bits says whether socket slot i wants reading or writing; a slot with
  // neither bit adds no entry.
  int mask = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
    if (events) fds.push_back(pollfd{sockets[i], events, 0});
  }
  timeval limit;
  if (timeval* due = ares_timeout(channel_, nullptr, &limit)) {
    // Microseconds round up, so poll does not wake just before the c-ares deadline and find
    // nothing due; for example, 1 s and 200 µs gives 1001 ms.
    int ms = static_cast<int>(due->tv_sec * 1000 + (due->tv_usec + 999) / 1000);
    if (timeout_ms < 0 || ms < timeout_ms) timeout_ms = ms;
  }
}

void HostResolver::Handle(const pollfd* fds, size_t count) {
  if (!busy_ || !channel_) return;
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    if (!fds[i].revents) continue;
    any = true;
    ares_socket_t read_fd =
        (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
    ares_socket_t write_fd = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
    ares_process_fd(channel_, read_fd, write_fd);
    // busy_ is false once the look-up has finished or a callback canceled it, so the remaining
    // entries belong to no look-up.
    if (!busy_) return;
  }
  // Nothing ready: let c-ares handle its own time-outs and retries.
  if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

}  // namespace mivot::platform
