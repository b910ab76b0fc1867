// ctest labels for this file: threaded posix
#include "base/thread_start.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace termsift {
namespace {

bool blocks_sigusr1() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGUSR1) == 1;
}

int guard_calls = 0;

// What the driver's guard does: the new thread inherits a mask that the
// calling thread holds only while it creates it.
void block_sigusr1_around(const std::function<void()>& create_thread) {
  ++guard_calls;
  sigset_t usr1;
  sigset_t old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  create_thread();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(ThreadStartTest, TheGuardIsCalledAroundEveryCreationAndTheThreadInheritsItsState) {
  ASSERT_FALSE(blocks_sigusr1());
  struct Case {
    ThreadCreationGuard guard;
    bool thread_blocks;
    int calls;
  };
  const Case cases[] = {
      {nullptr, false, 0},               // no guard: the thread starts as std::thread starts it
      {&block_sigusr1_around, true, 3},  // every one of three threads goes through the guard
      {nullptr, false, 0},               // cleared again
  };
  for (const Case& c : cases) {
    set_thread_creation_guard(c.guard);
    guard_calls = 0;
    for (int k = 0; k < 3; ++k) {
      bool thread_blocks = !c.thread_blocks;
      std::thread::id ran_on;
      std::thread thread = start_thread([&] {
        thread_blocks = blocks_sigusr1();
        ran_on = std::this_thread::get_id();
      });
      const std::thread::id started = thread.get_id();
      thread.join();
      EXPECT_EQ(ran_on, started);
      EXPECT_NE(ran_on, std::this_thread::get_id());
      EXPECT_EQ(thread_blocks, c.thread_blocks) << "thread " << k;
      EXPECT_FALSE(blocks_sigusr1()) << "the calling thread keeps its own mask";
    }
    EXPECT_EQ(guard_calls, c.calls);
  }
  set_thread_creation_guard(nullptr);
}

}  // namespace
}  // namespace termsift
