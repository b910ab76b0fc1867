// Runs never wait for each other, through the shipped binary: runs joined
// by a pipe, ten runs in one temp directory and one current directory with
// one of them stopped, locks that other users hold on those directories, a
// run of another user beside, and a current directory longer than a path
// may be. Runs are held at a known point by a FIFO input the test owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using ConcurrentRuns = EndToEnd;

// 300,000 distinct words, 3 MB: several batches of the pool, for the run
// that reads them from a file and for the one that reads them from a pipe.
std::vector<std::string> many_words() { return words_from(0, 300000); }

std::string shuffled_lines(std::vector<std::string> words, unsigned seed) {
  std::shuffle(words.begin(), words.end(), std::mt19937(seed));
  return as_lines(words);
}

// The first run writes into the pipe while the second reads it; both make
// run files in one temp directory and share the current directory.
TEST_F(ConcurrentRuns, RunsJoinedByAPipeFinish) {
  put_inputs({{"in.txt", shuffled_lines(many_words(), 1)}});
  struct Case {
    const char* label;
    const char* script;  // $0 is the binary
  };
  const Case cases[] = {
      {"a pipe", "set -o pipefail; \"$0\" in.txt /dev/stdout | \"$0\" /dev/stdin out.txt"},
      {"a process substitution", "\"$0\" <(\"$0\" in.txt /dev/stdout) out.txt"},
  };
  for (const Case& c : cases) {
    erase("out.txt");
    RunOptions options;
    options.wrapper = {"bash", "-c", c.script};
    const RunResult r = run_bounded({}, options);
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(r.err, banner() + banner()) << c.label;
    EXPECT_TRUE(has("out.txt") && same_bytes(get("out.txt"), as_lines(many_words()))) << c.label;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << c.label;
  }
  expect_inputs_unchanged("after the pipelines");
}

// One run is stopped (SIGSTOP) with its run file made; nine more in the
// same temp and current directories run to their ends meanwhile, and leave
// the stopped run's directory alone, which it goes on using once resumed.
TEST_F(ConcurrentRuns, TenRunsWithOneStoppedAllFinish) {
  const std::vector<std::string> first = words_from(0, 20000);
  const std::vector<std::string> second = words_from(20000, 20000);
  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  put_inputs({{"A.TXT", shuffled_lines(first, 2)}, {"B.TXT", shuffled_lines(second, 3)}});
  make_fifo("FIFO.TXT");
  const pid_t stopped = spawn_named("stopped", {"A.TXT+FIFO.TXT", "o0.txt"});
  // Not left stopped for ever when the test stops short.
  struct Reaper {
    pid_t pid;
    bool finished = false;
    ~Reaper() {
      if (!finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{stopped};
  // Returns once the run opens its second input: the run of the first made.
  const int fifo = open_fifo(dir_.file("FIFO.TXT"), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  const std::string run_dir(kRunDirectory);
  const std::vector<std::string> held = {run_dir + "/", run_dir + "/SF0000.TMP"};
  EXPECT_EQ(temp_files(), held);

  std::vector<pid_t> others;
  for (int k = 1; k <= 9; ++k) {
    others.push_back(
        spawn_named("run" + std::to_string(k), {"A.TXT+B.TXT", "o" + std::to_string(k) + ".txt"}));
  }
  for (int k = 1; k <= 9; ++k) {
    const std::string name = "run" + std::to_string(k);
    const RunResult r = finish_named(name, others[static_cast<size_t>(k - 1)]);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, banner()) << name;
    EXPECT_TRUE(same_bytes(get("o" + std::to_string(k) + ".txt"), as_lines(both))) << name;
  }
  EXPECT_EQ(temp_files(), held) << "the stopped run's directory is its own";

  ASSERT_EQ(::kill(stopped, SIGCONT), 0);
  const std::string rest = inputs_["B.TXT"];
  ASSERT_EQ(::write(fifo, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(fifo);
  const RunResult r = finish_named("stopped", stopped);
  reaper.finished = true;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_bytes(get("o0.txt"), as_lines(both)));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  expect_inputs_unchanged("after the ten runs");
}

// The id of a user other than the one the tests run as, which a child may
// switch to; -1 when the tests cannot switch users (not root).
constexpr long kNobody = 65534;
long other_user() { return ::geteuid() == 0 ? kNobody : -1; }

// Holds an flock of `operation` on `directory` in a child process, as
// `user` (-1: as the tests' own user), until release() or the end of the
// scope.
class LockHolder {
 public:
  LockHolder(const std::string& directory, int operation, long user) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      if (user >= 0 &&
          (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0)) {
        _exit(2);
      }
      const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, operation) != 0) _exit(3);
      if (::write(ready[1], "r", 1) != 1) _exit(4);
      char byte;
      while (::read(hold_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    char byte;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void release() {
    if (pid_ <= 0) return;
    ::close(hold_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

// A shared directory like /tmp (world-writable, sticky) is the temp
// directory or the current directory of the runs. Whatever lock another
// user holds on it, a run goes through, whether it makes run files or not;
// and a run of another user held in the middle there neither stops a run
// nor loses its own files to it.
TEST_F(ConcurrentRuns, OtherUsersNeverDelayARun) {
  const long user = other_user();
  if (user < 0) {
    std::cerr << "not root: the locks are held by another process of the same user\n";
  }
  // The other user must reach the shared directory.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  put_inputs({{"shared/A.TXT", shuffled_lines(words_from(0, 3000), 4)},
              {"shared/B.TXT", shuffled_lines(words_from(3000, 3000), 5)}});
  for (const char* name : {"shared/A.TXT", "shared/B.TXT"}) {
    ASSERT_EQ(::chmod(dir_.file(name).c_str(), 0644), 0);
  }
  const std::string a = dir_.file("shared/A.TXT");
  const std::string b = dir_.file("shared/B.TXT");

  enum class Where { kTemp, kCurrent };
  for (const Where where : {Where::kTemp, Where::kCurrent}) {
    for (const int operation : {LOCK_SH, LOCK_EX}) {
      const std::string context = std::string(where == Where::kTemp ? "TMP" : "current") +
                                  (operation == LOCK_SH ? ", shared lock" : ", exclusive lock");
      LockHolder lock(shared, operation | LOCK_NB, user);
      ASSERT_TRUE(lock.locked()) << context;
      RunOptions options;
      if (where == Where::kTemp) {
        options.env = {{"TMP", shared}};
      } else {
        options.cwd = shared;
      }
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{a, dir_.file("one.txt")},
            std::vector<std::string>{a + "+" + b, dir_.file("two.txt")}}) {
        const RunResult r = run_bounded(args, options);
        EXPECT_EQ(r.status, 0) << context << ": " << r.err;
        EXPECT_EQ(r.err, banner()) << context;
      }
      EXPECT_TRUE(same_bytes(get("one.txt"), as_lines(words_from(0, 3000)))) << context;
      EXPECT_TRUE(same_bytes(get("two.txt"), as_lines(words_from(0, 6000)))) << context;
    }
  }

  if (user < 0) {
    std::cerr << "not root: no run of another user\n";
  } else {
    const std::string fifo = shared + "/FIFO.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
    RunOptions theirs;
    theirs.cwd = shared;
    theirs.env = {{"TMP", shared}};
    theirs.run_as_user = user;
    const pid_t held = spawn_named("theirs", {"A.TXT+FIFO.TXT", "theirs.txt"}, theirs);
    const int fd = open_fifo(fifo, O_WRONLY);
    ASSERT_GE(fd, 0);
    RunOptions mine;
    mine.env = {{"TMP", shared}};
    mine.cwd = shared;
    const RunResult r = run_bounded({"A.TXT+B.TXT", dir_.file("mine.txt")}, mine);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_bytes(get("mine.txt"), as_lines(words_from(0, 6000))));
    const std::string rest = inputs_["shared/B.TXT"];
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
    const RunResult their_run = finish_named("theirs", held);
    EXPECT_EQ(their_run.status, 0) << their_run.err;
    EXPECT_TRUE(same_bytes(get("shared/theirs.txt"), as_lines(words_from(0, 6000))));
    ::unlink(fifo.c_str());
  }
  // Nothing of any run is left in the shared directory.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(shared)) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"A.TXT", "B.TXT"};
  if (user >= 0) expected.push_back("theirs.txt");
  EXPECT_EQ(left, expected);
  expect_inputs_unchanged("after the runs");
}

// A temp and current directory that the user may write but not list
// (mode 0733, someone else's): the run needs no listing of it, and takes
// no lock on it.
TEST_F(ConcurrentRuns, ADirectoryThatCannotBeListedServes) {
  const long user = other_user();
  if (user < 0) GTEST_SKIP() << "needs root, to run as another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string drop = dir_.file("drop");
  ASSERT_EQ(::mkdir(drop.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(drop.c_str(), 0733), 0);
  put_inputs({{"drop/A.TXT", shuffled_lines(words_from(0, 3000), 6)},
              {"drop/B.TXT", shuffled_lines(words_from(3000, 3000), 7)}});
  for (const char* name : {"drop/A.TXT", "drop/B.TXT"}) {
    ASSERT_EQ(::chmod(dir_.file(name).c_str(), 0644), 0);
  }
  RunOptions options;
  options.cwd = drop;
  options.env = {{"TMP", drop}};
  options.run_as_user = user;
  const RunResult r = run_bounded({"A.TXT+B.TXT", "o.txt"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner());
  EXPECT_TRUE(same_bytes(get("drop/o.txt"), as_lines(words_from(0, 6000))));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(drop)) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"A.TXT", "B.TXT", "o.txt"}));
}

// A directory chain under `base` deeper than PATH_MAX, made and read
// through descriptors, as no path to it can be opened.
class DeepDirectory {
 public:
  explicit DeepDirectory(const std::string& base) : base_(::open(base.c_str(), O_RDONLY)) {
    path_ = base;
    int fd = ::dup(base_);
    for (int k = 0; k < kDepth; ++k) {
      const std::string name = component(k);
      ::mkdirat(fd, name.c_str(), 0700);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      path_ += "/" + name;
    }
    fd_ = fd;
  }
  ~DeepDirectory() {
    // From the bottom up: names in each directory, then the directory.
    remove_contents(fd_);
    ::close(fd_);
    for (int k = kDepth - 1; k >= 0; --k) {
      int parent = ::dup(base_);
      for (int j = 0; j < k; ++j) {
        const int next = ::openat(parent, component(j).c_str(), O_RDONLY | O_DIRECTORY);
        ::close(parent);
        parent = next;
      }
      ::unlinkat(parent, component(k).c_str(), AT_REMOVEDIR);
      ::close(parent);
    }
    ::close(base_);
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  const std::string& path() const { return path_; }
  void put(const std::string& name, const std::string& bytes) const {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string get(const std::string& name) const {
    std::string bytes;
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY);
    if (fd < 0) return "(missing)";
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    DIR* d = ::fdopendir(::openat(fd_, ".", O_RDONLY | O_DIRECTORY));
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    if (d) ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  static constexpr int kDepth = 17;  // 17 names of 250 bytes: 4,267 bytes
  static std::string component(int k) { return std::to_string(100 + k) + std::string(247, 'd'); }
  void remove_contents(int fd) const {
    for (const std::string& name : names()) ::unlinkat(fd, name.c_str(), 0);
  }

  int base_;
  int fd_ = -1;
  std::string path_;
};

// With TMP unset the run files go to the current directory, reached as
// ".", however long its name: the run directory is made there, and runs on
// both paths, with run files and intermediate files, a log among them.
TEST_F(ConcurrentRuns, ACurrentDirectoryLongerThanAPathWorks) {
  const DeepDirectory deep(dir_.path());
  ASSERT_GT(deep.path().size(), 4096u);
  deep.put("A.TXT", dos_text("\\ c\nあい\nさくら\n"));
  deep.put("B.TXT", dos_text("あい\nかき\n"));
  deep.put("C.TXT", dos_text("う\n"));
  deep.put("D.TXT", dos_text("あい\nさくら\n"));
  deep.put("E.TXT", dos_text("え\n"));
  struct Case {
    std::vector<std::string> args;
    // Ten descriptors (three standard ones, the output, the temp and run
    // directories, one kept for the log) cannot hold four inputs: the
    // direct merge passes through an intermediate file first.
    long files_limit;
    std::string output;
    std::string first_pass;  // the file the progress shows merged into first
  };
  const Case cases[] = {
      {{"A.TXT+B.TXT+C.TXT", "o.txt"}, 0, dos_text("あい\nう\nかき\nさくら\n"), "o.txt"},
      {{"/NS", "D.TXT+B.TXT+C.TXT+E.TXT", "o.txt"},
       10,
       dos_text("あい\nう\nえ\nかき\nさくら\n"),
       deep.path() + "/" + std::string(kRunDirectory) + "/SF0000.TMP"},
  };
  for (const Case& c : cases) {
    const std::string context = ::testing::PrintToString(c.args);
    RunOptions options;
    options.cwd = deep.path();
    options.env = {{"TMP", ""}};
    options.open_files_limit = c.files_limit;
    const RunResult r = run_bounded(c.args, options);
    EXPECT_EQ(r.status, 0) << context << ": " << r.err.substr(r.err.size() - 100);
    EXPECT_EQ(r.err, banner()) << context;
    const std::string shown = masked_run_directories(r.out);
    const size_t merge = shown.find("  \x1b[smerge");
    ASSERT_NE(merge, std::string::npos) << context;
    std::string first_pass = shown.substr(0, merge).substr(shown.rfind('\n', merge) + 1);
    first_pass.erase(first_pass.find_last_not_of(' ') + 1);  // the name is shown padded
    EXPECT_EQ(first_pass, c.first_pass) << context;
    EXPECT_EQ(deep.get("o.txt"), c.output) << context;
    EXPECT_EQ(deep.get("DEL_WORD.!!!"), record("A.TXT", 1, kComment, "\\ c\r\n")) << context;
    EXPECT_EQ(deep.names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT",
                                                      "DEL_WORD.!!!", "E.TXT", "o.txt"}))
        << context;
  }
}

}  // namespace
}  // namespace termsift::testing
