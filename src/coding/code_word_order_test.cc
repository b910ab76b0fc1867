#include "coding/code_word_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace termsift {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The order as a code at a time gives it.
int reference_order(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

// Pairs of words that differ at any place of the first 20 codes (and at a
// second place after it), or are one the other's prefix, with codes whose
// order as signed bytes or in a little-endian number would differ from
// theirs: what compare_words gives
// is the order a code at a time gives, both ways round. Each word lies in
// a buffer of its own size, so that a read past it shows under the
// sanitizers.
TEST(CodeWordOrderTest, EightCodesAStepGiveTheOrderOfOneAtATime) {
  std::mt19937 rng(7);
  const std::vector<uint8_t> codes = {0x01, 0x23, 0x7F, 0x80, 0xFE, 0xFF};
  int compared = 0;
  for (size_t length = 0; length <= 20; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> a(length);
      for (uint8_t& c : a) c = codes[rng() % codes.size()];
      std::vector<std::vector<uint8_t>> others;
      for (size_t at = 0; at < length; ++at) {
        std::vector<uint8_t> b = a;
        b[at] = codes[rng() % codes.size()];
        others.push_back(b);
        // A second difference after the first, in the same eight codes or
        // the next, which must not decide.
        if (const size_t later = at + 1 + rng() % 8; later < length) {
          std::vector<uint8_t> c = b;
          c[later] = codes[rng() % codes.size()];
          others.push_back(c);
        }
        b.resize(at + 1 + rng() % 8, codes[rng() % codes.size()]);
        others.push_back(b);
      }
      for (size_t cut = 0; cut <= length; ++cut) others.emplace_back(a.begin(), a.begin() + cut);
      others.push_back(a);
      for (const std::vector<uint8_t>& b : others) {
        const std::vector<uint8_t> own_a(a);
        const std::vector<uint8_t> own_b(b);
        EXPECT_EQ(sign(compare_words(own_a.data(), own_a.size(), own_b.data(), own_b.size())),
                  reference_order(a, b))
            << testing::PrintToString(a) << " against " << testing::PrintToString(b);
        EXPECT_EQ(sign(compare_words(own_b.data(), own_b.size(), own_a.data(), own_a.size())),
                  reference_order(b, a))
            << testing::PrintToString(b) << " against " << testing::PrintToString(a);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace termsift
