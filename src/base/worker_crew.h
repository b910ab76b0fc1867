// Threads kept from one job to the next, for work that comes in many short
// jobs (the batches of a sort): starting threads for every job would cost
// more than running it on several of them gains.
//
// Thread safety: one thread at a time calls run(), the destructor after it;
// the crew threads (started through start_thread) run the job they take,
// and what a job touches is the job's to say. The job's slot crosses under
// the mutex; the count of threads in the job is atomic, for the calling
// thread to poll.
#ifndef TERMSIFT_BASE_WORKER_CREW_H_
#define TERMSIFT_BASE_WORKER_CREW_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace termsift {

class WorkerCrew {
 public:
  WorkerCrew() = default;
  // Tells the threads to end and joins them.
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // Runs `first` and then `job` on the calling thread, and `job` on each of
  // `helpers` crew threads that wakes before the calling thread is done
  // with it; `first` runs while they wake. Returns once every thread that
  // began the job has returned from it. A thread that wakes late is not
  // waited for: on a busy machine that can take longer than the job. Crew
  // threads are started as they are first needed; when the system refuses
  // one, the threads there are share the job, or the calling thread does it
  // alone.
  // REQUIRES: `job` does not throw, and the calling thread's run of it
  // alone completes it; one thread calls run() at a time.
  void run(size_t helpers, const std::function<void()>& job, const std::function<void()>& first);

 private:
  void serve();

  Mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  const std::function<void()>* job_ GUARDED_BY(mutex_) = nullptr;
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // of the job; the first is 1
  size_t seats_ GUARDED_BY(mutex_) = 0;         // threads that may still begin the job
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Threads in the job: changed under the mutex, polled without it.
  std::atomic<size_t> running_ = 0;
  std::vector<std::thread> threads_;  // the calling thread's
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_WORKER_CREW_H_
