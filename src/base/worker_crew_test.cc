// ctest labels for this file: threaded
#include "base/worker_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace termsift {
namespace {

TEST(WorkerCrewTest, RunReturnsOnceEveryThreadThatBeganTheJobHasLeftIt) {
  WorkerCrew crew;
  for (size_t helpers : {0, 1, 3, 2, 3}) {
    for (int round = 0; round < 200; ++round) {
      std::atomic<int> began = 0;
      std::atomic<int> left = 0;
      std::atomic<bool> first_done = false;
      std::mutex mutex;
      std::set<std::thread::id> threads;
      const std::function<void()> job = [&] {
        began.fetch_add(1);
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        // Long enough that a helper often begins while the caller is in it.
        for (int k = 0; k < 2000; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
        left.fetch_add(1);
      };
      crew.run(helpers, job, [&] { first_done = true; });
      // Whatever the job did on any thread is seen here, and no thread is
      // still in it.
      EXPECT_EQ(began.load(), left.load()) << helpers << " helpers";
      EXPECT_TRUE(first_done);
      EXPECT_GE(began.load(), 1);
      EXPECT_LE(began.load(), static_cast<int>(helpers) + 1);
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "the caller runs the job too";
    }
  }
}

}  // namespace
}  // namespace termsift
