// How every waiting thread of the program waits: threads hand work to each
// other within microseconds, and waking a thread that sleeps costs the
// waker more than that on a virtual machine, so a waiting thread first
// polls for kPollSpan, and only then sleeps (woken by the other side) or
// naps between looks (when the other side is the busy one and never wakes
// anybody).
#ifndef TERMSIFT_BASE_WAITING_H_
#define TERMSIFT_BASE_WAITING_H_

#include <atomic>
#include <chrono>
#include <thread>

namespace termsift {

// How long a waiting thread polls before it sleeps, and how long each of
// its naps lasts: about what a hand-over between two threads takes.
inline constexpr std::chrono::microseconds kPollSpan{50};

// A pause that leaves the core to its sibling, without giving up the CPU,
// which on a busy machine could take milliseconds to come back.
inline void pause_in_poll() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Polls until `ready()`, for at most kPollSpan; true when ready.
template <class Ready>
bool poll_briefly(Ready ready) {
  // Looks between two readings of the clock.
  constexpr int kLooksPerClock = 64;
  const auto until = std::chrono::steady_clock::now() + kPollSpan;
  for (;;) {
    for (int look = 0; look < kLooksPerClock; ++look) {
      if (ready()) return true;
      pause_in_poll();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// Waits until `ready()`: polls, then naps between looks. For a thread whose
// other side never wakes it: that side is the busy one, and a nap costs it
// nothing.
template <class Ready>
void wait_napping(Ready ready) {
  if (poll_briefly(ready)) return;
  while (!ready()) std::this_thread::sleep_for(kPollSpan);
}

// Waits until `ready()`: polls, then calls `sleep`, which returns once the
// other side has made `ready()` true and woken it (a condition variable's
// wait, say).
template <class Ready, class Sleep>
void wait_sleeping(Ready ready, Sleep sleep) {
  if (!poll_briefly(ready)) sleep();
}

}  // namespace termsift

#endif  // TERMSIFT_BASE_WAITING_H_
