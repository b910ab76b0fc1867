// Polling, the way every waiting thread of the program begins to wait:
// threads hand work to each other within microseconds, and waking a thread
// that sleeps costs the waker more than that on a virtual machine, so a
// waiting thread looks for a while before it sleeps (or naps) at all.
#ifndef TERMSIFT_BASE_PAUSE_IN_POLL_H_
#define TERMSIFT_BASE_PAUSE_IN_POLL_H_

#include <atomic>
#include <chrono>

namespace termsift {

// A pause that leaves the core to its sibling, without giving up the CPU,
// which on a busy machine could take milliseconds to come back.
inline void pause_in_poll() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Polls until `ready()`, for at most `span`; true when ready.
template <class Ready>
bool poll_for(std::chrono::steady_clock::duration span, Ready ready) {
  // Looks between two readings of the clock.
  constexpr int kLooksPerClock = 64;
  const auto until = std::chrono::steady_clock::now() + span;
  for (;;) {
    for (int look = 0; look < kLooksPerClock; ++look) {
      if (ready()) return true;
      pause_in_poll();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace termsift

#endif  // TERMSIFT_BASE_PAUSE_IN_POLL_H_
