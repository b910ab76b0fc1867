// Keeps runs that share a directory apart: one run at a time holds each of
// its directories (the temp directory of its run files, the current
// directory of its reject log). The lock is an advisory flock(2) on the
// directory itself, so it leaves no file behind, and the kernel drops it
// when the process ends however it ends: a killed run never blocks the
// runs after it. A run that holds the lock can trust that any run file it
// finds in its directories is a leftover of a run that is gone.
#ifndef TERMSIFT_PLATFORM_RUN_LOCK_H_
#define TERMSIFT_PLATFORM_RUN_LOCK_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_error.h"

namespace termsift {

class RunLock {
 public:
  RunLock() = default;
  // Releases the locks.
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Locks every directory of `directories` ("" is the current one) for
  // this process, each once however it is named, in the order of their
  // device and inode numbers, so that runs naming the same directories in
  // another order cannot wait for each other in a circle. When a directory
  // is held by another run, `on_wait` is called (once, however many are
  // held) with the name of the first held directory as given, and the lock
  // is then awaited. A directory that does not exist is
  // passed over: no run's files can be in it. Nothing on success; else the
  // directory and errno, with no lock held.
  // REQUIRES: holds no lock yet.
  std::optional<FileError> acquire(const std::vector<std::string>& directories,
                                   const std::function<void(const std::string&)>& on_wait);

  // The number of directories locked.
  size_t size() const { return held_.size(); }

  void release();

 private:
  std::vector<int> held_;  // descriptors of the locked directories
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_RUN_LOCK_H_
