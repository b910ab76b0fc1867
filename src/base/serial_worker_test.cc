#include "base/serial_worker.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace termsift {
namespace {

TEST(SerialWorkerTest, RunsEachJobOnItsOwnThreadAndHandsBackWhatItThrew) {
  SerialWorker worker;
  std::vector<std::string> done;
  std::vector<std::thread::id> threads;
  // Each job's result and failure is the owner's to see once it has waited,
  // and a failure does not outlast its job.
  const struct {
    const char* name;
    bool throws;
  } jobs[] = {{"first", false}, {"second", true}, {"third", false}, {"fourth", true}};
  for (const auto& job : jobs) {
    worker.post([&] {
      done.push_back(job.name);
      threads.push_back(std::this_thread::get_id());
      if (job.throws) throw std::runtime_error(job.name);
    });
    const std::exception_ptr failure = worker.wait();
    ASSERT_EQ(done.back(), job.name);
    if (!job.throws) {
      EXPECT_EQ(failure, nullptr) << job.name;
      continue;
    }
    ASSERT_NE(failure, nullptr) << job.name;
    try {
      std::rethrow_exception(failure);
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), job.name);
    }
  }
  EXPECT_EQ(done.size(), 4u);
  for (const std::thread::id id : threads) {
    EXPECT_EQ(id, threads.front()) << "one thread runs them all";
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(worker.wait(), nullptr) << "waiting with no job in hand returns at once";
}

TEST(SerialWorkerTest, AJobPostedRightBeforeTheEndStillRuns) {
  // The worker's thread has mostly not yet taken the job when the owner
  // ends it.
  for (int round = 0; round < 200; ++round) {
    bool ran = false;
    {
      SerialWorker worker;
      worker.post([&] { ran = true; });
    }
    ASSERT_TRUE(ran) << "round " << round;
  }
}

}  // namespace
}  // namespace termsift
