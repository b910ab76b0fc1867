// Faults and bad input, through the shipped binary: full disks, missing and
// unreadable files, a missing temp directory, few descriptors, a run killed
// in the middle of a merge, garbage input, and names that collide. The
// program must end with a message that names the right file, or give the
// right result; never crash, hang, or report a wrong output as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

std::string disk_full(const std::string& path) {
  return sjis("\nディスクがいっぱいです。 FILE = ") + path + "\n";
}
std::string access_error(const std::string& path) {
  return sjis("\nファイルアクセスエラーです。 FILE = ") + path + "\n";
}

std::string comment_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\\ c\r\n";
  return text;
}

// Inputs to add and to subtract, each a sorted list of distinct full-width
// words under one comment line, and the result either path must give.
struct Dictionaries {
  struct Input {
    std::string name;
    bool subtract;
    std::vector<std::string> words;
  };
  std::vector<Input> inputs;

  std::string names() const {
    std::string text;
    for (const Input& in : inputs) {
      if (!text.empty()) text += in.subtract ? "-" : "+";
      text += in.name;
    }
    return text;
  }
  static std::string file_text(const Input& in) {
    return "\\ " + in.name + "\r\n" + as_lines(in.words);
  }
  // The input files, by name.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> texts;
    for (const Input& in : inputs) texts[in.name] = file_text(in);
    return texts;
  }

  // The output; with `no_dup_check` every word to keep as often as it
  // occurs, otherwise once, and only when no input subtracts it.
  std::string output(bool no_dup_check) const {
    std::multiset<std::string> keep;
    std::set<std::string> drop;
    for (const Input& in : inputs) {
      for (const std::string& w : in.words) {
        if (in.subtract) {
          drop.insert(w);
        } else if (no_dup_check || !keep.count(w)) {
          keep.insert(w);
        }
      }
    }
    std::string text;
    for (const std::string& w : keep) {
      if (no_dup_check || !drop.count(w)) text += w + "\r\n";
    }
    return text;
  }
  // The records of the words subtracted, in word order (the subtracting
  // inputs hold disjoint words). The sort path names no line; the direct
  // merge names the subtracting input's line, after its comment line.
  std::vector<std::string> deletions(bool no_dup_check, bool direct) const {
    std::set<std::string> keep;
    std::map<std::string, std::pair<std::string, long>> drop;
    for (const Input& in : inputs) {
      for (size_t i = 0; i < in.words.size(); ++i) {
        if (in.subtract) {
          drop[in.words[i]] = {in.name, static_cast<long>(i) + 2};
        } else {
          keep.insert(in.words[i]);
        }
      }
    }
    std::vector<std::string> records;
    for (const auto& [word, where] : drop) {
      const char* reason = !no_dup_check && keep.count(word) ? kDeleted : kNotFound;
      records.push_back(direct ? record(where.first, where.second, reason, word + "\r\n")
                               : record("????????.???", 0, reason, word + "\r\n"));
    }
    return records;
  }
  std::multiset<std::string> comments() const {
    std::multiset<std::string> records;
    for (const Input& in : inputs) {
      records.insert(record(in.name, 1, kComment, "\\ " + in.name + "\r\n"));
    }
    return records;
  }
};

using Fault = EndToEnd;

// The file size limit stops every write past it, whichever file it is; each
// fixture makes exactly one of the files the run writes grow past it.
TEST_F(Fault, DiskFullNamesTheFileWhoseWriteFailed) {
  // Run files are named by their real path, in the run's own directory.
  const std::string tmp_run0 = dir_.file("tmp/") + std::string(kRunDirectory) + "/SF0000.TMP";
  struct Case {
    std::string label;
    std::map<std::string, std::string> inputs;
    std::vector<std::string> args;
    long size_limit;
    long files_limit;
    std::string named;
  };
  const std::string small = as_lines(words_from(0, 10));
  const std::string many_comments = comment_lines(3000) + small;
  const std::vector<Case> cases = {
      // 3000 words of 4 kana: 30 KB of output from one batch.
      {"output written from one batch",
       {{"A.TXT", as_lines(words_from(0, 3000))}},
       {"A.TXT", "o.txt"},
       10000,
       0,
       "o.txt"},
      // Runs of 60 KB each fit; the 200 KB output of the merge does not.
      {"output of the merge",
       {{"A.TXT", as_lines(words_from(0, 10000))}, {"B.TXT", as_lines(words_from(10000, 10000))}},
       {"A.TXT+B.TXT", "o.txt"},
       100000,
       0,
       "o.txt"},
      {"a run file",
       {{"A.TXT", as_lines(words_from(0, 20000))}, {"B.TXT", small}},
       {"A.TXT+B.TXT", "o.txt"},
       50000,
       0,
       tmp_run0},
      {"output of the direct merge",
       {{"A.TXT", as_lines(words_from(0, 3000))}, {"B.TXT", small}},
       {"/NS", "A.TXT+B.TXT", "o.txt"},
       10000,
       0,
       "o.txt"},
      // Ten descriptors (three standard ones, the output, the temp and run
      // directories) leave too few for one pass over four inputs.
      {"an intermediate file of the direct merge",
       {{"A.TXT", as_lines(words_from(0, 3000))},
        {"B.TXT", as_lines(words_from(3000, 3000))},
        {"C.TXT", as_lines(words_from(6000, 3000))},
        {"D.TXT", as_lines(words_from(9000, 3000))}},
       {"/NS", "A.TXT+B.TXT+C.TXT+D.TXT", "o.txt"},
       10000,
       10,
       tmp_run0},
      {"the log, while reading",
       {{"A.TXT", many_comments}},
       {"A.TXT", "o.txt"},
       20000,
       0,
       "DEL_WORD.!!!"},
      {"the log, while merging directly",
       {{"A.TXT", many_comments}},
       {"/NS", "A.TXT", "o.txt"},
       20000,
       0,
       "DEL_WORD.!!!"},
      // 3000 deletions: runs of 18 KB, a log of 140 KB.
      {"the log, while the runs are merged",
       {{"A.TXT", as_lines(words_from(0, 3000))}, {"B.TXT", as_lines(words_from(0, 3000))}},
       {"A.TXT-B.TXT", "o.txt"},
       20000,
       0,
       "DEL_WORD.!!!"},
      {"top comments", {{"A.TXT", many_comments}}, {"/TC", "A.TXT", "o.txt"}, 10000, 0, "o.txt"},
      {"top comments, merging directly",
       {{"A.TXT", many_comments}},
       {"/NS", "/TC", "A.TXT", "o.txt"},
       10000,
       0,
       "o.txt"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, _] : inputs_) erase(name);
    inputs_.clear();
    put_inputs(c.inputs);
    RunOptions options;
    options.file_size_limit = c.size_limit;
    options.open_files_limit = c.files_limit;
    put("o.txt", "an old output");
    RunResult r = run(c.args, options);
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(masked_run_directories(r.err), banner() + disk_full(c.named)) << c.label;
    // An error removes the run's files and their directory as well.
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << c.label;
    expect_inputs_unchanged(c.label);
    // The old output stays as it was; no part of a new one is left.
    EXPECT_EQ(get("o.txt"), "an old output") << c.label;
  }
}

TEST_F(Fault, MissingOrUnreadableInputIsNamed) {
  put_inputs({{"A.TXT", dos_text("あ\nい\n")}, {"B.TXT", dos_text("う\n")}});
  ASSERT_EQ(::mkdir(dir_.file("ADIR").c_str(), 0700), 0);
  struct Case {
    std::string names;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"MISSING.TXT", cannot_open("MISSING.TXT")},
      {"A.TXT+MISSING.TXT", cannot_open("MISSING.TXT")},
      {"A.TXT+B.TXT+MISSING.TXT", cannot_open("MISSING.TXT")},
      {"A.TXT+MISSING.TXT+B.TXT", cannot_open("MISSING.TXT")},
      {"A.TXT-MISSING.TXT", cannot_open("MISSING.TXT")},
      {"A.TXT+B.TXT-MISSING.TXT", cannot_open("MISSING.TXT")},
      {"ADIR", access_error("ADIR")},
      {"A.TXT+ADIR", access_error("ADIR")},
      {"A.TXT-ADIR", access_error("ADIR")},
  };
  for (const Case& c : cases) {
    for (const char* path : {"", "/NS"}) {
      std::vector<std::string> args = {c.names, "o.txt"};
      if (*path) args.insert(args.begin(), path);
      RunResult r = run(args);
      EXPECT_EQ(r.status, 1) << c.names << " " << path;
      EXPECT_EQ(r.err, banner() + c.message) << c.names << " " << path;
      expect_inputs_unchanged(c.names);
    }
  }
}

TEST_F(Fault, OutputThatCannotBeCreatedIsNamed) {
  put_inputs({{"A.TXT", dos_text("あ\n")}, {"B.TXT", dos_text("い\n")}});
  ASSERT_EQ(::mkdir(dir_.file("ADIR").c_str(), 0700), 0);
  for (const std::string& out : {std::string("ADIR"), std::string("no/such/o.txt")}) {
    for (const std::vector<std::string>& head :
         {std::vector<std::string>{"A.TXT"}, std::vector<std::string>{"A.TXT+B.TXT"},
          std::vector<std::string>{"/TC", "A.TXT"}, std::vector<std::string>{"/NS", "A.TXT"},
          std::vector<std::string>{"/NS", "A.TXT+B.TXT"}}) {
      std::vector<std::string> args = head;
      args.push_back(out);
      RunResult r = run(args);
      EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
      EXPECT_EQ(r.err, banner() + cannot_open(out)) << ::testing::PrintToString(args);
    }
  }
  expect_inputs_unchanged("after the runs");
}

// A temp directory that is missing, is not a directory or cannot be
// written fails at once, whether the run would need run files or not:
// before any input is read, with the old output and the old log untouched.
TEST_F(Fault, TempDirectoryThatCannotTakeTheRunFailsAtOnce) {
  put_inputs({{"A.TXT", dos_text("あ\nか\n")},
              {"B.TXT", dos_text("い\nき\n")},
              {"C.TXT", dos_text("う\nく\n")},
              {"FILE", "x"}});
  ASSERT_EQ(::mkdir(dir_.file("ro").c_str(), 0700), 0);
  const bool unwritable = make_unwritable(dir_.file("ro"));
  struct Case {
    const char* label;
    std::string temp_dir;
  };
  std::vector<Case> cases = {{"missing", dir_.file("no/such/dir")},
                             {"not a directory", dir_.file("FILE")},
                             {"a relative name of a missing one", "missing"}};
  if (unwritable) cases.push_back({"unwritable", dir_.file("ro")});
  for (const Case& c : cases) {
    // One batch straight to the output, two inputs through run files, a
    // direct merge in one pass.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"A.TXT", "o.txt"},
          std::vector<std::string>{"A.TXT+B.TXT", "o.txt"},
          std::vector<std::string>{"/NS", "A.TXT+B.TXT+C.TXT", "o.txt"}}) {
      const std::string context = std::string(c.label) + " " + ::testing::PrintToString(args);
      put("o.txt", "yesterday");
      put("DEL_WORD.!!!", "old log");
      RunOptions options;
      options.env = {{"TMP", c.temp_dir}};
      const RunResult r = run(args, options);
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_EQ(r.err, banner() + cannot_open(c.temp_dir)) << context;
      EXPECT_EQ(r.out, "") << context << ": not even the first input's progress";
      EXPECT_EQ(get("o.txt"), "yesterday") << context;
      EXPECT_EQ(log(), "old log") << context;
      EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << context;
      expect_inputs_unchanged(context);
    }
  }
  if (unwritable) {
    ASSERT_TRUE(make_unwritable(dir_.file("ro"), true));
    EXPECT_EQ(std::filesystem::directory_iterator(dir_.file("ro")),
              std::filesystem::directory_iterator());
  } else {
    std::cerr << "no way to make a directory unwritable here: that case is left out\n";
  }
}

// Descriptors that run out at the start, where the temp directory is
// opened: the message says so, rather than that the directory cannot be
// opened.
TEST_F(Fault, DescriptorsRunningOutAtTheStartAreNamedAsTheCause) {
  put_inputs({{"A.TXT", dos_text("あ\nか\n")}});
  for (const long limit : {4L, 5L}) {
    put("o.txt", "yesterday");
    RunOptions options;
    options.open_files_limit = limit;
    const RunResult r = run({"A.TXT", "o.txt"}, options);
    EXPECT_EQ(r.status, 1) << limit;
    EXPECT_EQ(r.err, banner() + sjis("\n開いているファイルが多すぎます。 FILE = ") +
                         dir_.file("tmp") + "\n")
        << limit;
    EXPECT_EQ(get("o.txt"), "yesterday") << limit;
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << limit;
  }
}

// Twelve inputs, three of them subtracted, under descriptor limits from the
// least a program can start with upward: every run gives exactly the result
// or ends with the cannot-open message, and some limits need extra passes.
// Parameters: the direct merge (/NS) or the sort path; /ND or not.
class FaultFewDescriptors : public Fault,
                            public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(FaultFewDescriptors, GiveTheRightResultOrAMessage) {
  const auto [direct, no_dup_check] = GetParam();
  std::vector<std::string> all;
  const auto& kana = plain_kana();
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) all.push_back(kana[i] + kana[j]);
  }
  std::mt19937 rng(12);
  std::shuffle(all.begin(), all.end(), rng);
  Dictionaries d;
  auto add = [&](const std::string& name, bool subtract, std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    d.inputs.push_back({name, subtract, words});
  };
  for (int k = 0; k < 9; ++k) {
    // Words 0 to 3 are subtracted but never kept.
    std::vector<std::string> words;
    for (size_t i = 4; i < all.size(); ++i) {
      if (rng() % 4 == 0) words.push_back(all[i]);
    }
    add("K" + std::to_string(k), false, words);
    if (k % 3 == 0) {
      const size_t first = static_cast<size_t>(k / 3) * 8;
      add("D" + std::to_string(k / 3), true,
          std::vector<std::string>(all.begin() + static_cast<long>(first),
                                   all.begin() + static_cast<long>(first) + 8));
    }
  }
  put_inputs(d.files());

  std::vector<std::string> args = {d.names(), "o.txt"};
  if (no_dup_check) args.insert(args.begin(), "/ND");
  if (direct) args.insert(args.begin(), "/NS");
  MergeResult expected{d.output(no_dup_check), d.deletions(no_dup_check, direct), d.comments()};
  // 3 standard descriptors, the output, the temp and run directories, the
  // log and twelve inputs or runs fit under the last limit. The first intermediate file of each
  // path: after the twelve runs of the sort path, the first file of its own on the direct path.
  const int through_intermediate =
      sweep_descriptor_limits(args, expected, 4, 20, direct ? "SF0000.TMP" : "SF0012.TMP");
  EXPECT_GE(through_intermediate, 1) << "no limit made an intermediate pass";
}

INSTANTIATE_TEST_SUITE_P(Paths, FaultFewDescriptors,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// A run is stopped in the middle of a merge: its reject log is a FIFO that
// nobody drains, so the run blocks once the pipe is full, with its run or
// intermediate files on disk. It is killed there, and run again.
class FaultKilledRun : public Fault {
 protected:
  // Starts `args`, waits until the run writes its log, kills it, and
  // returns the temp files it left.
  std::vector<std::string> kill_while_logging(const std::vector<std::string>& args,
                                              const RunOptions& options) {
    const std::string fifo = dir_.file("DEL_WORD.!!!");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0);
    const pid_t pid = spawn(args, options);
    bool logging = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!logging && std::chrono::steady_clock::now() < deadline) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) logging = true;
      int wstatus;
      if (!logging && ::waitpid(pid, &wstatus, WNOHANG) == pid) {
        ADD_FAILURE() << "the run ended before it wrote its log";
        ::close(reader);
        ::unlink(fifo.c_str());
        return {};
      }
    }
    EXPECT_TRUE(logging) << "the run wrote no log";
    // Let it fill the pipe and block; it cannot end while it is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGKILL);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFSIGNALED(wstatus)) << "the run ended by itself";
    ::close(reader);
    ::unlink(fifo.c_str());
    return temp_files();
  }
};

// ctest labels: threaded
TEST_F(FaultKilledRun, SortPathRerunIsRightAndClearsTheRunFiles) {
  // 5000 deletions give a log of 230 KB, far more than a pipe holds.
  Dictionaries d;
  d.inputs = {{"A.TXT", false, words_from(0, 6000)}, {"B.TXT", true, words_from(1000, 5000)}};
  put_inputs(d.files());
  const std::vector<std::string> args = {d.names(), "o.txt"};
  const std::string run_dir(kRunDirectory);
  EXPECT_EQ(
      kill_while_logging(args, {}),
      (std::vector<std::string>{run_dir + "/", run_dir + "/SF0000.TMP", run_dir + "/SF0001.TMP"}));
  RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_bytes(get("o.txt"), d.output(false)));
  std::string records;
  for (const auto& c : d.comments()) records += c;
  for (const auto& line : d.deletions(false, false)) records += line;
  EXPECT_TRUE(same_bytes(log(), records));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  expect_inputs_unchanged("after the rerun");
}

// ctest labels: threaded
TEST_F(FaultKilledRun, DirectMergeRerunIsRightAndClearsItsIntermediateFiles) {
  // 5000 comment lines in the middle of A are logged while A is merged
  // into an intermediate file: ten descriptors (three standard ones, the
  // output, the temp and run directories) cannot hold four inputs.
  put_inputs(
      {{"A.TXT", as_lines(words_from(0, 50)) + comment_lines(5000) + as_lines(words_from(50, 50))},
       {"B.TXT", as_lines(words_from(100, 50))},
       {"C.TXT", as_lines(words_from(150, 50))},
       {"D.TXT", as_lines(words_from(200, 50))}});
  const std::vector<std::string> args = {"/NS", "A.TXT+B.TXT+C.TXT+D.TXT", "o.txt"};
  RunOptions options;
  options.open_files_limit = 10;
  const std::string run_dir(kRunDirectory);
  EXPECT_EQ(kill_while_logging(args, options),
            (std::vector<std::string>{run_dir + "/", run_dir + "/SF0000.TMP"}));
  RunResult r = run(args, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(words_from(0, 250))));
  std::string records;
  for (long line = 51; line <= 5050; ++line) {
    records += record("A.TXT", line, kComment, "\\ c\r\n");
  }
  EXPECT_TRUE(same_bytes(log(), records));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  expect_inputs_unchanged("after the rerun");
}

// The aftermath of a crash, set up by hand: leftover files directly in TMP
// numbered from 0 are cleared; one behind a gap stays, and so does a link
// at a number the run uses, whose target is untouched: the run's own files
// are in a directory of its own.
TEST_F(Fault, LeftoverRunFilesAreClearedOrReplaced) {
  put_inputs({{"A.TXT", dos_text("あ\nか\n")},
              {"B.TXT", dos_text("い\nか\n")},
              {"C.TXT", dos_text("う\n")},
              {"VICTIM", "1\r\n\x25\r\n"}});
  struct Case {
    std::vector<std::string> args;
    long files_limit;
    bool gap;  // leftovers 0 to 5 and 9, or only a link as number 1
  };
  const std::vector<Case> cases = {
      {{"A.TXT+B.TXT-C.TXT", "o.txt"}, 0, true},
      {{"A.TXT+B.TXT-C.TXT", "o.txt"}, 0, false},
      {{"/NS", "A.TXT+B.TXT+C.TXT", "o.txt"}, 0, true},
      // Two intermediate passes at this limit (three standard descriptors,
      // the output, the temp and run directories): files 0 and 1.
      {{"/NS", "A.TXT+B.TXT+C.TXT+C.TXT+C.TXT", "o.txt"}, 10, false},
  };
  for (const Case& c : cases) {
    const std::string context = ::testing::PrintToString(c.args);
    for (const std::string& name : temp_files()) erase("tmp/" + name);
    if (c.gap) {
      for (int k = 0; k <= 5; ++k) put("tmp/SF000" + std::to_string(k) + ".TMP", "1\r\n\x25\r\n");
      put("tmp/SF0009.TMP", "0\r\n\x2c\r\n");
    } else {
      ASSERT_EQ(::symlink(dir_.file("VICTIM").c_str(), dir_.file("tmp/SF0001.TMP").c_str()), 0);
    }
    erase("DEL_WORD.!!!");
    RunOptions options;
    options.open_files_limit = c.files_limit;
    RunResult r = run(c.args, options);
    ASSERT_EQ(r.status, 0) << context << r.err;
    EXPECT_EQ(get("o.txt"),
              c.args[0] == "/NS" ? dos_text("あ\nい\nう\nか\n") : dos_text("あ\nい\nか\n"))
        << context;
    EXPECT_EQ(temp_files(), std::vector<std::string>{c.gap ? "SF0009.TMP" : "SF0001.TMP"})
        << context;
    if (c.gap) {
      EXPECT_EQ(get("tmp/SF0009.TMP"), "0\r\n\x2c\r\n") << context;
    }
    expect_inputs_unchanged(context);
  }
}

// Bad lines are logged or read as the text rules say, and the run goes on.
// Each case holds one input and the words it gives in the order of its
// lines; the sort path writes them sorted and once, the direct merge in
// that order, equal neighbours once.
TEST_F(Fault, BadLinesNeverStopTheRun) {
  const std::string a = sjis("あ");
  std::string long_fw;  // 130 kana: a piece of 255 bytes ends in a lead byte
  for (int i = 0; i < 130; ++i) long_fw += a;
  struct Case {
    std::string label;
    std::string input;
    std::vector<std::string> extra_args;
    std::vector<std::string> words;  // output lines without line ends
    std::string log;
    std::string warning = "";  // on standard error after the banner
  };
  const auto unread = [](const std::string& line) {
    return sjis("\nCtrl-Z より後ろは読み込んでいません。 FILE = IN LINE = ") + line + "\n";
  };
  const std::string a255_codes(255, '\x25');
  std::string a255;
  for (int i = 0; i < 255; ++i) a255 += a;
  const std::string a256 = a255 + a;
  const std::vector<Case> cases = {
      // A line ends at its NUL; a logged line too, which is given a line
      // end of its own.
      {"NUL bytes",
       sjis("あ") + std::string("\0", 1) + sjis("い\r\n") + "x" + std::string("\0", 1) + "yz\r\n" +
           sjis("う\r\n"),
       {},
       {sjis("あ"), sjis("う")},
       record("IN", 2, kInvalid, "x\r\n")},
      {"lone lead bytes",
       sjis("あ") + "\x82\r\n\x83\r\n" + sjis("い\r\n") + "\x81",
       {},
       {sjis("い")},
       record("IN", 1, kInvalid, sjis("あ") + "\x82\r\n") + record("IN", 2, kInvalid, "\x83\r\n") +
           record("IN", 4, kInvalid, "\x81\r\n"),
       guessed_form("sjis", "IN")},
      // A line too long for a word is one invalid line whatever it holds,
      // shown cut at a character after at most 256 bytes.
      {"a long full-width line",
       long_fw + "\r\n" + sjis("い\r\n"),
       {},
       {sjis("い")},
       record("IN", 1, kInvalid, long_fw.substr(0, 256) + "\r\n")},
      {"a long line cut at a character",
       "x" + long_fw + "\r\n" + sjis("い\r\n"),
       {},
       {sjis("い")},
       record("IN", 1, kInvalid, "x" + long_fw.substr(0, 254) + "\r\n")},
      {"a long comment line",
       "\\" + long_fw + long_fw + "\r\n" + sjis("い\r\n"),
       {},
       {sjis("い")},
       record("IN", 1, kComment, "\\" + long_fw.substr(0, 254) + "\r\n")},
      // Under /NC: 255 codes are a word, 300 codes one invalid line shown as
      // kana; the comment after them is line 3.
      {"long COD lines",
       a255_codes + "\r\n" + std::string(300, '\x25') + "\r\n\\ c\r\n",
       {"/NC"},
       {a255},
       record("IN", 2, kInvalid, a256 + "\r\n") + record("IN", 3, kComment, "\\ c\r\n")},
      // A Ctrl-Z ends the file; text after it is warned of, with the line
      // the Ctrl-Z is in.
      {"Ctrl-Z in a line",
       dos_text("あ\nい") + "\x1a" + dos_text("う\nえ\n"),
       {},
       {sjis("あ"), sjis("い")},
       "",
       unread("2")},
      {"Ctrl-Z at the start of a line",
       dos_text("あ\n") + "\x1a" + dos_text("い\n"),
       {},
       {sjis("あ")},
       "",
       unread("2")},
      // The one line read gives no word: the input is warned of too.
      {"Ctrl-Z in a long line, text after it",
       long_fw + "\x1a" + sjis("い"),
       {},
       {},
       record("IN", 1, kInvalid, long_fw.substr(0, 256) + "\r\n"),
       unread("1") + guessed_form("sjis", "IN") +
           sjis("語が一つも読めません。読めない形式のファイルかもしれません。 FILE = IN\n")},
      {"Ctrl-Z before line ends only", dos_text("あ\n") + "\x1a\r\n\r\n\n", {}, {sjis("あ")}, ""},
      {"Ctrl-Z at the end", dos_text("あ\nい\n") + "\x1a", {}, {sjis("あ"), sjis("い")}, ""},
      {"CR inside a line", sjis("あ\rい\r\n"), {}, {sjis("あい")}, ""},
      {"only comments",
       dos_text("\\ 上\n\\ 下\n"),
       {},
       {},
       record("IN", 1, kComment, dos_text("\\ 上\n")) +
           record("IN", 2, kComment, dos_text("\\ 下\n"))},
      {"an empty file", "", {}, {}, ""},
  };
  for (const Case& c : cases) {
    for (const bool direct : {false, true}) {
      const std::string context = c.label + (direct ? " /NS" : "");
      std::string expected;
      if (direct) {
        for (size_t i = 0; i < c.words.size(); ++i) {
          if (i == 0 || c.words[i] != c.words[i - 1]) expected += c.words[i] + "\r\n";
        }
      } else {
        for (const std::string& w : std::set<std::string>(c.words.begin(), c.words.end())) {
          expected += w + "\r\n";
        }
      }
      put("IN", c.input);
      erase("DEL_WORD.!!!");
      erase("o.txt");
      std::vector<std::string> args = c.extra_args;
      if (direct) args.push_back("/NS");
      args.push_back("IN");
      args.push_back("o.txt");
      RunResult r = run(args);
      EXPECT_EQ(r.status, 0) << context;
      EXPECT_EQ(r.err, banner() + c.warning) << context;
      EXPECT_TRUE(has("o.txt")) << context;
      if (has("o.txt")) {
        EXPECT_TRUE(same_bytes(get("o.txt"), expected)) << context;
      }
      EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.log) << context;
    }
  }
}

// Random bytes, with line ends often enough to make many lines, none longer
// than a word's line, and, after a line end, a backslash now and then.
std::string garbage(size_t size, unsigned seed, bool with_ctrl_z) {
  std::mt19937 rng(seed);
  std::string text;
  size_t line_start = 0;
  while (text.size() < size) {
    char c = static_cast<char>(rng() % 256);
    if (rng() % 24 == 0 || text.size() - line_start >= 200) c = '\n';
    if (c == '\n') line_start = text.size() + 1;
    if (!text.empty() && text.back() == '\n' && rng() % 8 == 0) c = '\\';
    if (c == '\x1a' && !with_ctrl_z) continue;
    text += c;
  }
  return text;
}

// Under /NX /NK a line of a file stated to be COD form is a word byte for
// byte, up to its line end or NUL, so the result of any bytes is known
// exactly.
TEST_F(Fault, GarbageIsReadByTheTextRules) {
  // The garbage holds any byte, 0x81..0x83 too, which would otherwise show a
  // Shift-JIS file. After the Ctrl-Z nothing counts, and the warning names
  // the line the Ctrl-Z is in.
  std::string cod_lines;
  for (int i = 0; i < 3000; ++i) cod_lines += "\x25\r\n";
  const std::string before = cod_lines + garbage(40000, 3, false);
  const std::string input = before + "\x1a" + garbage(1000, 4, true);
  put("JUNK", input);
  const std::vector<std::string> lines_before = dos_line_pieces(before, std::string::npos);
  const size_t ctrl_z_line = lines_before.size() + (lines_before.back().back() == '\n' ? 1 : 0);
  const std::string warning = sjis("\nCtrl-Z より後ろは読み込んでいません。 FILE = JUNK LINE = ") +
                              std::to_string(ctrl_z_line) + "\n";
  std::vector<std::string> words;
  std::string records;
  long line_no = 0;
  for (const std::string& line : dos_line_pieces(input, std::string::npos)) {
    ++line_no;
    const std::string text = line.substr(0, line.find('\0'));
    if (line[0] == '\\') {
      std::string shown;
      for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
      if (shown.empty() || shown.back() != '\n') shown += "\r\n";
      records += record("JUNK", line_no, kComment, shown);
    } else {
      words.push_back(text.substr(0, text.find('\n')));
    }
  }
  for (const bool direct : {false, true}) {
    std::string expected;
    if (direct) {
      for (size_t i = 0; i < words.size(); ++i) {
        if (i == 0 || words[i] != words[i - 1]) expected += words[i] + "\r\n";
      }
    } else {
      for (const std::string& w : std::set<std::string>(words.begin(), words.end())) {
        expected += w + "\r\n";
      }
    }
    std::vector<std::string> args = {"/NX", "/NK", "cod:[JUNK]", "o.txt"};
    if (direct) args.insert(args.begin(), "/NS");
    erase("DEL_WORD.!!!");
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, banner() + warning);
    EXPECT_TRUE(same_bytes(get("o.txt"), expected)) << ::testing::PrintToString(args);
    EXPECT_TRUE(same_bytes(log(), records)) << ::testing::PrintToString(args);
  }
}

// With the default conversions garbage is mostly invalid; what reaches the
// output must still be full-width kana lines, in order on the sort path.
TEST_F(Fault, GarbageGivesOnlyKanaWords) {
  std::string input;
  for (unsigned seed = 20; seed < 24; ++seed) input += garbage(10000, seed, false);
  // Some valid lines among the garbage, in both encodings' reach.
  input += "\r\n" + dos_text("あい\nカキ\n") + "\x25\x2c\r\n";
  put("JUNK", input);
  for (const bool direct : {false, true}) {
    std::vector<std::string> args = {"/NC", "JUNK", "o.txt"};
    if (direct) args.insert(args.begin(), "/NS");
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Most of its lines are no words in the form it reads best in.
    EXPECT_EQ(r.err, banner() + guessed_form("sjis", "JUNK"));
    EXPECT_TRUE(has("DEL_WORD.!!!"));
    const std::vector<std::string> lines = log_lines(get("o.txt"));
    EXPECT_FALSE(lines.empty());
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      ASSERT_GE(line.size(), 2u);
      ASSERT_EQ(line.substr(line.size() - 2), "\r\n") << ::testing::PrintToString(line);
      ASSERT_EQ(line.size() % 2, 0u) << ::testing::PrintToString(line);
      for (size_t k = 0; k + 2 < line.size(); k += 2) {
        const auto lead = static_cast<unsigned char>(line[k]);
        const auto trail = static_cast<unsigned char>(line[k + 1]);
        const bool kana = (lead == 0x82 && trail >= 0x9f && trail <= 0xf1) ||
                          (lead == 0x81 && (trail == 0x5b || trail == 0x40));
        ASSERT_TRUE(kana) << ::testing::PrintToString(line);
      }
      if (!direct && i > 0) {
        EXPECT_LT(lines[i - 1].substr(0, lines[i - 1].size() - 2), line.substr(0, line.size() - 2));
      }
    }
  }
}

TEST_F(Fault, TooManyInputsAreRefused) {
  put("A.TXT", dos_text("あ\n"));
  std::string names = "A.TXT";
  for (int i = 1; i < 129; ++i) names += "+A.TXT";
  RunResult r = run({"/NS", names, "o.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + sjis("\n指定ファイルが多すぎます。\n"));

  // A pattern of 128 files is taken; a 129th, even an empty one, is too many.
  std::string expected;
  for (int i = 0; i < 128; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "W%03d", i);
    const std::string word = words_from(static_cast<size_t>(i), 1)[0];
    put(name, word + "\r\n");
    expected += word + "\r\n";
  }
  for (const char* path : {"", "/NS"}) {
    std::vector<std::string> args = {"W*", "o.txt"};
    if (*path) args.insert(args.begin(), path);
    erase("W128");
    r = run(args);
    ASSERT_EQ(r.status, 0) << path << r.err;
    EXPECT_EQ(get("o.txt"), expected) << path;
    put("W128", "");
    r = run(args);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err, banner() + sjis("\n指定ファイルが多すぎます。\n")) << path;
  }
}

TEST_F(Fault, OutputNamingAnInputIsRefused) {
  put_inputs({{"A.TXT", dos_text("あ\nい\n")}, {"B.TXT", dos_text("う\n")}});
  ASSERT_EQ(::symlink("B.TXT", dir_.file("LINK").c_str()), 0);
  ASSERT_EQ(::link(dir_.file("A.TXT").c_str(), dir_.file("HARD").c_str()), 0);
  struct Case {
    std::string names;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"A.TXT", "A.TXT"},      {"A.TXT+B.TXT", "./B.TXT"}, {"A.TXT-B.TXT", "B.TXT"},
      {"A.TXT+B.TXT", "LINK"}, {"A.TXT", "HARD"},          {"A.TXT", dir_.file("A.TXT")},
      {"*.TXT", "B.TXT"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"", "/NS"}) {
      std::vector<std::string> args = {c.names, c.out};
      if (*path) args.insert(args.begin(), path);
      const std::string context = ::testing::PrintToString(args);
      RunResult r = run(args);
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_EQ(r.err,
                banner() + sjis("\n出力ファイルが入力ファイルと同じです。 FILE = ") + c.out + "\n")
          << context;
      expect_inputs_unchanged(context);
    }
  }
}

// The reject log and the run files have fixed names of their own. A
// command line that gives one of them as an input or as the output must be
// refused, or give the right output; it must never destroy an input or
// report success without the output.
TEST_F(Fault, NamesOfTheProgramsOwnFilesNeverCostAnInputOrTheOutput) {
  // More than one read buffer of words under a comment, so that the input
  // is still being read when the first record is written.
  const std::vector<std::string> words = words_from(0, 12000);
  const std::string text = dos_text("\\ 見出し\n") + as_lines(words);
  struct Case {
    std::string label;
    std::string input_name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    long files_limit;
    std::string output_name;
    std::string refused;  // the file the refusal names
    // The output named like the program's own file has a message of its own.
    bool work_file = false;
  };
  const std::vector<Case> cases = {
      {"an input named like the log",
       "DEL_WORD.!!!",
       {"DEL_WORD.!!!", "o.txt"},
       {},
       0,
       "o.txt",
       "DEL_WORD.!!!"},
      {"an input named like the log, /NS",
       "DEL_WORD.!!!",
       {"/NS", "DEL_WORD.!!!", "o.txt"},
       {},
       0,
       "o.txt",
       "DEL_WORD.!!!"},
      {"the output named like the log",
       "A.TXT",
       {"A.TXT", "./DEL_WORD.!!!"},
       {},
       0,
       "DEL_WORD.!!!",
       "./DEL_WORD.!!!",
       true},
      {"the output named like the log, /NS",
       "A.TXT",
       {"/NS", "A.TXT", "DEL_WORD.!!!"},
       {},
       0,
       "DEL_WORD.!!!",
       "DEL_WORD.!!!",
       true},
      // Without TMP the run files go to the current directory.
      {"the output named like a run file",
       "A.TXT",
       {"A.TXT+B.TXT", "SF0000.TMP"},
       {{"TMP", ""}},
       0,
       "SF0000.TMP",
       "SF0000.TMP",
       true},
      {"the output named like an intermediate file",
       "A.TXT",
       {"/NS", "A.TXT+B.TXT+C.TXT", "SF0000.TMP"},
       {{"TMP", ""}},
       7,
       "SF0000.TMP",
       "SF0000.TMP",
       true},
      // Leftover run files are removed at the start: an input of that name
      // would be lost before it is read.
      {"an input named like a run file",
       "SF0000.TMP",
       {"SF0000.TMP", "o.txt"},
       {{"TMP", ""}},
       0,
       "o.txt",
       "SF0000.TMP"},
      {"an input named like a run file in TMP",
       "tmp/SF12345.TMP",
       {"tmp/SF12345.TMP", "o.txt"},
       {},
       0,
       "o.txt",
       "tmp/SF12345.TMP"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, _] : inputs_) erase(name);
    inputs_.clear();
    erase("DEL_WORD.!!!");
    erase("o.txt");
    // B and C hold a word of A's, so every output is A's words.
    put_inputs({{c.input_name, text}, {"B.TXT", words[0] + "\r\n"}, {"C.TXT", words[1] + "\r\n"}});
    RunOptions options;
    options.env = c.env;
    options.open_files_limit = c.files_limit;
    // Far above what the run should write: an output that feeds on itself
    // ends here instead of filling the disk.
    options.file_size_limit = 8 << 20;
    RunResult r = run_bounded(c.args, options);
    expect_inputs_unchanged(c.label);
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(r.err, banner() +
                         sjis(c.work_file ? "\n出力ファイル名が作業ファイル名と同じです。 FILE = "
                                          : "\n出力ファイルが入力ファイルと同じです。 FILE = ") +
                         c.refused + "\n")
        << c.label;
  }
}

TEST_F(Fault, ClosedStandardOutputNeverReachesTheFiles) {
  // With standard output closed, the first file opened would take its
  // number, and the progress display would be written into it.
  std::vector<std::string> words = random_words(300000, 11, 3);
  put("BIG.TXT", as_lines(words));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  put("SORTED.TXT", as_lines(words));
  RunOptions options;
  options.close_stdout = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"BIG.TXT", "o.txt"},
        std::vector<std::string>{"/NS", "SORTED.TXT+SORTED.TXT", "o.txt"}}) {
    RunResult r = run(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(words))) << args[0];
  }
}

}  // namespace
}  // namespace termsift::testing
