// One turn of a polling loop.
#ifndef TERMSIFT_BASE_PAUSE_IN_POLL_H_
#define TERMSIFT_BASE_PAUSE_IN_POLL_H_

#include <atomic>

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

}  // namespace termsift

#endif  // TERMSIFT_BASE_PAUSE_IN_POLL_H_
