#include "base/thread_start.h"

#include <atomic>
#include <utility>

namespace termsift {

namespace {

// Set before any thread starts; atomic all the same, so that a guard that
// a test sets and clears is no data race.
std::atomic<ThreadCreationGuard> creation_guard = nullptr;

}  // namespace

void set_thread_creation_guard(ThreadCreationGuard guard) {
  creation_guard.store(guard, std::memory_order_release);
}

std::thread start_thread(std::function<void()> body) {
  const ThreadCreationGuard guard = creation_guard.load(std::memory_order_acquire);
  if (guard == nullptr) return std::thread(std::move(body));
  std::thread thread;
  guard([&] { thread = std::thread(std::move(body)); });
  return thread;
}

}  // namespace termsift
