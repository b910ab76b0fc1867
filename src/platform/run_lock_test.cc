#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::TempDir;

// A forked child that takes the lock on `directories`, tells so through a
// pipe, and holds it until told to end (or is killed).
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& directories) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      RunLock lock;
      if (lock.acquire(directories, [](const std::string&) { _exit(20); }).has_value()) {
        _exit(21);
      }
      if (::write(up[1], "r", 1) != 1) _exit(22);
      char byte;
      while (::read(down[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    release_fd_ = down[1];
    char byte;
    ready_ = ::read(up[0], &byte, 1) == 1;
    ::close(up[0]);
  }
  ~Holder() {
    release();
    wait();
  }
  bool ready() const { return ready_; }
  void release() {
    if (release_fd_ >= 0) ::close(release_fd_);  // the child's read ends
    release_fd_ = -1;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ready_ = false;
};

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() {
    ::mkdir(a_.c_str(), 0700);
    ::mkdir(b_.c_str(), 0700);
  }
  TempDir dir_;
  const std::string a_ = dir_.file("a");
  const std::string b_ = dir_.file("b");
};

TEST_F(RunLockTest, FreeDirectoriesAreLockedWithoutWaiting) {
  RunLock lock;
  int waits = 0;
  // One directory under three names, and one that does not exist.
  ASSERT_FALSE(lock.acquire({a_, a_ + "/./", b_, dir_.file("b/../a"), dir_.file("missing")},
                            [&](const std::string&) { ++waits; })
                   .has_value());
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(lock.size(), 2u);
}

// A second run waits for the first, says so once, naming a directory the
// first holds, and goes on when the first is done; also when the two name
// the directories in crossed order.
TEST_F(RunLockTest, SecondRunWaitsAndIsToldOnce) {
  const std::vector<std::vector<std::string>> theirs = {{a_}, {b_, a_}, {a_, b_}};
  for (const std::vector<std::string>& held : theirs) {
    Holder holder(held);
    ASSERT_TRUE(holder.ready());
    RunLock lock;
    int waits = 0;
    std::string told;
    ASSERT_FALSE(lock.acquire({a_, b_},
                              [&](const std::string& directory) {
                                ++waits;
                                told = directory;
                                holder.release();
                              })
                     .has_value());
    EXPECT_EQ(waits, 1);
    EXPECT_NE(std::find(held.begin(), held.end(), told), held.end()) << told;
    EXPECT_EQ(lock.size(), 2u);
    const int status = holder.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(RunLockTest, LockOfAKilledRunIsGone) {
  Holder holder({a_, b_});
  ASSERT_TRUE(holder.ready());
  holder.kill();
  holder.wait();
  RunLock lock;
  int waits = 0;
  ASSERT_FALSE(lock.acquire({b_, a_}, [&](const std::string&) { ++waits; }).has_value());
  EXPECT_EQ(waits, 0);
}

TEST_F(RunLockTest, ReleasedLockIsFreeForTheNextRun) {
  RunLock lock;
  ASSERT_FALSE(lock.acquire({a_}, nullptr).has_value());
  lock.release();
  Holder holder({a_});  // exits 20 if it had to wait
  ASSERT_TRUE(holder.ready());
  holder.release();
  const int status = holder.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Runs that take crossed directories over and over never wait for each
// other in a circle.
TEST_F(RunLockTest, CrossedOrdersNeverDeadlock) {
  auto spawn = [](std::vector<std::string> directories) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int round = 0; round < 300; ++round) {
        RunLock lock;
        if (lock.acquire(directories, nullptr).has_value()) _exit(1);
      }
      _exit(0);
    }
    return pid;
  };
  const pid_t pids[2] = {spawn({a_, b_}), spawn({b_, a_})};
  // Only a guard against a hang, which is the failure looked for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pids[0], SIGKILL);
        ::kill(pids[1], SIGKILL);
        ADD_FAILURE() << "the runs waited for each other";
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(RunLockTest, DirectoryThatCannotBeOpenedIsNamed) {
  RunLock lock;
  const std::string file = dir_.file("plain");
  testing::write_file(file, "x");
  ASSERT_FALSE(lock.acquire({file}, nullptr).has_value());  // ENOTDIR: passed over
  EXPECT_EQ(lock.size(), 0u);
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  const std::string unreadable = dir_.file("c");
  ASSERT_EQ(::mkdir(unreadable.c_str(), 0300), 0);
  const std::optional<FileError> error = lock.acquire({a_, unreadable}, nullptr);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->path, unreadable);
  EXPECT_EQ(error->error_number, EACCES);
  EXPECT_EQ(lock.size(), 0u);
}

}  // namespace
}  // namespace termsift
