/*
 * Checks sort_batch against std::sort over a grid of batch sizes and input orders. For each pair,
 * make_words builds the words, fill lays them out in the pool and points the batch at them, and
 * sort_batch reorders the batch. The words read back through the batch must then equal the same
 * list sorted by std::sort. One pool serves every case, so each fill overwrites what the case
 * before it left there.
 */
#include "sortmerge/block_quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace termsift {
namespace {

enum class Order { kRandom, kAscending, kDescending, kAllEqual, kTwoValues };

// The same n and seed give the same draws, so the random, ascending and descending lists of one
// size hold the same words in different arrangements. No code is zero, because the words are later
// stored and read back as zero-terminated strings.
std::vector<std::string> make_words(size_t n, Order order, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    switch (order) {
      case Order::kAllEqual: w = "\x25\x2c"; break;
      case Order::kTwoValues: w = rng() % 2 ? "\x25" : "\xa7"; break;
      default: {
        // Short words over a few codes, some above 0x80, and empty ones.
        const size_t len = rng() % 4;
        for (size_t k = 0; k < len; ++k) {
          static const char codes[] = {'\x25', '\x2c', '\x7e', '\xa7', '\xfc'};
          w.push_back(codes[rng() % 5]);
        }
      }
    }
    words.push_back(w);
  }
  if (order == Order::kAscending) std::sort(words.begin(), words.end());
  // An ascending sort through reverse iterators leaves the vector itself in descending order.
  if (order == Order::kDescending) std::sort(words.rbegin(), words.rend());
  return words;
}

// Lays the words out in the pool as the run builder does: packed texts in
// the first blocks, the word array in the blocks after them.
void fill(const BlockPool& pool, Batch& batch, const std::vector<std::string>& words) {
  size_t slot = 0;
  size_t used = 0;
  std::vector<WordRef> refs;
  for (const std::string& w : words) {
    // A word and its terminating zero stay within one block: one that would pass the limit starts
    // the next slot at offset 0.
    if (used + w.size() + 1 > kTextBlockLimit) {
      ++slot;
      used = 0;
    }
    std::memcpy(pool.block(slot) + used, w.c_str(), w.size() + 1);
    refs.push_back(make_word_ref(slot, used));
    used += w.size() + 1;
  }
  ++slot;
  batch.pointer_block_count = 0;
  batch.size = refs.size();
  // Each round fills one pointer block. With 2 * kRefsPerBlock + 1 words there are three, the last
  // holding a single reference; with no words there are none.
  for (size_t k = 0; k < refs.size(); k += kRefsPerBlock) {
    ASSERT_LT(slot, pool.size());
    WordRef* block = pool.pointer_block(slot++);
    batch.pointer_blocks[batch.pointer_block_count++] = block;
    std::copy(refs.begin() + static_cast<long>(k),
              refs.begin() + static_cast<long>(std::min(refs.size(), k + kRefsPerBlock)),
              block);
  }
}

TEST(BlockQuicksortTest, SortsBatchesOfEveryShapeAsStdSortDoes) {
  const std::vector<size_t> sizes = {0,    1,    2,    14,   15,   4095, 4096,
                                     4097, 8191, 8192, 8193, 12289, 3 * 4096,
                                     20 * 4096 + 17};
  const std::vector<Order> orders = {Order::kRandom, Order::kAscending,
                                     Order::kDescending, Order::kAllEqual,
                                     Order::kTwoValues};
  BlockPool pool;
  for (size_t n : sizes) {
    for (Order order : orders) {
      std::vector<std::string> words = make_words(n, order, static_cast<unsigned>(n));
      Batch batch(pool);
      fill(pool, batch, words);
      sort_batch(batch, 0, static_cast<int64_t>(n));
      std::sort(words.begin(), words.end());  // std::string orders bytes unsigned
      std::vector<std::string> sorted;
      for (size_t k = 0; k < n; ++k) sorted.emplace_back(batch.word(k));
      EXPECT_TRUE(sorted == words) << "n=" << n << " order=" << static_cast<int>(order);
    }
  }
}

}  // namespace
}  // namespace termsift
