// Threads that begin their work together or not at all: a thread the system
// refuses to start leaves the others waiting at the gate, which then sends
// them home, so the caller can do the work itself with nothing half done.
#ifndef TERMSIFT_BASE_GATED_THREADS_H_
#define TERMSIFT_BASE_GATED_THREADS_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace termsift {

class GatedThreads {
 public:
  // Starts a thread for each job; the jobs run once every thread has
  // started. When one cannot be started, no job runs and running() is
  // false.
  explicit GatedThreads(std::vector<std::function<void()>> jobs);
  // Joins the threads.
  // REQUIRES: the jobs come to an end without the caller's help by then.
  ~GatedThreads() { join(); }
  GatedThreads(const GatedThreads&) = delete;
  GatedThreads& operator=(const GatedThreads&) = delete;

  bool running() const { return !threads_.empty(); }
  // Waits for every job to end.
  void join();

 private:
  enum class Gate { kClosed, kGo, kStop };

  void open_gate(Gate gate);

  std::vector<std::function<void()>> jobs_;
  std::mutex mutex_;
  std::condition_variable opened_;
  Gate gate_ = Gate::kClosed;
  std::vector<std::thread> threads_;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_GATED_THREADS_H_
