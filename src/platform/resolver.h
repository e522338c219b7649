// Asynchronous IPv4 host look-ups through c-ares, driven by the poll loop so
// that a look-up can run while the session counts its time-out, and can be
// canceled. c-ares reads /etc/hosts and /etc/resolv.conf itself, so this
// works in the static binary where the name-service switch does not.
#pragma once
#include <ares.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/poll_loop.h"

namespace mivot::platform {

// Resolver errors are reported as this base plus the c-ares status, so they
// share one 16-bit number space with errno values.
inline constexpr int kResolverErrorBase = 20000;

// The c-ares text of a resolver error number; "" when it is none.
std::string ResolverErrorText(int code);

class HostResolver : public PollLoop::Source {
 public:
  // `error` is 0 or a resolver error number; `address` is in network order.
  using Done = std::function<void(int error, uint32_t address)>;

  HostResolver() = default;
  ~HostResolver() override;
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // Starts looking up `host`; `done` runs once, from a later poll pass (or at
  // once when the answer is local). False with `error` when it cannot start.
  bool Start(const std::string& host, Done done, int& error);
  // Ends the look-up in progress; `done` is not called for it.
  void Cancel();
  bool Busy() const { return busy_; }

  void Prepare(std::vector<pollfd>& fds, int& timeout_ms) override;
  void Handle(const pollfd* fds, size_t count) override;

 private:
  static void Finished(void* self, int status, int timeouts, hostent* host);
  ares_channel channel_ = nullptr;
  bool busy_ = false;
  Done done_;
};

}  // namespace mivot::platform
