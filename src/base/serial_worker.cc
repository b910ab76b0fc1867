/*
 * Passes jobs to one thread through a single slot: post() fills it, serve() takes the job and runs
 * it unlocked, and wait() collects the failure.
 */
#include "base/serial_worker.h"

#include <utility>

#include "base/thread_start.h"

namespace termsift {

SerialWorker::SerialWorker() : thread_(start_thread([this] { serve(); })) {}

SerialWorker::~SerialWorker() {
  {
    MutexLock lock(mutex_);
    // Must come before stopping_ is set: serve() tests stopping_ first and would leave a job still
    // in the slot unrun.
    wait_for_job();
    stopping_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    job_ = std::move(job);
    failure_ = nullptr;
  }
  posted_.notify_one();
}

std::exception_ptr SerialWorker::wait() {
  MutexLock lock(mutex_);
  wait_for_job();
  return std::exchange(failure_, nullptr);
}

void SerialWorker::wait_for_job() {
  while (job_ || running_) mutex_.wait(done_);
}

void SerialWorker::serve() {
  MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && !job_) mutex_.wait(posted_);
    if (stopping_) return;
    std::function<void()> job = std::move(job_);
    running_ = true;
    mutex_.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Destroys the job's captures while unlocked and before running_ falls, so they are gone when
    // wait() returns.
    job = nullptr;
    mutex_.lock();
    failure_ = std::move(failure);
    running_ = false;
    done_.notify_all();
  }
}

}  // namespace termsift
