#include "merge/key_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace termsift
