/*
 * Runs single-threaded passes over the registered sources. Each pass asks every source for its
 * descriptors and deadline, sleeps in one poll() call, then hands each source its slice of the
 * results and runs the one-second tick when it is due. The first vector records where each
 * source's entries begin, so each slice can be handed back to the right source.
 */
#include "platform/poll_loop.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace mivot::platform {

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PollLoop::AddSource(Source* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
    sources_.push_back(source);
}

void PollLoop::RemoveSource(Source* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void PollLoop::StartTicks(std::function<void()> on_tick) {
  on_tick_ = std::move(on_tick);
  ticking_ = true;
  next_tick_ms_ = MonotonicMs() + 1000;
}

void PollLoop::StopTicks() { ticking_ = false; }

void PollLoop::Pass(bool wait) {
  std::vector<pollfd> fds;
  // One extra slot holds the end of the last slice, so source i owns the entries from first[i] up
  // to first[i+1].
  std::vector<size_t> first(sources_.size() + 1, 0);
  int timeout_ms = -1;
  // Handlers may add or remove sources; work on this pass's list.
  std::vector<Source*> sources = sources_;
  for (size_t i = 0; i < sources.size(); ++i) {
    first[i] = fds.size();
    sources[i]->Prepare(fds, timeout_ms);
  }
  first[sources.size()] = fds.size();
  if (ticking_) {
    // Clamped at 0, so an overdue tick makes poll return at once.
    int64_t until_tick = std::max<int64_t>(0, next_tick_ms_ - MonotonicMs());
    if (timeout_ms < 0 || until_tick < timeout_ms) timeout_ms = static_cast<int>(until_tick);
  }
  if (!wait) timeout_ms = 0;
  // With no descriptors and no timeout, poll would sleep forever.
  if (timeout_ms < 0 && fds.empty()) return;  // nothing could ever wake us

  int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) {
    // On EINTR the results are cleared and the handlers still run with no events, so sources
    // driven by deadlines get their turn; any other error ends the pass with no handlers and no
    // tick.
    if (errno != EINTR) return;
    for (pollfd& entry : fds) entry.revents = 0;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    // Skips a source that an earlier handler removed during this pass, since its pointer may no
    // longer be valid.
    if (std::find(sources_.begin(), sources_.end(), sources[i]) == sources_.end()) continue;
    sources[i]->Handle(fds.data() + first[i], first[i + 1] - first[i]);
  }
  if (ticking_ && MonotonicMs() >= next_tick_ms_) {
    // Missed ticks are not made up: one late tick, then the next a second on.
    next_tick_ms_ += 1000;
    int64_t now = MonotonicMs();
    // For example, with the tick due at 5000 and the pass at 7300, next becomes 6000, which has
    // already passed, so it is reset to 8300.
    if (next_tick_ms_ <= now) next_tick_ms_ = now + 1000;
    if (on_tick_) on_tick_();
  }
}

}  // namespace mivot::platform
