// ctest labels for this file: threaded
#include "sort/batch_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace termsift {
namespace {

enum class Order {
  kRandom,
  kAscending,
  kDescending,
  kAllEqual,
  kTwoValues,
  kSawtooth,    // ascending runs of 1000
  kLongPrefix,  // words that agree in more codes than the sort keys hold
  kOrganPipe,   // ascending, then descending
  kWideCodes,   // one to seven codes over every code value
  kSkewed,      // one first code; second codes from common to rare
};

std::vector<std::string> make_words(size_t n, Order order, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    switch (order) {
      case Order::kAllEqual: w = "\x25\x2c"; break;
      case Order::kTwoValues: w = rng() % 2 ? "\x25" : "\xa7"; break;
      case Order::kLongPrefix: {
        // Six to nine codes over two values after a common start, so that
        // keys tie and words end inside the key, at its end and after it.
        w = "\x25\x25\x25\x25";
        const size_t len = rng() % 6;
        for (size_t k = 0; k < len; ++k) w.push_back(rng() % 2 ? '\x25' : '\xfc');
        break;
      }
      case Order::kWideCodes: {
        // Ending before, at and after the keys' fifth code.
        const size_t len = 1 + rng() % 7;
        for (size_t k = 0; k < len; ++k) w.push_back(static_cast<char>(1 + rng() % 255));
        break;
      }
      case Order::kSkewed: {
        // A bucket too large for one thread's share, split into buckets
        // of every size down to one or two words.
        w = "\x25";
        char second = 1;
        while (second < 60 && rng() % 4 != 0) ++second;
        w.push_back(second);
        const size_t len = 1 + rng() % 4;
        for (size_t k = 0; k < len; ++k) w.push_back(static_cast<char>(1 + rng() % 255));
        break;
      }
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
  if (order == Order::kDescending) std::sort(words.rbegin(), words.rend());
  if (order == Order::kSawtooth) {
    for (size_t from = 0; from < n; from += 1000) {
      std::sort(words.begin() + static_cast<long>(from),
                words.begin() + static_cast<long>(std::min(n, from + 1000)));
    }
  }
  if (order == Order::kOrganPipe) {
    // Words of two codes, each twice, the even ranks rising, then the odd
    // ones falling.
    words.clear();
    for (size_t i = 0; i < n; ++i) {
      const size_t rank = (i < (n + 1) / 2 ? 2 * i : 2 * (n - 1 - i) + 1) / 2;
      words.push_back({static_cast<char>(1 + rank / 255), static_cast<char>(1 + rank % 255)});
    }
  }
  return words;
}

// Words of four codes and more on average take too much text for a batch
// of 20 pointer blocks.
bool fits_the_pool(size_t n, Order order) {
  return (order != Order::kLongPrefix && order != Order::kWideCodes && order != Order::kSkewed) ||
         n <= 3 * 4096;
}

// Lays the words out in the pool as the run builder does: packed texts in
// the first blocks, the word array in the blocks after them.
void fill(const BlockPool& pool, Batch& batch, const std::vector<std::string>& words) {
  size_t slot = 0;
  size_t used = 0;
  std::vector<WordRef> refs;
  for (const std::string& w : words) {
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
  for (size_t k = 0; k < refs.size(); k += kRefsPerBlock) {
    ASSERT_LT(slot, pool.size());
    WordRef* block = pool.pointer_block(slot++);
    batch.pointer_blocks[batch.pointer_block_count++] = block;
    std::copy(refs.begin() + static_cast<long>(k),
              refs.begin() + static_cast<long>(std::min(refs.size(), k + kRefsPerBlock)), block);
  }
}

// The progress lines of a batch as the sort shows them, on every thread
// count: entries counted one by one as they come into final order, a line
// whenever the sum passes 4096, and the line counter twice at the end.
std::string expected_progress(size_t n, long start, long counter) {
  std::string out;
  const auto line = [&](long done) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1b[usort   %6ld/%6ld line(s)", done, counter);
    out += text;
  };
  long done = start;
  long sum = 0;
  for (size_t k = 0; k < n; ++k) {
    ++done;
    if (++sum > 4096) {
      sum -= 4096;
      line(done);
    }
  }
  line(counter);
  return out;
}

struct SortResult {
  std::vector<std::string> words;
  std::string progress;
};

SortResult sort_on_threads(const BlockPool& pool, const std::vector<std::string>& words,
                           size_t threads) {
  Batch batch(pool);
  fill(pool, batch, words);
  const auto counter = static_cast<int32_t>(words.size() + 7);
  SortResult result;
  PlainProgressDisplay display([&](std::string_view text) { result.progress += text; });
  // One sorter for every batch, as a run has: what it keeps from a larger
  // batch must not show in a smaller one.
  static BatchSorter sorter;
  sorter.sort(batch, 7, counter, threads, display);
  for (size_t k = 0; k < words.size(); ++k) result.words.emplace_back(batch.word(k));
  return result;
}

const std::vector<size_t> kSizes = {0,    1,    2,    14,   15,    4095,     4096,
                                    4097, 8191, 8192, 8193, 12289, 3 * 4096, 20 * 4096 + 17};

const std::vector<Order> kOrders = {
    Order::kRandom,   Order::kAscending,  Order::kDescending, Order::kAllEqual,  Order::kTwoValues,
    Order::kSawtooth, Order::kLongPrefix, Order::kOrganPipe,  Order::kWideCodes, Order::kSkewed};

std::string where(size_t n, Order order) {
  return "n=" + std::to_string(n) + " order=" + std::to_string(static_cast<int>(order));
}

TEST(BatchSortTest, SortsBatchesOfEveryShapeAsStdSortDoes) {
  BlockPool pool;
  for (size_t n : kSizes) {
    for (Order order : kOrders) {
      if (!fits_the_pool(n, order)) continue;
      std::vector<std::string> words = make_words(n, order, static_cast<unsigned>(n));
      std::vector<SortResult> sorted;
      for (size_t threads : {1, 2, 4}) sorted.push_back(sort_on_threads(pool, words, threads));
      std::sort(words.begin(), words.end());  // std::string orders bytes unsigned
      for (const SortResult& result : sorted) EXPECT_TRUE(result.words == words) << where(n, order);
    }
  }
}

TEST(BatchSortTest, ProgressLinesAreTheSameOnEveryThreadCountForEveryOrder) {
  BlockPool pool;
  for (size_t n : kSizes) {
    for (Order order : kOrders) {
      if (!fits_the_pool(n, order)) continue;
      const std::vector<std::string> words = make_words(n, order, static_cast<unsigned>(n) + 1);
      const std::string expected = expected_progress(n, 7, static_cast<long>(n) + 7);
      for (size_t threads : {1, 2, 4}) {
        EXPECT_EQ(sort_on_threads(pool, words, threads).progress, expected)
            << where(n, order) << " threads=" << threads;
      }
    }
  }
}

TEST(BatchSortTest, BucketsFinishedAtOnceStillShowSteadyProgress) {
  // Equal words end in one bucket that is final at once; the organ pipe
  // and two values leave a few large ones.
  BlockPool pool;
  for (Order order : {Order::kAllEqual, Order::kTwoValues, Order::kOrganPipe, Order::kRandom}) {
    const std::vector<std::string> words = make_words(20 * 4096 + 17, order, 0);
    for (size_t threads : {1, 4}) {
      const SortResult result = sort_on_threads(pool, words, threads);
      std::vector<long> shown;
      for (size_t at = 0; (at = result.progress.find("sort ", at)) != std::string::npos; ++at) {
        shown.push_back(std::stol(result.progress.substr(at + 5, 9)));
      }
      const std::string context =
          where(words.size(), order) + " threads=" + std::to_string(threads);
      const long last = static_cast<long>(words.size()) + 7;
      ASSERT_GE(shown.size(), 2u) << context;
      EXPECT_EQ(shown.back(), last) << context;
      // About one line per 4096 entries, counting up without a jump.
      EXPECT_EQ(shown.size(), static_cast<size_t>(last / 4096) + 1) << context;
      for (size_t k = 1; k < shown.size(); ++k) {
        EXPECT_GT(shown[k], shown[k - 1]) << context;
        EXPECT_LE(shown[k] - shown[k - 1], 4096) << context;
      }
    }
  }
}

TEST(BatchSortTest,
     ThreadCountFollowsTheCpusUpToTheLimit) {  // The budget is the CPUs the run may use.
  const std::pair<size_t, size_t> cases[] = {{1, 1},
                                             {2, 2},
                                             {kMaxSortThreads, kMaxSortThreads},
                                             {kMaxSortThreads + 1, kMaxSortThreads},
                                             {64, kMaxSortThreads}};
  for (const auto& [budget, threads] : cases) {
    EXPECT_EQ(sort_thread_count(budget), threads) << budget;
  }
}

}  // namespace
}  // namespace termsift
