// Where the files a run writes go, through the shipped binary: names that
// lead to descriptors the process holds, FIFOs and links at the output's
// and the log's name, shared sticky directories, owners, the reject log
// committed with the output, a closed standard output and a closed pipe,
// and hidden files of dead runs. Runs are held at a known point by a FIFO
// the test owns, never by a sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using Placement = EndToEnd;

// The user the tests that need another one run the binary as.
constexpr uid_t kOtherUser = 65534;

bool is_root() { return ::geteuid() == 0; }

// A child step that makes `path` the descriptor `fd`, opened with `flags`.
bool open_as(const std::string& path, int flags, int fd) {
  const int opened = ::open(path.c_str(), flags, 0600);
  return opened >= 0 && (opened == fd || (::dup2(opened, fd) == fd && ::close(opened) == 0));
}

// A child step: becomes the other user.
bool become_other_user() { return ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0; }

// Whether `step` succeeds in a child process, where what it changes (a
// mount namespace, say) ends with the child.
bool works_in_a_child(const std::function<bool()>& step) {
  const pid_t child = ::fork();
  if (child == 0) _exit(step() ? 0 : 1);
  int wstatus = 0;
  return ::waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// The id of a process that has ended.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string waiting_for_reader(const std::string& path) {
  return sjis("\n読み出す側がありません。開かれるのを待ちます。 FILE = ") + path + "\n";
}

// A name that leads to a descriptor the run holds is written through that
// descriptor, as the shell's `>` would, and never replaced: /dev/fd/N and
// /proc/self/fd/N open on a file, a pipe as >(...) gives it, and
// /dev/stderr with standard error a regular file (as root, in a /dev of
// the test's own, bound over /dev in a mount namespace of the run's own).
TEST_F(Placement, NamesOfHeldDescriptorsAreWrittenThroughThem) {
  put_inputs({{"IN", dos_text("い\nあ\n")}});
  const std::string dictionary = dos_text("あ\nい\n");
  const std::string scratch_dev = dir_.file("dev");
  ASSERT_EQ(::mkdir(scratch_dev.c_str(), 0755), 0);
  for (const char* name : {"stdin", "stdout", "stderr"}) {
    const std::string target = std::string("/proc/self/fd/") + (name[3] == 'i'   ? "0"
                                                                : name[3] == 'o' ? "1"
                                                                                 : "2");
    ASSERT_EQ(::symlink(target.c_str(), (scratch_dev + "/" + name).c_str()), 0);
  }
  ASSERT_EQ(::symlink("/proc/self/fd", (scratch_dev + "/fd").c_str()), 0);
  const std::string held = dir_.file("held.txt");
  const std::string pipe = dir_.file("pipe");
  make_fifo("pipe");
  const auto on_fd = [&](int fd, const std::string& path, int flags) {
    return [=] { return open_as(path, flags, fd); };
  };
  const auto in_own_dev = [&] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(scratch_dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) == 0;
  };
  enum class Gets { kHeldFile, kPipe, kStandardError };
  struct Case {
    const char* label;
    std::string output;
    std::function<bool()> before_exec;
    Gets gets;
  };
  const int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  std::vector<Case> cases = {
      {"/dev/fd/3 on a file", "/dev/fd/3", on_fd(3, held, kWrite), Gets::kHeldFile},
      {"/proc/self/fd/3 on a file", "/proc/self/fd/3", on_fd(3, held, kWrite), Gets::kHeldFile},
      {"/dev/fd/3 on a file opened to read", "/dev/fd/3", on_fd(3, held, O_RDONLY | O_CREAT),
       Gets::kHeldFile},
      // As `3<>held.txt` opens it: the old tail must not outlast the words.
      {"/dev/fd/3 on a file opened to read and write", "/dev/fd/3",
       on_fd(3, held, O_RDWR | O_CREAT), Gets::kHeldFile},
      {"/proc/self/fd/3 on a file opened to read and write", "/proc/self/fd/3",
       on_fd(3, held, O_RDWR | O_CREAT), Gets::kHeldFile},
      {"a pipe at /dev/fd/63, as >(...) gives", "/dev/fd/63", on_fd(63, pipe, O_WRONLY),
       Gets::kPipe},
  };
  if (is_root() && works_in_a_child(in_own_dev)) {
    cases.push_back({"/dev/stderr on a file", "/dev/stderr", in_own_dev, Gets::kStandardError});
  } else if (is_root()) {
    // A chroot or a container without a mount point at / can have no
    // mount namespace with a /dev of its own.
    std::cerr << "skipped /dev/stderr on a file: no mount namespace with a /dev of its own here\n";
  } else {
    // Only root could replace the system's /dev/stderr.
    cases.push_back({"/dev/stderr on a file", "/dev/stderr", nullptr, Gets::kStandardError});
  }
  for (const Case& c : cases) {
    write_file(held, "yesterday's longer content");
    RunOptions options;
    options.before_exec = c.before_exec;
    const pid_t pid = spawn({"IN", c.output}, options);
    std::string piped;
    if (c.gets == Gets::kPipe) {
      const int fd = open_fifo(pipe, O_RDONLY);
      ASSERT_GE(fd, 0);
      piped = read_to_end(fd);
      ::close(fd);
    }
    const RunResult r = finish(pid);
    EXPECT_EQ(r.status, 0) << c.label << r.err;
    switch (c.gets) {
      case Gets::kHeldFile: EXPECT_EQ(get("held.txt"), dictionary) << c.label; break;
      case Gets::kPipe: EXPECT_EQ(piped, dictionary) << c.label; break;
      case Gets::kStandardError: EXPECT_EQ(r.err, banner() + dictionary) << c.label; break;
    }
    EXPECT_TRUE(S_ISLNK(mode_of(scratch_dev + "/stderr"))) << c.label;
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << c.label;
  }
}

// What the run could not write or replace is refused before any input is
// read (no progress shown), with the old output kept: an empty name, an
// immutable old output, a log name that is a directory, a current
// directory in which the log cannot be made, another user's output in a
// sticky directory, and a link of another user planted there, as the
// name or on the way to it, which is followed by no one, not even to a
// FIFO that someone reads.
TEST_F(Placement, WhatCannotBeReplacedIsRefusedAtOnce) {
  put_inputs({{"IN", dos_text("\\ c\nい\nあ\n")}});
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  struct Case {
    const char* label;
    std::string output;
    std::function<bool()> set_up;  // false: cannot be had here
    std::function<bool()> before_exec;
    std::function<void()> undo;
  };
  const auto immutable = [](const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
  };
  const std::string fifo = dir_.file("victim.fifo");
  make_fifo("victim.fifo");
  const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_reader, 0);
  const std::vector<Case> cases = {
      {"an empty name", "", [] { return true; }, nullptr, nullptr},
      {"an immutable old output", "o.txt", [&] { return immutable(dir_.file("o.txt"), true); },
       nullptr, [&] { immutable(dir_.file("o.txt"), false); }},
      {"a log name that is a directory", "o.txt",
       [&] { return ::mkdir(dir_.file("DEL_WORD.!!!").c_str(), 0700) == 0; }, nullptr,
       [&] { ::rmdir(dir_.file("DEL_WORD.!!!").c_str()); }},
      // Root may replace anything: the run is another user's.
      {"another user's output in a sticky directory", shared + "/o.txt",
       [&] {
         put("shared/o.txt", "yesterday");
         return is_root() && ::chmod(dir_.file("shared/o.txt").c_str(), 0666) == 0 &&
                ::chmod(dir_.path().c_str(), 0755) == 0 &&
                ::chmod(dir_.file("tmp").c_str(), 0777) == 0;
       },
       become_other_user, [&] { ::unlink(dir_.file("shared/o.txt").c_str()); }},
      {"a current directory the log cannot be made in", shared + "/o.txt",
       [&] {
         return is_root() && ::chmod(dir_.path().c_str(), 0755) == 0 &&
                ::chmod(dir_.file("tmp").c_str(), 0777) == 0;
       },
       become_other_user, [&] { ::unlink(dir_.file("shared/o.txt").c_str()); }},
      {"another user's link on the way, in a sticky directory", shared + "/dl/o.txt",
       [&] {
         const std::string link = dir_.file("shared/dl");
         return is_root() && ::mkdir(dir_.file("elsewhere").c_str(), 0777) == 0 &&
                ::symlink(dir_.file("elsewhere").c_str(), link.c_str()) == 0 &&
                ::lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
       },
       nullptr,
       [&] {
         ::unlink(dir_.file("shared/dl").c_str());
         ::unlink(dir_.file("elsewhere/o.txt").c_str());
         ::rmdir(dir_.file("elsewhere").c_str());
       }},
      {"another user's link to a FIFO in a sticky directory", shared + "/o.txt",
       [&] {
         const std::string link = dir_.file("shared/o.txt");
         return is_root() && ::symlink(fifo.c_str(), link.c_str()) == 0 &&
                ::lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
       },
       nullptr, [&] { ::unlink(dir_.file("shared/o.txt").c_str()); }},
  };
  for (const Case& c : cases) {
    put("o.txt", "yesterday");
    if (!c.set_up()) {
      std::cout << "[ SKIPPED  ] " << c.label << ": needs root\n";
      continue;
    }
    RunOptions options;
    options.before_exec = c.before_exec;
    const RunResult r = run_bounded({"IN", c.output}, options);
    const std::string named = std::string(c.label).find("log") != std::string::npos
                                  ? std::string("DEL_WORD.!!!")
                                  : c.output;
    if (c.undo) c.undo();
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(r.err, banner() + cannot_open(named)) << c.label;
    EXPECT_EQ(r.out, "") << c.label;  // no input read
    EXPECT_EQ(get("o.txt"), "yesterday") << c.label;
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << c.label;
  }
  char buffer[16];
  EXPECT_LE(::read(fifo_reader, buffer, sizeof buffer), 0) << "the FIFO was written";
  ::close(fifo_reader);
}

// The log replaces the old one whole at the end of a run that records
// something: a hard link at its name keeps the old content, a run that
// records nothing leaves the old log, a link to a device is written
// through; every record is one line, a control character of a file name
// shown as '?'.
TEST_F(Placement, TheLogReplacesTheOldOneWhole) {
  const std::string comment_file = "two\nlines.txt";
  put_inputs({{"WORDS", dos_text("い\nあ\n")}, {comment_file, dos_text("\\ c\nあ\n")}});
  const std::string records = record("two?lines.txt", 1, kComment, "\\ c\r\n");
  struct Case {
    const char* label;
    std::string input;
    std::function<void()> set_up;
    std::string log;       // after the run
    std::string snapshot;  // the other name's content after the run, "" for none
  };
  const std::vector<Case> cases = {
      {"a hard link at the name", comment_file,
       [&] {
         put("DEL_WORD.!!!", "old log");
         ASSERT_EQ(::link(dir_.file("DEL_WORD.!!!").c_str(), dir_.file("SNAPSHOT").c_str()), 0);
       },
       records, "old log"},
      {"nothing recorded", "WORDS", [&] { put("DEL_WORD.!!!", "old log"); }, "old log", ""},
      {"a link to /dev/null", comment_file,
       [&] { ASSERT_EQ(::symlink("/dev/null", dir_.file("DEL_WORD.!!!").c_str()), 0); }, "", ""},
  };
  for (const Case& c : cases) {
    erase("DEL_WORD.!!!");
    erase("SNAPSHOT");
    c.set_up();
    const RunResult r = run({c.input, "o.txt"});
    EXPECT_EQ(r.status, 0) << c.label << r.err;
    EXPECT_EQ(get("DEL_WORD.!!!"), c.log) << c.label;
    if (!c.snapshot.empty()) {
      EXPECT_EQ(get("SNAPSHOT"), c.snapshot) << c.label;
    }
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << c.label;
  }
  EXPECT_TRUE(S_ISLNK(mode_of(dir_.file("DEL_WORD.!!!"))));
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

// An interrupt keeps the old log as it was, also once the run has logged
// records: held while it reads an input (a FIFO the test writes), or in
// the merge (its output a FIFO the test has begun to read, which is written
// only there, after the records of the deleted words that come first).
TEST_F(Placement, AnInterruptKeepsTheOldLog) {
  std::vector<std::string> words = words_from(0, 300000);
  const std::string sorted = as_lines(words);
  std::reverse(words.begin(), words.end());
  put_inputs(
      {{"A.TXT", dos_text("\\ c\n") + as_lines(words)}, {"B.TXT", as_lines(words_from(0, 3000))}});
  enum class At { kSort, kMerge };
  for (const At at : {At::kSort, At::kMerge}) {
    for (const int sig : {SIGINT, SIGTERM}) {
      const std::string context =
          std::string(at == At::kSort ? "sort, " : "merge, ") + strsignal(sig);
      put("DEL_WORD.!!!", "old log");
      erase("held");
      make_fifo("held");
      const pid_t pid = spawn(at == At::kSort ? std::vector<std::string>{"A.TXT+held", "o.txt"}
                                              : std::vector<std::string>{"A.TXT-B.TXT", "held"});
      const int fd = open_fifo(dir_.file("held"), at == At::kSort ? O_WRONLY : O_RDONLY);
      ASSERT_GE(fd, 0) << context;
      if (at == At::kMerge) {
        std::string got;
        EXPECT_TRUE(read_until(fd, "\n", got)) << context;
        EXPECT_TRUE(sorted.find(got) != std::string::npos) << context;
      }
      ASSERT_EQ(::kill(pid, sig), 0);
      const RunResult r = finish(pid);
      ::close(fd);
      EXPECT_EQ(r.status, 128 + sig) << context;
      EXPECT_EQ(get("DEL_WORD.!!!"), "old log") << context;
      EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << context;
    }
  }
}

// As root, the new output and the new log keep the owner, group and
// permission bits of the files they replace.
TEST_F(Placement, ReplacementsKeepTheOwner) {
  if (!is_root()) GTEST_SKIP() << "only root may give a file to another user";
  put_inputs({{"IN", dos_text("\\ c\nい\nあ\n")}});
  for (const char* name : {"o.txt", "DEL_WORD.!!!"}) {
    put(name, "yesterday");
    ASSERT_EQ(::chown(dir_.file(name).c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(dir_.file(name).c_str(), 0640), 0);
  }
  const RunResult r = run({"IN", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("あ\nい\n"));
  EXPECT_EQ(log(), record("IN", 1, kComment, "\\ c\r\n"));
  for (const char* name : {"o.txt", "DEL_WORD.!!!"}) {
    struct stat st;
    ASSERT_EQ(::stat(dir_.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser) << name;
    EXPECT_EQ(st.st_gid, kOtherUser) << name;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
  }
}

// A standard output closed at start is no output: /dev/stdout then fails,
// and so do --version and --help. A closed pipe on the output ends the run
// as a shell expects of a writer into it, by SIGPIPE, after the clean-up
// and without a message.
TEST_F(Placement, ClosedStandardOutputAndClosedPipesEndTheRun) {
  const std::vector<std::string> words = words_from(0, 3000);
  put_inputs({{"IN", as_lines(words)}});
  const std::string access_error = sjis("\nファイルアクセスエラーです。 FILE = stdout\n");
  struct Case {
    std::vector<std::string> args;
    bool reader_gone;  // else standard output is closed
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"IN", "/dev/stdout"}, false, 1, banner() + cannot_open("/dev/stdout")},
      {{"--version"}, false, 1, access_error},
      {{"--help"}, false, 1, access_error},
      {{"IN", "/dev/stdout"}, true, 128 + SIGPIPE, banner()},
      {{"/NS", "IN+IN", "/dev/stdout"}, true, 128 + SIGPIPE, banner()},
      {{"/TC", "IN", "/dev/stdout"}, true, 128 + SIGPIPE, banner()},
  };
  for (const Case& c : cases) {
    const std::string context = ::testing::PrintToString(c.args);
    RunOptions options;
    options.close_stdout = !c.reader_gone;
    options.stdout_reader_gone = c.reader_gone;
    const RunResult r = run(c.args, options);
    EXPECT_EQ(r.status, c.status) << context;
    EXPECT_EQ(r.err, c.err) << context;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
  }
}

// A FIFO at the output's or the log's name that no one reads yet: the run
// says once that it waits, then writes it once a reader comes.
TEST_F(Placement, AFifoWithoutAReaderIsWaitedForAloud) {
  put_inputs({{"IN", dos_text("\\ c\nい\nあ\n")}});
  struct Case {
    std::string fifo;
    std::string output;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"out.fifo", "out.fifo", dos_text("あ\nい\n")},
      {"DEL_WORD.!!!", "o.txt", record("IN", 1, kComment, "\\ c\r\n")},
  };
  for (const Case& c : cases) {
    erase(c.fifo);
    make_fifo(c.fifo);
    ::unlink(io_.file("run.err").c_str());
    ASSERT_EQ(::mkfifo(io_.file("run.err").c_str(), 0600), 0);
    const pid_t pid = spawn_named("run", {"IN", c.output});
    const int err_fd = open_fifo(io_.file("run.err"), O_RDONLY);
    ASSERT_GE(err_fd, 0);
    std::string err;
    EXPECT_TRUE(read_until(err_fd, waiting_for_reader(c.fifo), err)) << c.fifo << err;
    const int fd = open_fifo(dir_.file(c.fifo), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_to_end(fd), c.content) << c.fifo;
    ::close(fd);
    err += read_to_end(err_fd);
    ::close(err_fd);
    EXPECT_EQ(wait_termsift(pid), 0) << c.fifo;
    EXPECT_EQ(err, banner() + waiting_for_reader(c.fifo)) << c.fifo;
    EXPECT_TRUE(S_ISFIFO(mode_of(dir_.file(c.fifo)))) << c.fifo;
    erase(c.fifo);
  }
}

// A run removes the hidden files that runs now gone left in its output's
// directory, when they are its user's; those of a live process, of another
// user, or of another name stay.
TEST_F(Placement, HiddenFilesOfDeadRunsAreRemoved) {
  put_inputs({{"IN", dos_text("い\nあ\n")}});
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getpid());
  struct Hidden {
    std::string name;
    bool of_other_user;
    bool stays;
  };
  std::vector<Hidden> files = {
      {".termsift-" + dead + "-0.tmp", false, false},
      {".termsift-" + dead + "-12.tmp", false, false},
      {".termsift-" + live + "-0.tmp", false, true},
      {".termsift-" + dead + "-0.tmp.keep", false, true},
  };
  if (is_root()) files.push_back({".termsift-" + dead + "-3.tmp", true, true});
  for (const Hidden& h : files) {
    put(h.name, "a dictionary");
    if (h.of_other_user) {
      ASSERT_EQ(::chown(dir_.file(h.name).c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  const RunResult r = run({"IN", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("あ\nい\n"));
  for (const Hidden& h : files) EXPECT_EQ(has(h.name), h.stays) << h.name;
}

}  // namespace
}  // namespace termsift::testing
