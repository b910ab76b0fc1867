#include "platform/file_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::TempDir;

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// What the descriptors of process `pid` lead to.
std::vector<std::string> descriptor_targets(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> targets;
  for (const std::string& name : testing::names_in(dir)) {
    char target[4096];
    const ssize_t n = ::readlink((dir + "/" + name).c_str(), target, sizeof target);
    if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
  }
  return targets;
}

// Waits for child `pid` to end; a child still there after `seconds` has
// failed the test, and is killed so that the test ends.
bool ends_within_seconds(pid_t pid, int seconds) {
  for (int waited_ms = 0; waited_ms < seconds * 1000; ++waited_ms) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

// A process that unlinks a file of its own and hands it over, then waits
// for the test: what it reports, and what holds the file meanwhile.
struct HandOver {
  bool closed_here = false;
  std::vector<pid_t> children;
  std::vector<std::string> child_descriptors;
};

HandOver hand_over_file(const std::string& path, size_t size) {
  int report[2];
  int hold[2];
  EXPECT_EQ(::pipe(report), 0);
  EXPECT_EQ(::pipe(hold), 0);
  const pid_t process = ::fork();
  if (process == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    // The report goes out through the highest descriptor there may be, which
    // a child closes last of all it does not keep.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) _exit(2);
    const int high = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 1;
    if (::dup2(report[1], high) != high) _exit(2);
    ::close(report[1]);
    report[1] = high;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const std::string bytes(size, 'x');
    const bool made = fd >= 0 && ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size) &&
                      ::unlink(path.c_str()) == 0;
    const int fds[] = {fd};
    close_after_this_process(fds);
    const char closed = made && ::fcntl(fd, F_GETFD) < 0 && errno == EBADF ? 'y' : 'n';
    if (::write(report[1], &closed, 1) != 1) _exit(2);
    ::close(report[1]);
    char byte;
    while (::read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ::close(report[1]);
  ::close(hold[0]);
  HandOver seen;
  char closed = 0;
  EXPECT_EQ(::read(report[0], &closed, 1), 1);
  // The report's end comes once the process and any child of it have
  // closed the pipe: a child, once it has closed all it does not keep.
  pollfd ended{report[0], POLLIN, 0};
  char more;
  if (::poll(&ended, 1, 10000) != 1 || ::read(report[0], &more, 1) != 0) {
    ADD_FAILURE() << "the report pipe stays open: a child kept the process's descriptors";
  }
  ::close(report[0]);
  seen.closed_here = closed == 'y';
  seen.children = children_of(process);
  if (seen.children.size() == 1) seen.child_descriptors = descriptor_targets(seen.children[0]);
  // The process ends; a child it left is this test's to wait for.
  ::close(hold[1]);
  int status = 0;
  EXPECT_EQ(::waitpid(process, &status, 0), process);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const pid_t child : seen.children) {
    EXPECT_TRUE(ends_within_seconds(child, 10)) << "the child outlived the process";
  }
  return seen;
}

// A large file goes on being held by a child that keeps nothing else (no
// reader of the process's output waits for it) and ends with the process;
// a small one is closed at once, with no child.
TEST(CloseAfterThisProcess, ALargeFileIsHeldByAChildUntilTheProcessEnds) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    size_t size;
    bool held_by_child;
  };
  for (const Case& c : {Case{9 << 20, true}, Case{1 << 20, false}}) {
    TempDir temp;
    const std::string path = temp.file("unnamed.tmp");
    const HandOver seen = hand_over_file(path, c.size);
    const std::string context = "size " + std::to_string(c.size);
    EXPECT_TRUE(seen.closed_here) << context;
    ASSERT_EQ(seen.children.size(), c.held_by_child ? 1u : 0u) << context;
    if (!c.held_by_child) continue;
    ASSERT_EQ(seen.child_descriptors.size(), 2u) << context;
    int files = 0;
    int pipes = 0;
    for (const std::string& target : seen.child_descriptors) {
      if (target == path + " (deleted)") ++files;
      if (target.rfind("pipe:", 0) == 0) ++pipes;
    }
    EXPECT_EQ(files, 1) << context;
    EXPECT_EQ(pipes, 1) << context;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace termsift
