// The sort path through the shipped binary: batches, runs, the merge with
// its duplicates and deletions, compared with a simple model of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

// The expected result of adding `keep` and subtracting `drop`: the output
// and the records of the merge, in word order.
struct Model {
  std::set<std::string> keep;
  std::set<std::string> drop;

  std::string output() const {
    std::string text;
    for (const std::string& w : keep) {
      if (!drop.count(w)) text += w + "\r\n";
    }
    return text;
  }
  std::string records() const {
    std::string text;
    for (const std::string& w : drop) {
      text += "????????.???       0 : ";
      text += keep.count(w) ? "Deleted     " : "Not found   ";
      text += " : " + w + "\r\n";
    }
    return text;
  }
};

// ctest labels: portable
TEST_F(EndToEnd, MergesInputsWithExactProgress) {
  put("A.TXT", dos_text("い\nあ\n"));
  put("B.TXT", dos_text("あ\nう\n"));
  RunResult r = run({"A.TXT+B.TXT", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("out.txt"), dos_text("あ\nい\nう\n"));
  const std::string one_input =
      "\x1b[sread        0/     0 line(s)"
      "\x1b[uread        0/     0 line(s)"
      "\x1b[uread        0/     2 line(s)"
      "\x1b[usort        2/     2 line(s)"
      "\x1b[uwrite       0/     2 line(s)"
      "\x1b[uwrite       2/     2 line(s)\n";
  EXPECT_EQ(r.out, "A.TXT            " + one_input + "B.TXT            " + one_input +
                       "out.txt          \x1b[smerge       0/     4 line(s)"
                       "\x1b[umerge       3/     4 line(s)\n");
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

// ctest labels: portable
TEST_F(EndToEnd, DeletionsAndDuplicatesFollowTheGroupRule) {
  put("A.TXT", dos_text("あ\nい\nあ\n"));
  put("B.TXT", dos_text("う\nあ\nう\n"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string records;
  };
  const std::vector<Case> cases = {
      {{"A.TXT-B.TXT", "o.txt"},
       dos_text("い\n"),
       dos_text("????????.???       0 : Deleted      : あ\n"
                "????????.???       0 : Not found    : う\n")},
      {{"/ND", "A.TXT-B.TXT", "o.txt"},
       dos_text("あ\nあ\nい\n"),
       dos_text("????????.???       0 : Not found    : あ\n"
                "????????.???       0 : Not found    : う\n"
                "????????.???       0 : Not found    : う\n")},
      {{"/ND", "A.TXT", "o.txt"}, dos_text("あ\nあ\nい\n"), ""},
  };
  for (const Case& c : cases) {
    erase("DEL_WORD.!!!");
    RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("o.txt"), c.output) << ::testing::PrintToString(c.args);
    EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.records) << ::testing::PrintToString(c.args);
  }
}

TEST_F(EndToEnd, TopCommentsAreKeptOnlyForASingleInput) {
  const std::string input = dos_text("\\ 一\n\\ 二\nか\n\\ 三\nあ\n");
  put("A.TXT", input);
  put("B.TXT", dos_text("う\n"));
  RunResult r = run({"/TC", "A.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("\\ 一\n\\ 二\nあ\nか\n"));
  EXPECT_EQ(log(), dos_text("A.TXT       4 : Comment      : \\ 三\n"));

  r = run({"/TC", "A.TXT+B.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("あ\nう\nか\n"));
  EXPECT_EQ(log(), dos_text("A.TXT       1 : Comment      : \\ 一\n"
                            "A.TXT       2 : Comment      : \\ 二\n"
                            "A.TXT       4 : Comment      : \\ 三\n"));

  // A pattern that yields exactly one file counts as one input.
  r = run({"/TC", "A*.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("\\ 一\n\\ 二\nあ\nか\n"));

  put("C.TXT", dos_text("\\ 上\n\\ 下\n"));
  r = run({"/TC", "C.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("\\ 上\n\\ 下\n"));
}

// ctest labels: threaded portable
TEST_F(EndToEnd, LargeInputIsSortedThroughSeveralBatches) {
  // About 2.4 MB: several batches of the 640 KiB pool, so the output comes
  // from the merge of run files, under the copied top comments.
  const std::vector<std::string> words = random_words(300000, 7, 3);
  const std::string comments = dos_text("\\ 辞書\n");
  put("BIG.TXT", comments + as_lines(words));
  RunResult r = run({"/TC", "BIG.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  Model model;
  model.keep.insert(words.begin(), words.end());
  EXPECT_TRUE(same_bytes(get("o.txt"), comments + model.output()));
  EXPECT_NE(r.out.find("merge"), std::string::npos);
  EXPECT_FALSE(has("DEL_WORD.!!!"));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

TEST_F(EndToEnd, BatchesAreCutWhereThePoolLayoutSays) {
  // Words of two codes take three bytes of text each: the pool holds 92,837
  // of them (worked out from its layout), and the next word, already read
  // and counted, opens the second batch.
  std::vector<std::string> two_kana;
  for (const std::string& a : plain_kana()) {
    for (const std::string& b : plain_kana()) two_kana.push_back(a + b);
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < 92840; ++i) words.push_back(two_kana[(i * 7) % two_kana.size()]);
  put("TWO.TXT", as_lines(words));
  RunResult r = run({"TWO.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\x1b[uread        0/ 92838 line(s)\x1b[usort"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[uread    92838/ 92838 line(s)"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[uread    92838/ 92840 line(s)\x1b[usort"), std::string::npos);
  std::sort(two_kana.begin(), two_kana.end());
  EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(two_kana)));

  // Words of one code fill 26 pointer blocks exactly: the batch is written
  // before the next line is read, and as the input ends right there, the
  // second batch is empty.
  std::vector<std::string> one_kana;
  for (size_t i = 0; i < 106496; ++i) one_kana.push_back(plain_kana()[i % plain_kana().size()]);
  put("ONE.TXT", as_lines(one_kana));
  r = run({"ONE.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\x1b[uread        0/106496 line(s)\x1b[usort"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[uread   106496/106496 line(s)\x1b[usort"), std::string::npos);
  std::vector<std::string> kana = plain_kana();
  std::sort(kana.begin(), kana.end());
  EXPECT_EQ(get("o.txt"), as_lines(kana));
}

// 129 runs: one input of two batches (empty lines are the smallest words),
// 120 inputs to keep and 7 to subtract.
class ManyRuns : public EndToEnd {
 protected:
  ManyRuns() {
    // Words first: the first line decides the form of the output.
    const std::vector<std::string> sparse = random_words(300, 1, 2);
    std::string big = as_lines(sparse);
    for (int i = 0; i < 140000; ++i) big += "\r\n";
    put("BIG.TXT", big);
    model_.keep.insert("");
    model_.keep.insert(sparse.begin(), sparse.end());
    spec_ = "BIG.TXT";
    for (int i = 0; i < 120; ++i) {
      const std::vector<std::string> words = random_words(20, 100 + i, 2);
      put("K" + std::to_string(i), as_lines(words));
      model_.keep.insert(words.begin(), words.end());
      spec_ += "+K" + std::to_string(i);
    }
    for (int i = 0; i < 7; ++i) {
      const std::vector<std::string> words = random_words(30, 900 + i, 2);
      put("D" + std::to_string(i), as_lines(words));
      model_.drop.insert(words.begin(), words.end());
      spec_ += "-D" + std::to_string(i);
    }
  }

  Model model_;
  std::string spec_;
};

// ctest labels: threaded
TEST_F(ManyRuns, MoreThan128RunsMergeInSeveralPassesAsInOne) {
  // With descriptors for every run, one pass takes all 129; with too few
  // for them, the first pass cannot, and an intermediate run is made.
  struct Case {
    long open_files_limit;  // 0: the test's own
    bool intermediate_run;
  };
  for (const Case& c : {Case{0, false}, Case{64, true}}) {
    erase("DEL_WORD.!!!");
    RunOptions options;
    options.open_files_limit = c.open_files_limit;
    RunResult r = run({spec_, "o.txt"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_bytes(get("o.txt"), model_.output())) << "limit " << c.open_files_limit;
    EXPECT_TRUE(same_bytes(log(), model_.records())) << "limit " << c.open_files_limit;
    EXPECT_EQ(r.out.find("SF0129.TMP") != std::string::npos, c.intermediate_run)
        << "limit " << c.open_files_limit;
    EXPECT_EQ(temp_files(), std::vector<std::string>{});
  }
}

// ctest labels: threaded
TEST_F(ManyRuns, FewOpenFilesMakeMorePassesOrAClearMessage) {
  int succeeded = 0;
  // Three standard descriptors, the output and the temp and run directories
  // are held throughout.
  for (long limit : {7, 8, 9, 10, 11, 15, 43}) {
    erase("DEL_WORD.!!!");
    RunOptions options;
    options.open_files_limit = limit;
    RunResult r = run({spec_, "o.txt"}, options);
    if (r.status == 0) {
      ++succeeded;
      EXPECT_TRUE(same_bytes(get("o.txt"), model_.output())) << "limit " << limit;
      EXPECT_TRUE(same_bytes(log(), model_.records())) << "limit " << limit;
    } else {
      EXPECT_EQ(r.status, 1) << "limit " << limit;
      EXPECT_EQ(r.err.rfind(banner() + sjis("\nファイルがオープンできません。 FILE = "), 0), 0u)
          << "limit " << limit << ": " << r.err;
    }
  }
  EXPECT_GE(succeeded, 4);
}

// ctest labels: portable
TEST_F(EndToEnd, LongAndHighCodeWordsTravelWholeThroughRuns) {
  // Under /NX /NK a line of a file stated to be COD form is taken byte for
  // byte: a word may begin with 0xFF, and a line of 255 bytes is a word of
  // 255 codes, its line end no word of its own. A line of 256 bytes is one
  // invalid line.
  const std::string long_word(255, '\x25');
  put("A.COD", long_word + "\r\n\xff\x25\r\n" + long_word + "\x2c\r\n");
  put("B.COD", "\xff\xff\r\n\x25\r\n");
  RunResult r = run({"/NX", "/NK", "/F:cod", "A.COD+B.COD", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), "\x25\r\n" + long_word + "\r\n\xff\x25\r\n\xff\xff\r\n");
  std::string shown;
  for (int i = 0; i < 255; ++i) shown += "あ";
  EXPECT_EQ(log(), record("A.COD", 3, kInvalid, dos_text(shown + "い\n")));
}

}  // namespace
}  // namespace termsift::testing
