// Threads that begin their work together or not at all: a thread the system
// refuses to start leaves the others waiting at the gate, which then sends
// them home, so the caller can do the work itself with nothing half done.
//
// Thread safety: the owner's thread calls every member; each job runs on a
// thread of its own (started through start_thread), and what a job touches
// is the job's to say. The gate crosses under the mutex.
#ifndef TERMSIFT_BASE_GATED_THREADS_H_
#define TERMSIFT_BASE_GATED_THREADS_H_

#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace termsift {

class GatedThreads {
 public:
  // Starts a thread for each job; the jobs run once every thread has
  // started. When one cannot be started, no job runs and running() is
  // false. `stop`, when given, asks the jobs to end: the destructor calls
  // it before joining, so that however the owner's scope ends (a merge cut
  // short by an error among them) no job is left waiting on it.
  explicit GatedThreads(std::vector<std::function<void()>> jobs, std::function<void()> stop = {});
  // Asks the jobs to end, then joins the threads.
  // REQUIRES: without `stop`, the jobs come to an end by themselves.
  ~GatedThreads() {
    if (stop_) stop_();
    join();
  }
  GatedThreads(const GatedThreads&) = delete;
  GatedThreads& operator=(const GatedThreads&) = delete;

  bool running() const { return !threads_.empty(); }
  // Waits for every job to end.
  void join();

 private:
  enum class Gate { kClosed, kGo, kStop };

  void open_gate(Gate gate);

  std::vector<std::function<void()>> jobs_;
  std::function<void()> stop_;
  Mutex mutex_;
  std::condition_variable opened_;
  Gate gate_ GUARDED_BY(mutex_) = Gate::kClosed;
  std::vector<std::thread> threads_;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_GATED_THREADS_H_
