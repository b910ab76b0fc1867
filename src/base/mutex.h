// A mutex that clang's thread-safety analysis knows (base/thread_annotations.h):
// fields GUARDED_BY one are checked to be touched only while it is held.
//
// Thread safety: a Mutex is what threads share; a MutexLock belongs to the
// thread that made it.
#ifndef TERMSIFT_BASE_MUTEX_H_
#define TERMSIFT_BASE_MUTEX_H_

#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace termsift {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Sleeps until `woken` is notified (or wakes spuriously), the mutex let go
  // meanwhile and held again on return: the caller looks at what it waits
  // for in a loop.
  void wait(std::condition_variable& woken) REQUIRES(this) {
    std::unique_lock lock(mutex_, std::adopt_lock);
    woken.wait(lock);
    lock.release();
  }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_MUTEX_H_
