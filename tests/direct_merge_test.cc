// /NS through the shipped binary: sorted inputs merged as they stand, in one
// pass or, when not every input can be open at once, through intermediate
// files; comment, invalid, deleted and not-found lines in the reject log.
// ctest labels for this file: threaded
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

class DirectMerge : public EndToEnd {
 protected:
  // Runs `args` on one CPU and then on two to four, and expects of each the
  // status, the messages, the output o.txt and the log of the one-CPU run;
  // returns those, as a vector in that order.
  std::vector<std::string> expect_every_cpu_count_alike(const std::vector<std::string>& args) {
    const auto seen = [&](int cpus) {
      HeldCpus held(cpus);
      EXPECT_TRUE(held.held()) << cpus;
      erase("DEL_WORD.!!!");
      erase("o.txt");
      RunResult r = run(args);
      return std::vector<std::string>{std::to_string(r.status), r.out, r.err, get("o.txt"), log()};
    };
    const std::vector<std::string> single = seen(1);
    const std::string context = ::testing::PrintToString(args);
    for (int cpus = 2; cpus <= std::min(4, allowed_cpu_count()); ++cpus) {
      const std::vector<std::string> threaded = seen(cpus);
      for (size_t i = 0; i < single.size(); ++i) {
        EXPECT_TRUE(same_bytes(threaded[i], single[i]))
            << context << " on " << cpus << " CPUs, " << i;
      }
    }
    return single;
  }
};

// Four sorted inputs, b a deletion list, in both forms, with comment and
// invalid lines: three standard descriptors, the output and the reject log
// leave room for only some of the inputs at the lower limits.
TEST_F(DirectMerge, FourInputsGiveTheOnePassResultWhateverCanBeOpen) {
  put_inputs({
      {"a.txt", dos_text("\\ 見出し\nあ\nい\nか\nさ\n")},
      {"b.txt", dos_text("い\n\\ 削除\nけ\nさ\nす\n")},
      // COD form: い う, an invalid line (0x5B has no character), け.
      {"c.txt", "\x2c\r\n\x31\r\n\x5b\x31\r\n\x3c\r\n"},
      {"d.txt", dos_text("う\nえ\nabc\nさ\nし\n")},
  });
  MergeResult expected;
  // Kept: あ い か さ | い う け | う え さ し; subtracted: い け さ す.
  expected.output = dos_text("あ\nう\nえ\nか\nし\n");
  expected.deletions = {
      record("b.txt", 1, kDeleted, dos_text("い\n")),
      record("b.txt", 3, kDeleted, dos_text("け\n")),
      record("b.txt", 4, kDeleted, dos_text("さ\n")),
      record("b.txt", 5, kNotFound, dos_text("す\n")),
  };
  expected.others = {
      record("a.txt", 1, kComment, dos_text("\\ 見出し\n")),
      record("b.txt", 2, kComment, dos_text("\\ 削除\n")),
      record("c.txt", 3, kInvalid, dos_text("■う\n")),
      record("d.txt", 3, kInvalid, "abc\r\n"),
  };
  const int passes = sweep_descriptor_limits({"/NS", "a.txt-b.txt+c.txt+d.txt", "o.txt"}, expected,
                                             4, 12, "SF0000.TMP");
  EXPECT_GE(passes, 1) << "no limit made an intermediate pass";
}

// Under /NX /NK a line of a file stated to be COD form is taken byte for
// byte: a word may begin with 0xFF, and a line of 255 bytes is a word of 255
// codes. Both travel through intermediate files whole and in order. A line of 256 bytes is too long
// for a word: one invalid line, never a word and a piece.
TEST_F(DirectMerge, LongAndHighCodeWordsSurviveIntermediatePasses) {
  const std::string kept_long(255, '\x25');
  const std::string deleted_long = std::string(254, '\x25') + "\x2c";
  put_inputs({
      // Ends without a line end: its long last line is still a word.
      {"a.cod", "\x25\r\n" + kept_long},
      {"c.cod", deleted_long + "\r\n\x30\r\n" + kept_long + "\x30\r\n\xff\r\n"},
      {"d.cod", "\x2c\r\n\xff\x25\r\n"},
      {"b.cod", deleted_long + "\r\n\x2c\r\n\xff\xff\r\n"},
  });
  MergeResult expected;
  expected.output = "\x25\r\n" + kept_long + "\r\n\x30\r\n\xff\r\n\xff\x25\r\n";
  std::string deleted_long_text;
  std::string too_long_text;
  for (int i = 0; i < 254; ++i) deleted_long_text += "あ";
  for (int i = 0; i < 255; ++i) too_long_text += "あ";
  expected.deletions = {
      record("b.cod", 1, kDeleted, dos_text(deleted_long_text + "い\n")),
      record("b.cod", 2, kDeleted, dos_text("い\n")),
      record("b.cod", 3, kNotFound, dos_text("■■\n")),
  };
  expected.others = {record("c.cod", 3, kInvalid, dos_text(too_long_text + "ぅ\n"))};
  const int passes =
      sweep_descriptor_limits({"/NX", "/NK", "/NS", "/F:cod", "a.cod+c.cod+d.cod-b.cod", "o.txt"},
                              expected, 4, 12, "SF0000.TMP");
  EXPECT_GE(passes, 1) << "no limit made an intermediate pass";
}

TEST_F(DirectMerge, TopCommentsOfASingleInputAreCopied) {
  put("B.TXT", dos_text("う\n"));
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string output;
    std::string log;
  };
  const std::vector<Case> cases = {
      {dos_text("\\ 一\n\\ 二\nあ\n\\ 三\nか\n"),
       {"/NS", "/TC", "A.TXT", "o.txt"},
       dos_text("\\ 一\n\\ 二\nあ\nか\n"),
       record("A.TXT", 4, kComment, dos_text("\\ 三\n"))},
      // An invalid line ends the top comments too (its katakana makes the
      // file full-width).
      {dos_text("\\ 一\naア\n\\ 二\nあ\n"),
       {"/NS", "/TC", "A.TXT", "o.txt"},
       dos_text("\\ 一\nあ\n"),
       record("A.TXT", 2, kInvalid, dos_text("aア\n")) +
           record("A.TXT", 3, kComment, dos_text("\\ 二\n"))},
      {dos_text("\\ 上\n\\ 下\n"),
       {"/NS", "/TC", "A.TXT", "o.txt"},
       dos_text("\\ 上\n\\ 下\n"),
       ""},
      // A COD-form input: the comments are copied as they are.
      {"\\ \x82\xa0\r\n\x25\r\n", {"/NS", "/TC", "A.TXT", "o.txt"}, "\\ \x82\xa0\r\n\x25\r\n", ""},
      {dos_text("\\ 一\nあ\n"),
       {"/NS", "A.TXT", "o.txt"},
       dos_text("あ\n"),
       record("A.TXT", 1, kComment, dos_text("\\ 一\n"))},
      {dos_text("\\ 一\nあ\n"),
       {"/NS", "/TC", "A.TXT+B.TXT", "o.txt"},
       dos_text("あ\nう\n"),
       record("A.TXT", 1, kComment, dos_text("\\ 一\n"))},
  };
  for (const Case& c : cases) {
    const std::string context =
        ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.input);
    put("A.TXT", c.input);
    erase("DEL_WORD.!!!");
    RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << context << r.err;
    EXPECT_EQ(get("o.txt"), c.output) << context;
    EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.log) << context;
  }
}

// ctest labels: portable
TEST_F(DirectMerge, CommentAndInvalidLinesAreLoggedWithTheirLineNumbers) {
  std::string long_invalid(199, '\x25');
  long_invalid += '\x5b';
  std::string long_invalid_text;
  for (int i = 0; i < 199; ++i) long_invalid_text += "あ";
  long_invalid_text += "■";
  struct Case {
    std::string input;
    std::string output;
    std::string log;
  };
  const std::vector<Case> cases = {
      // COD form: comments as read, invalid lines converted to full-width
      // characters; ゎ (0xA1) is not accepted with the cross conversion, and
      // a converted line may be longer than 127 codes.
      {sjis("\\ コメント\r\n") + "\x25\r\n\x5b\x25\r\n\x2c\r\n\xa1\r\n" + long_invalid +
           "\r\n\x31\r\n",
       "\x25\r\n\x2c\r\n\x31\r\n",
       record("IN", 1, kComment, dos_text("\\ コメント\n")) +
           record("IN", 3, kInvalid, dos_text("■あ\n")) +
           record("IN", 5, kInvalid, dos_text("ゎ\n")) +
           record("IN", 6, kInvalid, dos_text(long_invalid_text + "\n"))},
      // Full-width form: invalid lines as read; the last line has no line
      // end and is a word all the same.
      {dos_text("あ\nアabc\n\\ 途中\nい\nｱ\n") + sjis("う"), dos_text("あ\nい\nう\n"),
       record("IN", 2, kInvalid, dos_text("アabc\n")) +
           record("IN", 3, kComment, dos_text("\\ 途中\n")) +
           record("IN", 5, kInvalid, dos_text("ｱ\n"))},
  };
  for (const Case& c : cases) {
    put("IN", c.input);
    erase("DEL_WORD.!!!");
    RunResult r = run({"/NS", "IN", "o.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("o.txt"), c.output) << ::testing::PrintToString(c.input);
    EXPECT_EQ(log(), c.log) << ::testing::PrintToString(c.input);
  }
}

// ctest labels: portable
TEST_F(DirectMerge, BothFormsMergeAndTheFirstInputDecidesTheOutput) {
  put("FW.TXT", dos_text("アイ\nか\n"));   // あい か once folded
  put("COD.TXT", "\x25\x2c\r\n\x2c\r\n");  // あい い
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"/NS", "FW.TXT+COD.TXT", "o.txt"}, dos_text("あい\nい\nか\n")},
      {{"/NS", "COD.TXT+FW.TXT", "o.txt"}, "\x25\x2c\r\n\x2c\r\n\x36\r\n"},
      {{"/NS", "/NC", "COD.TXT+FW.TXT", "o.txt"}, dos_text("あい\nい\nか\n")},
      {{"/NS", "/C", "FW.TXT+COD.TXT", "o.txt"}, "\x25\x2c\r\n\x2c\r\n\x36\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("o.txt"), c.output) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(has("DEL_WORD.!!!"));
  }
}

TEST_F(DirectMerge, UnsortedInputIsMergedAsTheOrderFalls) {
  // The merge takes the smallest current word each time: い (B), う (B and
  // A's first line, one group), then A's あ and A's last う, which meets no
  // equal word at the head any more.
  put("A.TXT", dos_text("う\nあ\nう\n"));
  put("B.TXT", dos_text("い\nう\n"));
  RunResult r = run({"/NS", "A.TXT+B.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("い\nう\nあ\nう\n"));
  EXPECT_FALSE(has("DEL_WORD.!!!"));
}

// ctest labels: portable
TEST_F(DirectMerge, DuplicatesAndDeletionsFollowTheGroupRule) {
  put("A.TXT", dos_text("あ\nあ\nい\n"));
  put("B.TXT", dos_text("あ\nう\nう\n"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string log;
  };
  const std::vector<Case> cases = {
      {{"/NS", "A.TXT-B.TXT", "o.txt"},
       dos_text("い\n"),
       record("B.TXT", 1, kDeleted, dos_text("あ\n")) +
           record("B.TXT", 2, kNotFound, dos_text("う\n"))},
      // No groups: every line to keep is written, every line to subtract
      // matches nothing.
      {{"/NS", "/ND", "A.TXT-B.TXT", "o.txt"},
       dos_text("あ\nあ\nい\n"),
       record("B.TXT", 1, kNotFound, dos_text("あ\n")) +
           record("B.TXT", 2, kNotFound, dos_text("う\n")) +
           record("B.TXT", 3, kNotFound, dos_text("う\n"))},
      {{"/NS", "A.TXT+B.TXT", "o.txt"}, dos_text("あ\nい\nう\n"), ""},
      {{"/NS", "/ND", "A.TXT+B.TXT", "o.txt"}, dos_text("あ\nあ\nあ\nい\nう\nう\n"), ""},
  };
  for (const Case& c : cases) {
    erase("DEL_WORD.!!!");
    RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("o.txt"), c.output) << ::testing::PrintToString(c.args);
    EXPECT_EQ(has("DEL_WORD.!!!") ? log() : "", c.log) << ::testing::PrintToString(c.args);
  }
}

TEST_F(DirectMerge, RecordsNameTheSubtractingInputAndItsLine) {
  put("A.TXT", dos_text("い\nう\nお\n"));
  // い and う stand at other lines in A than in the inputs that delete them.
  // B's い starts its group (B moves on from あ in front of A's い); C's う
  // joins a group that A's う started.
  put("B.TXT", dos_text("\\ b\nあ\nい\n"));
  put("C.TXT", dos_text("\\ c\n\\ c\n\\ c\nう\nか\n"));
  RunResult r = run({"/NS", "A.TXT-B.TXT-C.TXT", "o.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("お\n"));
  // Each input is read up to its first word before the merge begins.
  EXPECT_EQ(log(), record("B.TXT", 1, kComment, dos_text("\\ b\n")) +
                       record("C.TXT", 1, kComment, dos_text("\\ c\n")) +
                       record("C.TXT", 2, kComment, dos_text("\\ c\n")) +
                       record("C.TXT", 3, kComment, dos_text("\\ c\n")) +
                       record("B.TXT", 2, kNotFound, dos_text("あ\n")) +
                       record("B.TXT", 3, kDeleted, dos_text("い\n")) +
                       record("C.TXT", 4, kDeleted, dos_text("う\n")) +
                       record("C.TXT", 5, kNotFound, dos_text("か\n")));
}

// Sorted inputs of every kind merged with the inputs read ahead on one
// thread or several, beside the merge on one CPU: the same output, log,
// messages and status. The inputs are the words of a corpus dealt out in
// turn, each sorted, long enough to fill their channels many times over,
// with comment and invalid lines among the words: full-width, katakana
// (folded into the same codes), UTF-8, a deletion list, and files without
// a word, whose warnings come at their ends. Four inputs or fewer are read
// on a thread each with the output written by the merging thread; more
// share the reading threads.
TEST_F(DirectMerge, InputsReadAheadGiveWhatOneCpuGives) {
  if (allowed_cpu_count() < 2) GTEST_SKIP() << "one CPU only: nothing to compare";
  std::vector<std::string> corpus = random_words(40000, 23, 5);
  std::sort(corpus.begin(), corpus.end());
  corpus.erase(std::unique(corpus.begin(), corpus.end()), corpus.end());
  const std::string kata = sjis("ア");
  const auto as_katakana = [&](const std::string& word) {
    // Plain hiragana 0x82 0x9F.. become katakana 0x83 0x40.., below the gap.
    std::string out = word;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      const unsigned trail = static_cast<uint8_t>(out[i + 1]);
      const unsigned kata_trail = trail - 0x9F + 0x40;
      out[i] = kata[0];
      out[i + 1] = static_cast<char>(kata_trail >= 0x7F ? kata_trail + 1 : kata_trail);
    }
    return out;
  };
  const std::string all_extras = "-DEL.TXT+NOWORDS.TXT+NOWORDS2.TXT";
  struct Case {
    size_t parts;
    std::vector<std::string> options;
    std::string extras;  // the inputs after the parts
  };
  const std::vector<Case> cases = {
      {2, {}, all_extras},
      {5, {"/C"}, all_extras},
      {12, {"/U"}, all_extras},
      {3, {"/ND"}, all_extras},
      {2, {}, ""},
      {3, {"/C"}, "-DEL.TXT"},
      {1, {}, all_extras},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts(c.parts);
    std::string deletions;
    for (size_t i = 0; i < corpus.size(); ++i) {
      const size_t k = i % c.parts;
      parts[k] += (k == 1 ? as_katakana(corpus[i]) : corpus[i]) + "\r\n";
      if (i % 97 == 0) parts[k] += dos_text("\\ 注\n");
      if (i % 89 == 0) parts[k] += "ABC" + std::to_string(i) + "\r\n";
      if (i % 7 == 0) deletions += corpus[i] + "\r\n";
      if (i % 7 == 3) deletions += corpus[i] + sjis("ん") + "\r\n";
    }
    std::string spec;
    for (size_t k = 0; k < c.parts; ++k) {
      const std::string name = "P" + std::to_string(k) + ".TXT";
      // The last part in UTF-8, its lines ending in LF.
      std::string text = parts[k];
      if (k + 1 == c.parts && k != 1) {
        text = convert(text, "CP932", "UTF-8");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      }
      put(name, text);
      spec += (k == 0 ? "" : "+") + name;
    }
    put("DEL.TXT", dos_text("\\ 消す\n") + deletions);
    // The first of them has more records than its channel holds: its
    // warning still comes first, as the merge reaches its end first.
    std::string many_invalid;
    for (int i = 0; i < 6000; ++i) many_invalid += dos_text("アabc\n");
    put("NOWORDS.TXT", many_invalid);
    put("NOWORDS2.TXT", dos_text("イdef\n"));
    spec += c.extras;
    std::vector<std::string> args = {"/NS"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(spec);
    args.push_back("o.txt");
    const std::vector<std::string> single = expect_every_cpu_count_alike(args);
    const std::string context = ::testing::PrintToString(args);
    EXPECT_EQ(single[0], "0") << context << single[2];
    if (c.extras == all_extras) {
      EXPECT_LT(single[2].find("NOWORDS.TXT"), single[2].find("NOWORDS2.TXT")) << context;
      EXPECT_NE(single[2].find("NOWORDS2.TXT"), std::string::npos) << context;
    }
    EXPECT_GT(single[3].size(), corpus.size()) << context;
  }
}

// Inputs sorted as termsift sorts them, merged by key ranges on two to four
// CPUs, beside the merge on one: the same output, log, messages and status.
// Every word stands in two or three inputs, some twice in one, and some are
// subtracted, so splits fall on duplicates, subtracted words and their
// groups; comment and invalid lines stand everywhere, above the
// first word and after the last; two deletion lists share words. The last
// cases are inputs that no split may take as they are: one out of order,
// one ended early by a Ctrl-Z; they merge as on one CPU too.
TEST_F(DirectMerge, KeyRangesGiveWhatOneCpuGives) {
  if (allowed_cpu_count() < 2) {
    GTEST_SKIP() << "one CPU only: nothing to compare";
  }
  const std::vector<std::string> corpus = random_words(60000, 41, 6);
  // Sorts `lines` as termsift does, duplicates kept, into `name`.
  const auto sorted_input = [&](const std::string& name, const std::string& lines) {
    put("unsorted.txt", lines);
    erase(name);
    ASSERT_EQ(run({"/ND", "unsorted.txt", name}).status, 0) << name;
  };
  // Puts comment and invalid lines between the sorted lines of `name`.
  const auto interleave = [&](const std::string& name, size_t every) {
    const std::string sorted = get(name);
    std::string text = dos_text("\\ 先頭\n");
    size_t line = 0;
    for (size_t at = 0; at < sorted.size();) {
      const size_t end = sorted.find('\n', at) + 1;
      text += sorted.substr(at, end - at);
      if (++line % every == 0) text += dos_text("\\ 注\n");
      if (line % (every + 8) == 0) text += "ABC" + std::to_string(line) + "\r\n";
      at = end;
    }
    put(name, text + "XYZ\r\n" + dos_text("\\ 末尾\n"));
  };
  const size_t kParts = 4;
  std::vector<std::string> parts(kParts);
  std::string deletions;
  std::string deletions2;
  for (size_t i = 0; i < corpus.size(); ++i) {
    parts[i % kParts] += corpus[i] + "\r\n";
    parts[(i + 1) % kParts] += corpus[i] + "\r\n";
    if (i % 3 == 0) parts[(i + 2) % kParts] += corpus[i] + "\r\n";
    if (i % 5 == 0) parts[i % kParts] += corpus[i] + "\r\n";
    if (i % 97 == 0) deletions += corpus[i] + "\r\n";
    if (i % 101 == 0) deletions += corpus[i] + sjis("ゑ") + "\r\n";
    if (i % 89 == 0) deletions2 += corpus[i] + "\r\n";
  }
  for (size_t k = 0; k < kParts; ++k) {
    const std::string name = "P" + std::to_string(k) + ".TXT";
    sorted_input(name, parts[k]);
    interleave(name, 97 + k);
  }
  sorted_input("DEL.TXT", deletions);
  interleave("DEL.TXT", 50);
  sorted_input("DEL2.TXT", deletions2);
  // The last part in UTF-8, its lines ending in LF.
  std::string utf8 = convert(get("P3.TXT"), "CP932", "UTF-8");
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  put("U3.TXT", utf8);
  // The sorted lines of P1 with its last word first; P2 with a Ctrl-Z and
  // more text in its middle.
  {
    std::string text = get("P1.TXT");
    size_t last = text.rfind("XYZ");
    do {
      last = text.rfind('\n', last - 2) + 1;
    } while (text[last] == '\\' || text[last] == 'A');
    const size_t first = text.find('\n') + 1;
    const size_t end = text.find('\n', last) + 1;
    put("UNSORTED.TXT", text.substr(0, first) + text.substr(last, end - last) +
                            text.substr(first, last - first) + text.substr(end));
    text = get("P2.TXT");
    const size_t z = text.find('\n', text.size() / 2) + 1;
    put("CTRLZ.TXT", text.substr(0, z) + "\x1a" + text.substr(z));
  }
  put("NOWORDS.TXT", dos_text("イdef\n"));
  const std::vector<std::vector<std::string>> cases = {
      {"/NS", "P0.TXT+P1.TXT", "o.txt"},
      {"/NS", "P0.TXT+P1.TXT+P2.TXT-DEL.TXT+P3.TXT+NOWORDS.TXT", "o.txt"},
      {"/NS", "/ND", "P0.TXT-DEL.TXT+P1.TXT+P2.TXT-DEL2.TXT", "o.txt"},
      {"/NS", "/C", "P2.TXT+U3.TXT-DEL.TXT", "o.txt"},
      {"/NS", "P0.TXT-DEL.TXT+P1.TXT-DEL2.TXT", "o.txt"},
      {"/NS", "P0.TXT+UNSORTED.TXT-DEL.TXT", "o.txt"},
      {"/NS", "P0.TXT+CTRLZ.TXT-DEL.TXT", "o.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::vector<std::string> single = expect_every_cpu_count_alike(args);
    const std::string context = ::testing::PrintToString(args);
    EXPECT_EQ(single[0], "0") << context << single[2];
    EXPECT_FALSE(single[3].empty()) << context;
    EXPECT_FALSE(single[4].empty()) << context;
  }
}

}  // namespace
}  // namespace termsift::testing
