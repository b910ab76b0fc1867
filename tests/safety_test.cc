// The user's files are safe, through the shipped binary: a command line
// that names too many files, runs at once, signals, a full disk, a closed
// pipe, links planted at the files the run writes, outputs that are not
// regular files, and lines of any length. Runs are held at a known point by
// a FIFO the test owns (the reject log or an input), never by a sleep.
// ctest labels for this file: threaded
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using Safety = EndToEnd;

// A comment is one comment and any other long line one invalid line, however
// long and whether or not a line end ever comes; a record shows at most 256
// bytes of it, cut between characters, and ends with a line end.
// ctest labels: portable
TEST_F(Safety, ALineOfAnyLengthIsOneLine) {
  const std::string a = sjis("あ");
  // 1,000 bytes: the backslash, 499 kana and a blank. A record cuts it
  // inside the 128th kana, so shows 127.
  const std::string long_comment = "\\" + repeated(a, 499) + " ";
  const std::string ascii_comment = "\\" + std::string(999, 'c');
  const std::string ten_mb = repeated(a, 5 * 1000 * 1000);  // no line end
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    std::string log;
  };
  const Case cases[] = {
      {"a long comment line",
       {},
       long_comment + "\r\n" + dos_text("い\nう\n"),
       dos_text("い\nう\n"),
       record("IN", 1, kComment, "\\" + repeated(a, 127) + "\r\n")},
      {"a long comment line kept whole",
       {"/TC"},
       long_comment + "\r\n" + dos_text("い\nう\n"),
       long_comment + "\r\n" + dos_text("い\nう\n"),
       ""},
      // Detection too takes the comment as one line: the form is the words'.
      {"a long ASCII comment line first",
       {},
       ascii_comment + "\r\n" + dos_text("い\nう\n"),
       dos_text("い\nう\n"),
       record("IN", 1, kComment, ascii_comment.substr(0, 256) + "\r\n")},
      {"10 MB without a line end",
       {},
       dos_text("い\nう\n") + ten_mb,
       dos_text("い\nう\n"),
       record("IN", 3, kInvalid, repeated(a, 128) + "\r\n")},
  };
  for (const Case& c : cases) {
    for (const bool direct : {false, true}) {
      const std::string context = std::string(c.label) + (direct ? " /NS" : "");
      put("IN", c.input);
      erase("DEL_WORD.!!!");
      std::vector<std::string> args = c.options;
      if (direct) args.push_back("/NS");
      args.insert(args.end(), {"IN", "o.txt"});
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << context << r.err;
      EXPECT_TRUE(same_bytes(get("o.txt"), c.output)) << context;
      EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.log) << context;
    }
  }
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 300,000 distinct words in a shuffled order: several runs of the sort path.
std::vector<std::string> shuffled_words(size_t first, unsigned seed) {
  std::vector<std::string> words = words_from(first, 300000);
  std::shuffle(words.begin(), words.end(), std::mt19937(seed));
  return words;
}

// A shell glob that matched three dictionaries gives four names.
TEST_F(Safety, MoreThanTwoFileArgumentsTouchNothing) {
  put_inputs({{"d1.txt", dos_text("あ\n")},
              {"d2.txt", dos_text("い\n")},
              {"d3.txt", dos_text("\\ c\nう\n")}});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"d1.txt", "d2.txt", "d3.txt", "merged.txt"},
        std::vector<std::string>{"/NS", "d1.txt", "d2.txt", "d3.txt"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, banner() + usage());
    expect_inputs_unchanged(::testing::PrintToString(args));
    EXPECT_FALSE(has("merged.txt"));
    EXPECT_FALSE(has("DEL_WORD.!!!"));
    EXPECT_EQ(temp_files(), std::vector<std::string>{});
  }
}

// The old output goes only when the new one is whole: a typo in the input
// name keeps yesterday's dictionary, and a place where no output can be
// made fails before a line is read.
// ctest labels: portable
TEST_F(Safety, AFailedRunKeepsTheOldOutput) {
  put("out.txt", "yesterday");
  RunResult r = run({"missing.txt", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + cannot_open("missing.txt"));
  EXPECT_EQ(get("out.txt"), "yesterday");
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});

  // The comment would create the log, and the progress names each input.
  put_inputs({{"A.TXT", dos_text("\\ c\nあ\n")}, {"B.TXT", dos_text("い\n")}});
  r = run({"A.TXT+B.TXT", "no/such/dir/o.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + cannot_open("no/such/dir/o.txt"));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(has("DEL_WORD.!!!"));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

// An output in a directory the user cannot write fails at once, before any
// input is read, and the old output there stays as it was.
TEST_F(Safety, AnUnwritableOutputDirectoryFailsBeforeTheSort) {
  ASSERT_EQ(::mkdir(dir_.file("ro").c_str(), 0700), 0);
  put("ro/out.txt", "yesterday");
  put_inputs({{"A.TXT", dos_text("\\ c\nあ\n")}});
  if (!make_unwritable(dir_.file("ro"))) GTEST_SKIP() << "no way to make a directory unwritable";
  const RunResult r = run({"A.TXT", "ro/out.txt"});
  ASSERT_TRUE(make_unwritable(dir_.file("ro"), true));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + cannot_open("ro/out.txt"));
  EXPECT_EQ(r.out, "");  // not even the first input's progress
  EXPECT_FALSE(has("DEL_WORD.!!!"));
  EXPECT_EQ(get("ro/out.txt"), "yesterday");
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.file("ro"))->path().filename(), "out.txt");
}

// Two runs started together, sharing the current directory (where the
// reject log is) or the temp directory: the first is held in the middle of
// its input, its run files made, by a reject log that is a FIFO; the second
// runs to its end meanwhile, waiting for nothing, and both outputs are what
// each run gives alone.
TEST_F(Safety, RunsSharingADirectoryNeverWait) {
  const std::vector<std::string> first_words = shuffled_words(0, 1);
  const std::vector<std::string> second_words = shuffled_words(150000, 2);
  // 3,000 comment lines half way: the log opens there, and its records
  // are more than a pipe holds, so the first run stays blocked writing them.
  put_inputs({{"FIRST.TXT", as_lines({first_words.begin(), first_words.begin() + 150000}) +
                                [] {
                                  std::string c;
                                  for (int i = 0; i < 3000; ++i) c += "\\ c\r\n";
                                  return c;
                                }() +
                                as_lines({first_words.begin() + 150000, first_words.end()})},
              {"SECOND.TXT", as_lines(second_words)}});
  std::vector<std::string> sorted_first = words_from(0, 300000);
  std::vector<std::string> sorted_second = words_from(150000, 300000);
  ASSERT_EQ(::mkdir(dir_.file("tmp2").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir_.file("elsewhere").c_str(), 0700), 0);
  struct Case {
    const char* label;
    RunOptions second;
    std::string second_output;  // as the second run names it
  };
  RunOptions own_tmp;
  own_tmp.env = {{"TMP", dir_.file("tmp2")}};
  RunOptions own_directory;
  own_directory.cwd = dir_.file("elsewhere");
  const Case cases[] = {
      {"one current directory", own_tmp, dir_.file("o2.txt")},
      {"one TMP", own_directory, dir_.file("o2.txt")},
  };
  for (const Case& c : cases) {
    erase("o1.txt");
    erase("o2.txt");
    make_fifo("DEL_WORD.!!!");
    const pid_t first = spawn_named("first", {"FIRST.TXT", "o1.txt"});
    // Opens when the first run reaches the comments, its run files made.
    const int log_fd = open_fifo(dir_.file("DEL_WORD.!!!"), O_RDONLY);
    ASSERT_GE(log_fd, 0);
    EXPECT_FALSE(temp_files().empty()) << c.label << ": no run file yet";
    // The first run stays held until the second has ended.
    const RunResult second = finish_named(
        "second", spawn_named("second", {dir_.file("SECOND.TXT"), c.second_output}, c.second));
    EXPECT_EQ(second.status, 0) << c.label;
    EXPECT_EQ(second.err, banner()) << c.label;
    read_to_end(log_fd);  // lets the first run go on
    ::close(log_fd);
    EXPECT_EQ(finish_named("first", first).status, 0) << c.label;
    EXPECT_TRUE(same_bytes(get("o1.txt"), as_lines(sorted_first))) << c.label;
    EXPECT_TRUE(same_bytes(get("o2.txt"), as_lines(sorted_second))) << c.label;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << c.label;
    erase("DEL_WORD.!!!");
  }
  expect_inputs_unchanged("after both runs");
}

// SIGINT, SIGTERM and SIGHUP while the sort reads an input, or while the
// runs are merged into the output: the old output and the old log stay,
// the run files and the unfinished output go, and the run ends by the
// signal. SIGKILL cannot be caught: the old output still stays, nothing is
// left beside it, and the next run clears the run files and gives the whole
// result.
TEST_F(Safety, SignalsLeaveTheOldFilesAndNothingOfTheRun) {
  // A.TXT makes three runs before the FIFO input is opened; B.TXT subtracts
  // 3,000 words that A lacks: more records than a pipe holds.
  put_inputs(
      {{"A.TXT", as_lines(shuffled_words(0, 3))}, {"B.TXT", as_lines(words_from(400000, 3000))}});
  const std::string result = as_lines(words_from(0, 300000));
  enum class At { kSort, kMerge };
  for (const At at : {At::kSort, At::kMerge}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      const std::string context =
          std::string(at == At::kSort ? "sort, " : "merge, ") + strsignal(sig);
      put("o.txt", "yesterday");
      put("DEL_WORD.!!!", "old log");
      const std::string held = at == At::kSort ? "FIFO.TXT" : "DEL_WORD.!!!";
      erase(held);
      make_fifo(held);
      const pid_t pid = spawn(at == At::kSort ? std::vector<std::string>{"A.TXT+FIFO.TXT", "o.txt"}
                                              : std::vector<std::string>{"A.TXT-B.TXT", "o.txt"});
      // Returns once the run has opened the FIFO: the first input read and
      // its runs written, or the merge begun and its output open.
      const int fd = open_fifo(dir_.file(held), at == At::kSort ? O_WRONLY : O_RDONLY);
      ASSERT_GE(fd, 0) << context;
      EXPECT_FALSE(temp_files().empty()) << context;
      ASSERT_EQ(::kill(pid, sig), 0);
      const RunResult r = finish(pid);
      ::close(fd);
      EXPECT_EQ(r.status, 128 + sig) << context;
      EXPECT_EQ(get("o.txt"), "yesterday") << context;
      if (at == At::kSort) {
        EXPECT_EQ(log(), "old log") << context;
      }
      if (sig != SIGKILL) {
        EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
      } else if (!takes_unnamed_files(dir_.path())) {
        // Without unnamed files the new output has a hidden name from the
        // start, which a killed run cannot remove.
        for (const std::string& name : unfinished_outputs()) erase(name);
      }
      // Not even a killed run leaves a part of the new output: it has no
      // name until it is whole.
      EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << context;
      erase(held);
      put("FIFO.TXT", "");
      const RunResult next = run({"A.TXT+FIFO.TXT", "o.txt"});
      EXPECT_EQ(next.status, 0) << context;
      EXPECT_TRUE(same_bytes(get("o.txt"), result)) << context;
      EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
      erase("FIFO.TXT");
    }
  }
}

// With SIGPIPE at its default a write to a pipe nobody reads would end the
// run; the progress display stops instead, and the run completes.
TEST_F(Safety, ProgressIntoAClosedPipeStopsAndTheRunGoesOn) {
  const std::string result = as_lines(words_from(0, 300000));
  put_inputs({{"A.TXT", as_lines(shuffled_words(0, 4))}, {"SORTED.TXT", result}});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"A.TXT", "o.txt"},
        std::vector<std::string>{"/NS", "SORTED.TXT+SORTED.TXT", "o.txt"}}) {
    erase("o.txt");
    RunOptions options;
    options.stdout_reader_gone = true;
    const RunResult r = run(args, options);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.err, banner());
    EXPECT_TRUE(same_bytes(get("o.txt"), result)) << ::testing::PrintToString(args);
  }
}

// A symbolic link planted at the output while the run is held (its log a
// FIFO that gets more records than a pipe holds), or at the log before the
// run: replaced by the new file, its target untouched.
TEST_F(Safety, PlantedLinksAreReplacedNeverWrittenThrough) {
  std::string comments;
  std::string records;
  for (long line = 1; line <= 3000; ++line) {
    comments += "\\ c\r\n";
    records += record("IN", line, kComment, "\\ c\r\n");
  }
  put_inputs({{"IN", comments + dos_text("い\nあ\n")}, {"VICTIM", "precious"}});
  put("o.txt", "yesterday");
  make_fifo("DEL_WORD.!!!");
  const pid_t pid = spawn({"IN", "o.txt"});
  const int log_fd = open_fifo(dir_.file("DEL_WORD.!!!"), O_RDONLY);
  ASSERT_GE(log_fd, 0);
  ASSERT_EQ(::symlink(dir_.file("VICTIM").c_str(), dir_.file("link").c_str()), 0);
  ASSERT_EQ(::rename(dir_.file("link").c_str(), dir_.file("o.txt").c_str()), 0);
  EXPECT_TRUE(same_bytes(read_to_end(log_fd), records));
  ::close(log_fd);
  EXPECT_EQ(finish(pid).status, 0);
  EXPECT_TRUE(is_regular_file(dir_.file("o.txt")));
  EXPECT_EQ(get("o.txt"), dos_text("あ\nい\n"));

  erase("DEL_WORD.!!!");
  ASSERT_EQ(::symlink(dir_.file("VICTIM").c_str(), dir_.file("DEL_WORD.!!!").c_str()), 0);
  EXPECT_EQ(run({"IN", "o.txt"}).status, 0);
  EXPECT_TRUE(is_regular_file(dir_.file("DEL_WORD.!!!")));
  EXPECT_TRUE(same_bytes(log(), records));
  expect_inputs_unchanged("after the planted links");
}

// A FIFO, a character device and standard output itself are written in
// place, never removed or replaced; the progress display keeps off
// standard output when the dictionary goes there.
TEST_F(Safety, OutputsThatAreNotRegularFilesAreWrittenInPlace) {
  put_inputs({{"IN", dos_text("い\nあ\n")}});
  const std::string dictionary = dos_text("あ\nい\n");

  make_fifo("out.fifo");
  const pid_t pid = spawn({"IN", "out.fifo"});
  const int fd = open_fifo(dir_.file("out.fifo"), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_to_end(fd), dictionary);
  ::close(fd);
  EXPECT_EQ(finish(pid).status, 0);
  struct stat st;
  ASSERT_EQ(::lstat(dir_.file("out.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  RunResult r = run({"IN", "/dev/stdout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dictionary);

  std::vector<std::string> devices = {"/dev/null"};
  // A null device of the test's own, where only root may make one.
  if (::mknod(dir_.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    devices.push_back(dir_.file("null"));
  }
  for (const std::string& device : devices) {
    r = run({"IN", device});
    EXPECT_EQ(r.status, 0) << device;
    ASSERT_EQ(::lstat(device.c_str(), &st), 0) << device;
    EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) << device;
  }
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace termsift::testing
