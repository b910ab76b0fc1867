// The batch sort on several threads against the same binary held to one
// CPU (as `taskset -c 0` holds it): the same bytes everywhere.
// ctest labels for this file: threaded
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

// Random words, seeded by `seed`, with an invalid line after every
// `every`-th word and a comment line after every (`every` + 2)-th. The
// first line is a word, by which the input's form is told.
std::string noisy_lines(size_t count, unsigned seed, size_t every) {
  const std::vector<std::string> words = random_words(count, seed, 4);
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    text += words[i] + "\r\n";
    if ((i + 1) % (every + 2) == 0) text += dos_text("\\ 注 ") + std::to_string(i) + "\r\n";
    if ((i + 1) % every == 0) text += "ABC" + std::to_string(i) + "\r\n";
  }
  return text;
}

// Everything a run leaves that a user can see.
struct Seen {
  RunResult result;
  std::string output;
  std::string log;
};

// Runs of one command line, threaded and held to one CPU.
class OneCpuComparison : public EndToEnd {
 protected:
  void SetUp() override {
    if (allowed_cpu_count() < 2) GTEST_SKIP() << "one CPU only: nothing to compare";
  }

  Seen seen(const std::vector<std::string>& args, const RunOptions& options = {}) {
    erase("DEL_WORD.!!!");
    erase("o.txt");
    Seen s;
    s.result = run(args, options);
    if (has("o.txt")) s.output = get("o.txt");
    s.log = has("DEL_WORD.!!!") ? log() : "";
    return s;
  }

  Seen seen_on_one_cpu(const std::vector<std::string>& args, const RunOptions& options = {}) {
    // Held to its first allowed CPU, as `taskset -c 0` holds it.
    const HeldCpus one_cpu(1);
    EXPECT_TRUE(one_cpu.held());
    return seen(args, options);
  }

  // The two runs left the same bytes everywhere: output, log, progress and
  // messages, but for the random names of their run directories.
  static void expect_same(const Seen& threaded, const Seen& single, const std::string& what) {
    EXPECT_EQ(threaded.result.status, single.result.status) << what;
    EXPECT_TRUE(same_bytes(threaded.output, single.output)) << what;
    EXPECT_TRUE(same_bytes(threaded.log, single.log)) << what;
    EXPECT_TRUE(same_bytes(threaded.result.out, single.result.out)) << what;
    EXPECT_EQ(masked_run_directories(threaded.result.err),
              masked_run_directories(single.result.err))
        << what;
  }
};

TEST_F(OneCpuComparison, ThreadedRunWritesWhatOneCpuRunWrites) {
  // About 2.4 MB: some thirty batches, each sorted on several threads, so
  // the output comes from the merge of their run files on several threads.
  put("BIG.TXT", as_lines(random_words(300000, 11, 3)));
  // Some of the same words to subtract, with a comment and an invalid line,
  // in batches of their own.
  put("DEL.TXT", dos_text("\\ 消す語\nABC\n") + as_lines(random_words(120000, 11, 3)));
  // Comment and invalid lines all through, so that their records come while
  // earlier batches are still being sorted and written, more of them than
  // are kept back for one batch.
  put("NOISY.TXT", noisy_lines(150000, 15, 5));
  // Some 140 runs: more than one pass can merge, so intermediate runs are
  // merged on threads too.
  std::string many = "BIG.TXT";
  for (int i = 0; i < 110; ++i) {
    put("K" + std::to_string(i), as_lines(random_words(300, 50 + i, 3)));
    many += "+K" + std::to_string(i);
  }
  const std::vector<std::vector<std::string>> cases = {
      {"BIG.TXT", "o.txt"},
      {"BIG.TXT-DEL.TXT", "o.txt"},
      {"/ND", "BIG.TXT+DEL.TXT-DEL.TXT", "o.txt"},
      {"/C", many, "o.txt"},
      {"NOISY.TXT+DEL.TXT", "o.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::string what = ::testing::PrintToString(args);
    const Seen threaded = seen(args);
    ASSERT_EQ(threaded.result.status, 0) << what << threaded.result.err;
    const Seen single = seen_on_one_cpu(args);
    expect_same(threaded, single, what);
    // The progress display shows every batch's sort, write and the merges.
    EXPECT_NE(single.result.out.find("merge"), std::string::npos) << what;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << what;
  }
}

TEST_F(OneCpuComparison, KeyRangeRunMergeSplitsBetweenGroups) {
  // The final pass of the run merge is split at words of its largest run:
  // here the run of DEL.TXT, long words only, each of which also stands in
  // eight of the added inputs. So at every split words tie: duplicates to
  // drop, a subtracted word, and the record its group makes. A split inside
  // a group would write a word twice, or write it where it is deleted.
  std::vector<std::string> long_words;
  for (unsigned i = 0; i < 300; ++i) {
    std::string word;
    for (const std::string& piece : random_words(40, 1000 + i, 3)) word += piece;
    long_words.push_back(word);
  }
  put("DEL.TXT", as_lines(long_words));
  const std::vector<std::string> shared = random_words(800, 17, 4);
  std::string added;
  for (size_t i = 0; i < 24; ++i) {
    std::vector<std::string> words = random_words(300, 200 + static_cast<unsigned>(i), 5);
    words.insert(words.end(), shared.begin(), shared.end());
    for (size_t j = i % 3; j < long_words.size(); j += 3) words.push_back(long_words[j]);
    const std::string name = "A" + std::to_string(i);
    put(name, as_lines(words));
    added += (i == 0 ? "" : "+") + name;
  }
  const std::vector<std::vector<std::string>> cases = {
      {added + "-DEL.TXT", "o.txt"},
      {"DEL.TXT+" + added, "o.txt"},
      {"/ND", added + "-DEL.TXT", "o.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::string what = ::testing::PrintToString(args);
    const Seen single = seen_on_one_cpu(args);
    ASSERT_EQ(single.result.status, 0) << what << single.result.err;
    for (int cpus = 2; cpus <= std::min(4, allowed_cpu_count()); ++cpus) {
      const HeldCpus held(cpus);
      EXPECT_TRUE(held.held());
      expect_same(seen(args), single, what + " on " + std::to_string(cpus) + " CPUs");
    }
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << what;
  }
}

TEST_F(OneCpuComparison, ThreadedRunFailsWhereOneCpuRunFails) {
  // A full disk met while the runs are merged: the progress shown up to the
  // message is the same, however far the threads had read ahead.
  put("BIG.TXT", as_lines(random_words(200000, 13, 5)));
  put("DEL.TXT", as_lines(random_words(100000, 14, 5)));
  struct Case {
    std::vector<std::string> args;
    long size_limit;    // bytes
    std::string named;  // the file whose write fails
  };
  const std::vector<Case> cases = {
      // Runs of some 360 KB fit; the output does not.
      {{"BIG.TXT", "o.txt"}, 500000, "o.txt"},
      // The records of the deleted words outgrow the limit first.
      {{"BIG.TXT-DEL.TXT", "o.txt"}, 500000, "DEL_WORD.!!!"},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    RunOptions options;
    options.file_size_limit = c.size_limit;
    const Seen threaded = seen(c.args, options);
    ASSERT_EQ(threaded.result.status, 1) << what;
    const Seen single = seen_on_one_cpu(c.args, options);
    expect_same(threaded, single, what);
    EXPECT_NE(single.result.err.find(c.named), std::string::npos) << what;
    EXPECT_NE(single.result.out.find("merge"), std::string::npos) << what;
  }
}

TEST_F(OneCpuComparison, RunBuildingFailsWhereOneCpuRunFails) {
  // A full disk met while the batches are still being read, sorted and
  // written: the progress and the records shown up to the message are the
  // same, however far reading had gone on past the batch being written.
  put("SPARSE.TXT", noisy_lines(200000, 16, 400));
  put("NOISY.TXT", noisy_lines(200000, 17, 5));
  struct Case {
    std::string input;
    long size_limit;    // bytes
    std::string named;  // the file whose write fails
  };
  const std::vector<Case> cases = {
      // The first run file outgrows the limit while the log stays below it.
      {"SPARSE.TXT", 150000, "SF0000.TMP"},
      // Runs of some 300 KB fit; the log of the invalid lines outgrows the
      // limit in the second batch, while the first is being written.
      {"NOISY.TXT", 400000, "DEL_WORD.!!!"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {c.input, "o.txt"};
    const std::string what = c.input;
    RunOptions options;
    options.file_size_limit = c.size_limit;
    const Seen threaded = seen(args, options);
    ASSERT_EQ(threaded.result.status, 1) << what;
    const Seen single = seen_on_one_cpu(args, options);
    expect_same(threaded, single, what);
    EXPECT_NE(single.result.err.find(c.named), std::string::npos) << what;
    EXPECT_EQ(single.result.out.find("merge"), std::string::npos) << what;
  }
}

TEST_F(OneCpuComparison, ReadAheadMergeWritesWhatOneCpuMergeWrites) {
  // Sorted inputs for /NS, read ahead on threads of their own, with comment
  // and invalid lines among the words: their records must reach the log in
  // the order and place of a merge on one thread, between the records of
  // deleted words. Katakana and small kana lines are folded on the way.
  const std::vector<std::string> katakana = {sjis("ア"), sjis("カ"), sjis("ァ")};
  const auto sorted_input = [&](unsigned seed, size_t count) {
    std::vector<std::string> words = random_words(count, seed, 4);
    std::sort(words.begin(), words.end());
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i % 97 == 0) text += dos_text("\\ 注 ") + std::to_string(i) + "\r\n";
      if (i % 89 == 0) text += "ABC" + std::to_string(i) + "\r\n";
      text += words[i] + (i % 7 == 0 ? katakana[i % 2] : "") + "\r\n";
    }
    return text;
  };
  put("A.TXT", sorted_input(21, 40000));
  put("B.TXT", sorted_input(22, 40000));
  put("C.TXT", sorted_input(23, 20000));
  put("D.TXT", sorted_input(21, 5000));
  const std::vector<std::vector<std::string>> cases = {
      {"/NS", "A.TXT+B.TXT", "o.txt"},
      {"/NS", "A.TXT+B.TXT+C.TXT-D.TXT", "o.txt"},
      {"/NS", "/ND", "A.TXT-B.TXT", "o.txt"},
      {"/NS", "/C", "A.TXT+C.TXT", "o.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::string what = ::testing::PrintToString(args);
    const Seen threaded = seen(args);
    ASSERT_EQ(threaded.result.status, 0) << what << threaded.result.err;
    const Seen single = seen_on_one_cpu(args);
    expect_same(threaded, single, what);
    EXPECT_NE(single.log.find("Comment"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace termsift::testing
