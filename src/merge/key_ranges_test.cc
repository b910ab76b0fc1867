// ctest labels for this file: threaded posix
#include "merge/key_ranges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_directory.h"
#include "test_util.h"

namespace termsift {
namespace {

// A sorted source held in memory: `text` is its lines, each ending in a
// newline, and its probe reads the first whole line from an offset on.
SortedSpan span_of(const std::string& text, uint64_t begin = 0) {
  return {begin, text.size(), [&text, begin](uint64_t at) -> std::optional<KeyProbe> {
            size_t start = static_cast<size_t>(at);
            if (at > begin) {
              const size_t newline = text.find('\n', start - 1);
              if (newline == std::string::npos) return std::nullopt;
              start = newline + 1;
            }
            if (start >= text.size()) return std::nullopt;
            const size_t end = text.find('\n', start);
            return KeyProbe{KeyWord(text.begin() + static_cast<std::ptrdiff_t>(start),
                                    text.begin() + static_cast<std::ptrdiff_t>(end)),
                            start};
          }};
}

KeyWord key(const std::string& word) { return KeyWord(word.begin(), word.end()); }

TEST(KeyRangesTest, BoundaryIsTheLineOfTheFirstWordNotBeforeTheKey) {
  struct Case {
    std::string text;
    uint64_t begin;
    std::string key;
    uint64_t boundary;
  };
  const std::vector<Case> cases = {
      // The key's group begins the range, however many lines it holds.
      {"a\nb\nb\nb\nc\n", 0, "b", 2},
      {"a\nb\nb\nb\nc\n", 0, "c", 8},
      // A key that no line holds: the line of the next word.
      {"aa\nac\nad\n", 0, "ab", 3},
      // A key after every word: the end; before every word: the start.
      {"a\nb\n", 0, "z", 4},
      {"b\nc\n", 0, "a", 0},
      // A prefix sorts before the longer word.
      {"ab\nabc\nabd\n", 0, "abc", 3},
      // Lines before `begin` (a header) are never looked at.
      {"1\na\nb\n", 2, "a", 2},
      {"1\na\nb\n", 2, "b", 4},
      // No line at all.
      {"1\n", 2, "a", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_boundary(span_of(c.text, c.begin), key(c.key)), c.boundary)
        << c.text << " from " << c.begin << ", key " << c.key;
  }
}

TEST(KeyRangesTest, SplitWordsComeFromTheLargestSpanInOrderWithoutRepeats) {
  const std::string small = "m\n";
  const std::string large = "a\nb\nc\nd\ne\nf\ng\nh\n";
  const std::string same = "a\na\na\na\na\na\na\na\n";
  struct Case {
    std::vector<const std::string*> texts;
    size_t wanted;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {{&small, &large}, 4, {"c", "e", "g"}},
      {{&large, &small}, 2, {"e"}},
      // Every step lands on the same word: one split.
      {{&same}, 4, {"a"}},
      {{&large}, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<SortedSpan> spans;
    for (const std::string* text : c.texts) spans.push_back(span_of(*text));
    std::vector<KeyWord> expected;
    for (const std::string& word : c.words) expected.push_back(key(word));
    EXPECT_EQ(split_words(spans, c.wanted), expected) << c.wanted;
  }
}


// Ranges merged on fewer threads than there are ranges, in whatever order
// the threads come to them, each copied into place once those before it
// have merged: the output holds every range's words in key order, as one
// thread writes them. In the first cases range 1 waits until range 4 has
// merged, so that later ranges finish first and are placed by a thread
// other than their own; a range that gives up leaves the output as it was.
// Then, many times over, ranges that finish at once or as they come, so
// that threads come to place the same range together.
TEST(KeyRangesTest, RangesOnFewerThreadsArePlacedInKeyOrder) {
  testing::TempDir temp;
  RunDirectory directory;
  ASSERT_EQ(directory.make(temp.path(), ""), std::nullopt);
  MergeJob job;
  job.run_directory = &directory;
  // The words of range r: r + 1 of them, so that the ranges differ in size.
  const auto words_of = [](size_t r) {
    std::vector<KeyWord> words;
    for (size_t n = 0; n <= r; ++n) words.push_back(KeyWord(3 + n, static_cast<uint8_t>(0x10 + r)));
    return words;
  };
  const std::vector<KeyWord> keys = {key("\x11"), key("\x12"), key("\x13"), key("\x14"),
                                     key("\x15")};
  WordFile expected(DictionaryForm::kCod, temp.file("expected.txt"));
  ASSERT_TRUE(expected.writer().open(expected.name(), TextWriter::Mode::kTruncate));
  expected.writer().write("head\n");
  for (size_t r = 0; r <= keys.size(); ++r) {
    for (const KeyWord& w : words_of(r)) expected.write_word(w.data(), w.size());
  }
  ASSERT_TRUE(expected.writer().close());
  const std::string all_ranges = testing::read_file(expected.name());
  enum class Order { kFourthBeforeFirst, kAtOnce, kAsTheyCome };
  struct Case {
    size_t threads;
    int giving_up;  // the range that throws, or -1
    Order order;
  };
  std::vector<Case> cases = {{2, -1, Order::kFourthBeforeFirst},
                             {3, -1, Order::kFourthBeforeFirst},
                             {6, -1, Order::kFourthBeforeFirst},
                             {2, 3, Order::kFourthBeforeFirst},
                             {3, 0, Order::kFourthBeforeFirst}};
  for (int round = 0; round < 1500; ++round) {
    cases.push_back({6, -1, Order::kAtOnce});
    cases.push_back({6, -1, Order::kAsTheyCome});
  }
  for (const Case& c : cases) {
    const std::string context =
        std::to_string(c.threads) + " threads, range " + std::to_string(c.giving_up) + " gives up";
    const std::string out_path = temp.file("out.txt");
    WordFile out(DictionaryForm::kCod, out_path);
    ASSERT_TRUE(out.writer().open(out_path, TextWriter::Mode::kTruncate));
    out.writer().write("head\n");
    directory.reserve_numbers_below(static_cast<int>(keys.size()));
    KeyRanges ranges(job, out, 0);
    ASSERT_TRUE(ranges.plan(keys, c.threads)) << context;
    std::atomic<bool> fourth_merged{false};
    std::atomic<size_t> at_the_gate{0};
    const bool merged = ranges.merge([&](KeyRange& range, MergeSink& sink) -> int64_t {
      if (c.order == Order::kFourthBeforeFirst && range.index == 1) {
        while (!fourth_merged.load() && !ranges.stopped()) std::this_thread::yield();
      }
      if (c.order == Order::kAtOnce && range.index < c.threads) {
        // The first range of every thread ends with the others'.
        ++at_the_gate;
        while (at_the_gate.load() < c.threads && !ranges.stopped()) std::this_thread::yield();
      }
      if (static_cast<int>(range.index) == c.giving_up) throw RangeGivenUp{};
      EXPECT_LT(range.slot, c.threads) << context;
      for (const KeyWord& w : words_of(range.index)) sink.write_word(w.data(), w.size());
      if (range.index == 4) fourth_merged = true;
      return 0;
    });
    EXPECT_EQ(merged, c.giving_up < 0) << context;
    if (!merged) ranges.give_up();
    ranges.remove_files();
    ASSERT_TRUE(out.writer().close()) << context;
    ASSERT_EQ(testing::read_file(out_path), merged ? all_ranges : std::string("head\r\n"))
        << context;
  }
}

}  // namespace
}  // namespace termsift
