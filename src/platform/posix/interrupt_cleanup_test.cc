// ctest labels for this file: threaded
#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/run_file_names.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::file_exists;
using testing::TempDir;
using testing::write_file;

// Runs `body` in a forked child and returns its wait status. The child
// writes a byte to `ready` when it has set up; a body that returns exits
// with the status it returns.
int run_child(const std::function<int(int ready)>& body,
              const std::function<void(pid_t)>& when_ready = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // As a new process starts: with no signal blocked, whatever the tests
    // run before in this process did to the mask.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    _exit(body(pipe_fds[1]));
  }
  ::close(pipe_fds[1]);
  char byte;
  if (::read(pipe_fds[0], &byte, 1) == 1 && when_ready) when_ready(pid);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Every signal that ends a process by default and can be caught: the
// clean-up signals.
std::vector<int> cleanup_signals() {
  std::vector<int> signals = {SIGHUP,    SIGINT,    SIGQUIT,      SIGTERM, SIGUSR1, SIGUSR2,
                              SIGALRM,   SIGVTALRM, SIGPROF,      SIGXCPU, SIGIO,   SIGPWR,
                              SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX};
  return signals;
}

class InterruptCleanupTest : public ::testing::Test {
 protected:
  // A temp directory with a run directory "run" holding run files 0 to 14,
  // of which 3 to 11 are this run's, this run's unfinished output, and
  // files that are not its own.
  void SetUp() override {
    ::mkdir(dir_.file("run").c_str(), 0700);
    for (int n = 0; n < 15; ++n) write_file(run_file(n), "0\r\n");
    for (const char* name : {"out.tmp", "out.txt", "DEL_WORD.!!!"})
      write_file(dir_.file(name), "x");
  }
  std::string run_file(int n) {
    char name[PATH_MAX];
    format_run_file_name(name, sizeof name, dir_.path() + "/run/", n);
    return name;
  }
  // In the child: the registry of this run.
  void register_files() {
    install_interrupt_cleanup();
    set_cleanup_run_directory(open_directory(dir_.path()), open_directory(dir_.file("run")), "run");
    set_cleanup_run_numbers(3, 12);
    set_cleanup_output(dir_.file("out.tmp"));
  }
  static int open_directory(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  }
  void expect_only_this_runs_files_removed(const std::string& context) {
    for (int n = 0; n < 15; ++n) {
      EXPECT_EQ(file_exists(run_file(n)), n < 3 || n >= 12) << context << " run file " << n;
    }
    EXPECT_FALSE(file_exists(dir_.file("out.tmp"))) << context;
    EXPECT_TRUE(file_exists(dir_.file("out.txt"))) << context;
    EXPECT_TRUE(file_exists(dir_.file("DEL_WORD.!!!"))) << context;
  }

  TempDir dir_;
};

TEST_F(InterruptCleanupTest, SignalRemovesThisRunsFilesAndEndsTheProcessByIt) {
  enum class Delivery { kRaised, kSentWhileBlocked };
  for (int sig : cleanup_signals()) {
    for (Delivery delivery : {Delivery::kRaised, Delivery::kSentWhileBlocked}) {
      SetUp();
      const std::string context =
          std::string(strsignal(sig)) + (delivery == Delivery::kRaised ? ", raised" : ", sent");
      const int status = run_child(
          [&](int ready) {
            // SIGQUIT and SIGXCPU end the process with a core dump.
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            register_files();
            if (delivery == Delivery::kRaised) {
              ::raise(sig);
              return 3;  // the signal should have ended the process
            }
            // Waits at a known point, a read that never returns.
            int never[2];
            if (::pipe(never) != 0 || ::write(ready, "r", 1) != 1) return 4;
            char byte;
            while (::read(never[0], &byte, 1) < 0 && errno == EINTR) {
            }
            return 5;
          },
          [&](pid_t pid) { ::kill(pid, sig); });
      ASSERT_TRUE(WIFSIGNALED(status)) << context << ", status " << status;
      EXPECT_EQ(WTERMSIG(status), sig) << context;
      expect_only_this_runs_files_removed(context);
    }
  }
}

TEST_F(InterruptCleanupTest, UpdatedRegistryIsWhatTheSignalRemoves) {
  const int status = run_child([&](int) {
    install_interrupt_cleanup();
    // First registered for other names, then moved on as a run does.
    set_cleanup_run_directory(open_directory("/"), open_directory("/"), "nonexistent");
    set_cleanup_run_numbers(0, 15);
    set_cleanup_output(dir_.file("out.txt"));
    set_cleanup_run_directory(open_directory(dir_.path()), open_directory(dir_.file("run")), "run");
    set_cleanup_run_numbers(3, 12);
    set_cleanup_output(dir_.file("out.tmp"));
    ::raise(SIGTERM);
    return 3;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expect_only_this_runs_files_removed("after updates");

  // An output handed over, and run files no longer in the range, stay.
  SetUp();
  const int status2 = run_child([&](int) {
    register_files();
    set_cleanup_output("");
    set_cleanup_run_numbers(0, 0);
    ::raise(SIGINT);
    return 3;
  });
  EXPECT_TRUE(WIFSIGNALED(status2) && WTERMSIG(status2) == SIGINT);
  EXPECT_TRUE(file_exists(dir_.file("out.tmp")));
  EXPECT_TRUE(file_exists(run_file(5)));

  // With all its files in the range, the run directory goes too.
  SetUp();
  const int status3 = run_child([&](int) {
    register_files();
    set_cleanup_run_numbers(0, 15);
    ::raise(SIGUSR1);
    return 3;
  });
  EXPECT_TRUE(WIFSIGNALED(status3) && WTERMSIG(status3) == SIGUSR1);
  EXPECT_FALSE(file_exists(dir_.file("run")));
  EXPECT_TRUE(file_exists(dir_.file("out.txt")));
}

// A clean-up may come on any thread while others change the registry: it
// removes what one whole state of the registry names, never a mix of two.
// Each slot moves among files whose long paths differ all along, so a mix
// of two names no file; the run numbers move among ranges of one file.
TEST_F(InterruptCleanupTest, SignalWhileThreadsRegisterRemovesOneWholeState) {
  constexpr int kNames = 3;
  constexpr int kRounds = 20;
  // A path of `length` bytes or so under the temp directory, of `letter`
  // all along, through directories of it.
  const auto long_path = [&](char letter, size_t length) {
    std::string path = dir_.path();
    while (path.size() + 200 < length) {
      path += "/" + std::string(190, letter);
      ::mkdir(path.c_str(), 0700);
    }
    return path + "/" + std::string(length - path.size(), letter);
  };
  std::vector<std::string> outputs;
  std::vector<std::string> logs;
  for (int k = 0; k < kNames; ++k) {
    outputs.push_back(long_path(static_cast<char>('a' + k), 3000));
    logs.push_back(long_path(static_cast<char>('A' + k), 3000));
  }
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < kNames; ++k) {
      write_file(outputs[k], "x");
      write_file(logs[k], "x");
    }
    for (int n = 0; n < 15; ++n) write_file(run_file(n), "0\r\n");
    const int status = run_child(
        [&](int ready) {
          install_interrupt_cleanup();
          set_cleanup_run_directory(open_directory(dir_.path()), open_directory(dir_.file("run")),
                                    "run");
          std::atomic<int> started = 0;
          const auto cycle = [&](const std::function<void(int)>& change, int states) {
            change(0);
            started.fetch_add(1);
            for (int k = 1;; k = (k + 1) % states) change(k);
          };
          // Started with the signals open, unlike the program's own threads:
          // the clean-up runs on one of them.
          std::thread changing[] = {
              std::thread(
                  cycle, [&](int k) { set_cleanup_output(outputs[k]); }, kNames),
              std::thread(
                  cycle, [&](int k) { set_cleanup_output(logs[k], CleanupSlot::kRejectLog); },
                  kNames),
              std::thread(
                  cycle, [](int k) { set_cleanup_run_numbers(k, k + 1); }, 15)};
          while (started.load() < 3) {
          }
          block_cleanup_signals_to_the_end();
          if (::write(ready, "r", 1) != 1) return 4;
          for (std::thread& thread : changing) thread.join();
          return 5;
        },
        [&](pid_t pid) { ::kill(pid, SIGTERM); });
    const std::string context = "round " + std::to_string(round);
    ASSERT_TRUE(WIFSIGNALED(status)) << context << ", status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << context;
    const auto removed = [](const std::vector<std::string>& paths) {
      return std::count_if(paths.begin(), paths.end(),
                           [](const std::string& path) { return !file_exists(path); });
    };
    EXPECT_EQ(removed(outputs), 1) << context;
    EXPECT_EQ(removed(logs), 1) << context;
    std::vector<std::string> runs;
    for (int n = 0; n < 15; ++n) runs.push_back(run_file(n));
    EXPECT_EQ(removed(runs), 1) << context;
  }
}

// Once blocked to the end, a signal waits: the process ends by its own
// status with the files in place.
TEST_F(InterruptCleanupTest, SignalsBlockedToTheEndNeverEndTheProcess) {
  const int status = run_child([&](int) {
    register_files();
    block_cleanup_signals_to_the_end();
    for (int sig : cleanup_signals()) ::raise(sig);
    // Also in a thread started afterwards.
    std::thread([] { ::raise(SIGTERM); }).join();
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(file_exists(dir_.file("out.tmp")));
  EXPECT_TRUE(file_exists(run_file(5)));
}

// A thread started through with_cleanup_signals_blocked never takes a
// clean-up signal, and the caller's mask is as it was, also when the start
// fails.
TEST(CleanupSignalsBlockedTest, ThreadsStartWithThemBlocked) {
  const auto blocked = [](const sigset_t& mask) {
    for (int sig : cleanup_signals()) {
      if (sigismember(&mask, sig) != 1) return false;
    }
    return true;
  };
  sigset_t none;
  sigemptyset(&none);
  sigset_t saved;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &saved), 0);
  sigset_t in_thread;
  std::thread thread;
  with_cleanup_signals_blocked(
      [&] { thread = std::thread([&] { ::pthread_sigmask(SIG_SETMASK, nullptr, &in_thread); }); });
  thread.join();
  EXPECT_TRUE(blocked(in_thread));
  EXPECT_TRUE(sigismember(&in_thread, SIGSEGV) == 0) << "a fault stays deliverable";
  sigset_t after;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int sig : cleanup_signals()) EXPECT_EQ(sigismember(&after, sig), 0) << strsignal(sig);
  EXPECT_THROW(with_cleanup_signals_blocked([] { throw std::runtime_error("no thread"); }),
               std::runtime_error);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int sig : cleanup_signals()) EXPECT_EQ(sigismember(&after, sig), 0) << strsignal(sig);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST_F(InterruptCleanupTest, SignalIgnoredAtStartStaysIgnored) {
  const int status = run_child([&](int) {
    ::signal(SIGHUP, SIG_IGN);
    register_files();
    ::raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(file_exists(dir_.file("out.tmp")));
  EXPECT_TRUE(file_exists(run_file(5)));
}

// Writes to a closed pipe and past the file size limit fail with an error
// the program can report, instead of killing it.
TEST(IgnoredSignalsTest, FailedWritesReturnErrors) {
  TempDir dir;
  const std::string path = dir.file("f");
  const int status = run_child([&](int) {
    install_interrupt_cleanup();
    int fds[2];
    if (::pipe(fds) != 0) return 10;
    ::close(fds[0]);
    if (::write(fds[1], "x", 1) != -1 || errno != EPIPE) return 11;
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 12;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return 13;
    const int fd = ::fileno(f);
    const std::string bytes(100, 'x');
    if (::write(fd, bytes.data(), bytes.size()) != 10) return 14;
    if (::write(fd, bytes.data(), bytes.size()) != -1 || errno != EFBIG) return 15;
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace termsift
