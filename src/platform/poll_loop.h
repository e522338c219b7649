// The event loop of the mail session: one poll() call sleeps until a watched
// descriptor is ready, a source's own deadline is due, or the next
// one-second tick comes. No threads and no busy waiting: a pass that waits
// costs one system call and no CPU while it sleeps.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mivot::platform {

class PollLoop {
 public:
  // Something that waits on descriptors (a socket, a resolver).
  class Source {
   public:
    virtual ~Source() = default;
    // Appends the descriptors to wait on; may lower `timeout_ms` (-1 = none).
    virtual void Prepare(std::vector<pollfd>& fds, int& timeout_ms) = 0;
    // Sees poll()'s results for the entries it appended (`count` of them,
    // possibly 0), and runs its handlers.
    virtual void Handle(const pollfd* fds, size_t count) = 0;
  };

  // `source` must stay alive until it is removed.
  void AddSource(Source* source);
  void RemoveSource(Source* source);

  // From now on `on_tick` runs once a second during passes, the first time
  // one second after this call. Calling it again restarts the count.
  void StartTicks(std::function<void()> on_tick);
  void StopTicks();
  bool Ticking() const { return ticking_; }

  // One pass. With `wait`, sleeps until a descriptor is ready or a tick or a
  // source deadline is due; without, only takes what is pending now. Then runs
  // the handlers of the sources and the tick when it is due. A pass with
  // nothing to wait for returns at once.
  void Pass(bool wait);

 private:
  std::vector<Source*> sources_;
  std::function<void()> on_tick_;
  bool ticking_ = false;
  int64_t next_tick_ms_ = 0;
};

// Milliseconds of the monotonic clock.
int64_t MonotonicMs();

}  // namespace mivot::platform
