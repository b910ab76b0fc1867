#include "base/worker_crew.h"

#include <algorithm>
#include <system_error>

#include "base/thread_start.h"
#include "base/waiting.h"

namespace termsift {

WorkerCrew::~WorkerCrew() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerCrew::run(size_t helpers, const std::function<void()>& job,
                     const std::function<void()>& first) {
  try {
    threads_.reserve(helpers);
    while (threads_.size() < helpers) threads_.push_back(start_thread([this] { serve(); }));
  } catch (const std::system_error&) {
    // No room for another thread's stack: the threads there are do the job.
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    seats_ = std::min(helpers, threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  first();
  job();
  {
    std::lock_guard lock(mutex_);
    seats_ = 0;
  }
  // The threads in a job leave it about when the calling thread does: it
  // polls for them before it sleeps.
  const auto all_left = [&] { return running_.load(std::memory_order_acquire) == 0; };
  wait_sleeping(all_left, [&] {
    std::unique_lock lock(mutex_);
    left_.wait(lock, all_left);
  });
}

void WorkerCrew::serve() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && seats_ > 0); });
    if (stopping_) return;
    seen = generation_;
    --seats_;
    running_.fetch_add(1, std::memory_order_relaxed);
    const std::function<void()>& job = *job_;
    lock.unlock();
    job();
    lock.lock();
    // Publishes what the job did to the calling thread, which sees the count
    // fall; under the mutex, so that a calling thread about to sleep is woken.
    if (running_.fetch_sub(1, std::memory_order_release) == 1) left_.notify_one();
  }
}

}  // namespace termsift
