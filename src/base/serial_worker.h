// One thread that runs the jobs it is given one at a time, for work that
// goes on beside the thread that hands it over (a batch sorted and written
// while the next is read, the sink's calls made while the merge goes on).
// A job's failure is kept and handed back when the job is waited for, so
// that it comes out on the thread that gave the job.
//
// Thread safety: one thread, the owner, calls every member; the job runs on
// the worker's own thread (started through start_thread), and touches what
// the owner leaves alone until wait() returns. The job slot and the failure
// cross under the mutex.
#ifndef TERMSIFT_BASE_SERIAL_WORKER_H_
#define TERMSIFT_BASE_SERIAL_WORKER_H_

#include <condition_variable>
#include <exception>
#include <functional>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace termsift {

class SerialWorker {
 public:
  // Starts the thread; throws std::system_error when the system refuses it.
  SerialWorker();
  // Waits for the job in hand, if any (its failure is dropped), then ends
  // the thread and joins it.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Runs `job` on the worker's thread.
  // REQUIRES: the job posted before, if any, has been waited for.
  void post(std::function<void()> job);

  // Waits for the job posted last and returns what it threw, or null when
  // it returned (or no job was posted).
  [[nodiscard]] std::exception_ptr wait();

 private:
  void serve();
  void wait_for_job() REQUIRES(mutex_);

  Mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable done_;
  // The job posted and not yet taken by the worker.
  std::function<void()> job_ GUARDED_BY(mutex_);
  // True from the worker's taking of a job until it has run.
  bool running_ GUARDED_BY(mutex_) = false;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_SERIAL_WORKER_H_
