// Signals through the shipped binary: every signal that ends a process by
// default and can be caught cleans up as Ctrl-C does and ends the run by
// itself, unless it was ignored at start; no thread but the main one takes
// them; a signal that comes once the output is committed leaves the run a
// success. Runs are held at a known point by a FIFO input the test owns,
// or a signal is sent at a chosen system call by strace.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using Signals = EndToEnd;

// Every signal whose default ends the process and that a program can
// catch, but for those of a fault in the program itself.
std::vector<int> terminating_signals() {
  return {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,  SIGALRM,  SIGVTALRM,
          SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGRTMIN + 5};
}

std::string signal_name(int sig) {
  if (sig >= SIGRTMIN) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  return strsignal(sig);
}

// A run `pid` of "A.TXT+FIFO.TXT", held at its second input once the first
// is written as a run file: `finish_input` gives the FIFO its words and
// lets the run go on.
class HeldRun {
 public:
  HeldRun(pid_t pid, const std::string& fifo) : pid_(pid) {
    // Returns once the run opens its second input.
    fd_ = open_fifo(fifo, O_WRONLY);
  }
  ~HeldRun() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  bool held() const { return fd_ >= 0; }
  pid_t pid() const { return pid_; }
  void finish_input(const std::string& words) {
    EXPECT_EQ(::write(fd_, words.data(), words.size()), static_cast<ssize_t>(words.size()));
    ::close(fd_);
    fd_ = -1;
  }

 private:
  pid_t pid_;
  int fd_ = -1;
};

// Each signal while the run has a run file: the run file and its directory
// go, the old output and the old log stay, and the run ends by the signal.
// Ignored at start (nohup), the same signal changes nothing: the run goes
// on to the whole result.
TEST_F(Signals, EveryTerminatingSignalCleansUpUnlessIgnoredAtStart) {
  put_inputs({{"A.TXT", as_lines(words_from(0, 10))}});
  const std::string b_words = as_lines(words_from(10, 10));
  enum class AtStart { kDefault, kIgnored };
  for (const int sig : terminating_signals()) {
    for (const AtStart at_start : {AtStart::kDefault, AtStart::kIgnored}) {
      const std::string context =
          signal_name(sig) + (at_start == AtStart::kIgnored ? ", ignored at start" : "");
      put("o.txt", "yesterday");
      put("DEL_WORD.!!!", "old log");
      make_fifo("FIFO.TXT");
      RunOptions options;
      if (at_start == AtStart::kIgnored) options.ignored_signals = {sig};
      HeldRun run(spawn_named("held", {"A.TXT+FIFO.TXT", "o.txt"}, options), dir_.file("FIFO.TXT"));
      ASSERT_TRUE(run.held()) << context;
      const std::string run_dir(kRunDirectory);
      EXPECT_EQ(temp_files(), (std::vector<std::string>{run_dir + "/", run_dir + "/SF0000.TMP"}))
          << context;
      ASSERT_EQ(::kill(run.pid(), sig), 0) << context;
      if (at_start == AtStart::kIgnored) run.finish_input(b_words);
      const RunResult r = finish_named("held", run.pid());
      if (at_start == AtStart::kIgnored) {
        EXPECT_EQ(r.status, 0) << context;
        EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(words_from(0, 20)))) << context;
      } else {
        EXPECT_EQ(r.status, 128 + sig) << context;
        EXPECT_EQ(get("o.txt"), "yesterday") << context;
      }
      EXPECT_EQ(r.err, banner()) << context;
      EXPECT_EQ(log(), "old log") << context;
      EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
      EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << context;
      erase("FIFO.TXT");
    }
  }
  expect_inputs_unchanged("after the signals");
}

// The signal mask of each thread of a process, by its thread id.
std::vector<std::pair<pid_t, unsigned long long>> blocked_signals_by_thread(pid_t pid) {
  std::vector<std::pair<pid_t, unsigned long long>> masks;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) {
        masks.push_back(
            {std::stoi(task.path().filename().string()), std::stoull(line.substr(7), nullptr, 16)});
      }
    }
  }
  return masks;
}

// The threads the batch sort started for the first input are still there
// when the run is held at the second: every one of them has the clean-up
// signals blocked, so that only the main thread can take one. With CPUs to
// spare there must be such threads: a run that starts none would pass the
// check of the masks without having been put to it.
TEST_F(Signals, OnlyTheMainThreadTakesThem) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
  if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one CPU: a run starts no thread";
  // Several batches: the sort of each is shared among the threads.
  put_inputs({{"A.TXT", as_lines(random_words(300000, 9, 6))}});
  make_fifo("FIFO.TXT");
  HeldRun run(spawn_named("held", {"A.TXT+FIFO.TXT", "o.txt"}), dir_.file("FIFO.TXT"));
  ASSERT_TRUE(run.held());
  const auto masks = blocked_signals_by_thread(run.pid());
  run.finish_input("");
  EXPECT_EQ(finish_named("held", run.pid()).status, 0);
  EXPECT_GE(masks.size(), 2u) << "the run started no thread";
  for (const auto& [tid, mask] : masks) {
    for (const int sig : terminating_signals()) {
      const bool blocked = (mask >> (sig - 1)) & 1;
      EXPECT_EQ(blocked, tid != run.pid()) << "thread " << tid << ", " << signal_name(sig);
    }
  }
}

// On a FUSE temp directory (bindfs) a file removed while open lives on as
// a hidden name until it is closed: the run files the merge is reading when
// the signal comes must be closed before their directory is removed. The
// run is held at a known point by its output, a FIFO the test stops
// reading from once the merge has begun.
TEST_F(Signals, ASignalOnAFuseTempDirectoryLeavesNothing) {
  const std::string backing = dir_.file("backing");
  const std::string mounted = dir_.file("mounted");
  ASSERT_EQ(::mkdir(backing.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(mounted.c_str(), 0700), 0);
  if (std::system(("bindfs '" + backing + "' '" + mounted + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no bindfs mount here (scripts/install-deps.sh --test, /dev/fuse)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() {
      std::system(("fusermount -u '" + path + "' 2>/dev/null || umount '" + path + "'").c_str());
    }
  } const unmount{mounted};
  put_inputs(
      {{"A.TXT", as_lines(words_from(0, 20000))}, {"B.TXT", as_lines(words_from(20000, 10))}});
  make_fifo("out.fifo");
  RunOptions options;
  options.env = {{"TMP", mounted}};
  const pid_t pid = spawn({"A.TXT+B.TXT", "out.fifo"}, options);
  const int fd = ::open(dir_.file("out.fifo").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Far less than the output, so that the run waits to write the rest.
  ASSERT_GT(::fcntl(fd, F_SETPIPE_SZ, 4096), 0);
  char first;
  // The first byte of the output comes from the merge, with the run files
  // open.
  ASSERT_EQ(::read(fd, &first, 1), 1);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  read_to_end(fd);
  ::close(fd);
  const RunResult r = finish(pid);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(names_in(mounted), std::vector<std::string>{});
}

// A merge of sorted inputs split by key ranges keeps a file for each range
// but the first until the run ends. The run is held once every range has
// merged by its reject log, a FIFO whose records come only then, from
// every range in order; the test reads the first of them and no more, and
// the pipe is too small for the rest.
TEST_F(Signals, ASignalAfterAKeyRangeMergeLeavesNothing) {
  if (allowed_cpu_count() < 2) GTEST_SKIP() << "one CPU: no key ranges";
  // Every other word, from the first or the second.
  const auto with_invalid_lines = [](size_t first) {
    const std::vector<std::string> words = words_from(0, 60000);
    std::string text;
    for (size_t i = first; i < words.size(); i += 2) {
      text += words[i] + "\r\n";
      if (i % 100 < 2) text += "ABC" + std::to_string(i) + "\r\n";
    }
    return text;
  };
  put_inputs({{"A.TXT", with_invalid_lines(0)}, {"B.TXT", with_invalid_lines(1)}});
  put("o.txt", "yesterday");
  make_fifo("DEL_WORD.!!!");
  // The pipe is made small while it is empty, and the test holds a writing
  // end of its own, so that the read waits for the run's first record.
  const int fd = ::open(dir_.file("DEL_WORD.!!!").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const int own_writer = ::open(dir_.file("DEL_WORD.!!!").c_str(), O_WRONLY);
  ASSERT_GE(own_writer, 0);
  ASSERT_GT(::fcntl(fd, F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
  const pid_t pid = spawn({"/NS", "A.TXT+B.TXT", "o.txt"});
  char first;
  ASSERT_EQ(::read(fd, &first, 1), 1);
  const std::vector<std::string> held = temp_files();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ::close(own_writer);
  read_to_end(fd);
  ::close(fd);
  const RunResult r = finish(pid);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_GE(held.size(), 2u) << "the run directory and a range file at least: "
                             << ::testing::PrintToString(held);
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  EXPECT_EQ(get("o.txt"), "yesterday");
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
}

// strace sends the signal as the commit's rename (or the link that names
// the unnamed new output) is entered. At the rename the output is stored
// and about to be in place: the run is a success whatever the signal, the
// new output is in place. The link comes before that, while the signal
// still interrupts: the old output stays. Either way nothing of the run is
// left.
TEST_F(Signals, ASignalAtTheCommitLeavesTheRunCommitted) {
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", as_lines(words_from(0, 2000))}, {"B.TXT", as_lines(words_from(2000, 10))}});
  const std::string renames = "rename,renameat,renameat2";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string calls;  // where the signal is sent
    int sig;
    std::string output;
    int status = 0;
  };
  std::vector<Case> cases = {
      {"through run files",
       {"A.TXT+B.TXT", "o.txt"},
       renames,
       SIGINT,
       as_lines(words_from(0, 2010))},
      {"through run files",
       {"A.TXT+B.TXT", "o.txt"},
       renames,
       SIGTERM,
       as_lines(words_from(0, 2010))},
      {"one batch", {"A.TXT", "o.txt"}, renames, SIGHUP, as_lines(words_from(0, 2000))},
      {"merging directly",
       {"/NS", "A.TXT+B.TXT", "o.txt"},
       renames,
       SIGQUIT,
       as_lines(words_from(0, 2010))},
      {"merging directly",
       {"/NS", "A.TXT+B.TXT", "o.txt"},
       renames,
       SIGUSR1,
       as_lines(words_from(0, 2010))},
  };
  // The link is made only where the new output starts without a name.
  if (takes_unnamed_files(dir_.path())) {
    cases.push_back({"through run files",
                     {"A.TXT+B.TXT", "o.txt"},
                     "linkat",
                     SIGINT,
                     "yesterday",
                     128 + SIGINT});
  }
  for (const Case& c : cases) {
    const std::string context = std::string(c.label) + ", " + signal_name(c.sig) + " at " + c.calls;
    put("o.txt", "yesterday");
    const RunResult r =
        run_bounded(c.args, under_strace(c.calls, "signal=" + std::to_string(c.sig)));
    EXPECT_EQ(r.status, c.status) << context << ": " << r.err;
    EXPECT_EQ(r.err, banner()) << context;
    EXPECT_TRUE(same_bytes(get("o.txt"), c.output)) << context;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << context;
    // The signal was sent: the call it rides on was made.
    std::stringstream calls(c.calls);
    bool made = false;
    for (std::string call; std::getline(calls, call, ',');) {
      made |= trace().find(" " + call + "(") != std::string::npos;
    }
    EXPECT_TRUE(made) << context << ": " << trace();
  }
  expect_inputs_unchanged("after the commits");
}

}  // namespace
}  // namespace termsift::testing
