/*
 * Starts a thread for each job but holds them all at a gate until the last has started, so a
 * failed start means that no job runs.
 */
#include "base/gated_threads.h"

#include <system_error>
#include <utility>

#include "base/thread_start.h"

namespace termsift {

GatedThreads::GatedThreads(std::vector<std::function<void()>> jobs, std::function<void()> stop)
    : jobs_(std::move(jobs)), stop_(std::move(stop)) {
  threads_.reserve(jobs_.size());
  try {
    for (const std::function<void()>& job : jobs_) {
      threads_.push_back(start_thread([this, &job] {
        {
          std::unique_lock lock(mutex_);
          opened_.wait(lock, [&] { return gate_ != Gate::kClosed; });
          if (gate_ == Gate::kStop) return;
        }
        job();
      }));
    }
  } catch (const std::system_error&) {
    // The threads already started are waiting at the gate; joining them before it opens would
    // never return.
    open_gate(Gate::kStop);
    join();
    return;
  }
  open_gate(Gate::kGo);
}

void GatedThreads::open_gate(Gate gate) {
  {
    // Changing the gate under the mutex keeps a thread from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(mutex_);
    gate_ = gate;
  }
  opened_.notify_all();
}

void GatedThreads::join() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace termsift
