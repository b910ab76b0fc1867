#include "sortmerge/block_quicksort.h"

#include <cstring>
#include <utility>

#include "base/fatal_error.h"
#include "platform/console.h"
#include "sortmerge/code_word_order.h"

namespace termsift {

namespace {

constexpr int kStackDepth = 20;
constexpr size_t kInsertionLimit = 15;  // ranges of fewer entries
constexpr int64_t kProgressStep = 4096;

struct Range {
  size_t lo;
  size_t hi;
};

inline bool before(const char* a, const char* b) { return word_before(a, b); }

// The stack cannot overflow for a batch of at most 39 pointer blocks; the
// check guards the reasoning, and ends the run as every fatal error does.
[[noreturn]] void fail_stack_check() { internal_check_failed("stk_cnt < 20"); }

void insertion_sort(const Batch& batch, size_t lo, size_t hi) {
  for (size_t t = lo + 1; t < hi; ++t) {
    const WordRef key = batch.at(t);
    const char* key_word = batch.pool.word(key);
    size_t p = t;
    while (p > lo && before(key_word, batch.word(p - 1))) {
      batch.at(p) = batch.at(p - 1);
      --p;
    }
    batch.at(p) = key;
  }
}

size_t pivot_index(size_t lo, size_t hi) {
  const size_t bl = lo >> kRefsPerBlockShift;
  const size_t bh = (hi - 1) >> kRefsPerBlockShift;
  if (bh <= bl + 1) return lo + (hi - lo) / 2;
  // Three or more blocks: the last entry of the middle block, which lies
  // wholly inside the range.
  return kRefsPerBlock * ((bl + bh) / 2) + (kRefsPerBlock - 1);
}

// Hoare partition around the word at m; returns the split point i, with
// lo < i < hi.
// The scans walk the word array in order but reach the texts at random:
// asking for a text a few entries ahead hides most of the wait for it.
constexpr size_t kPrefetchDistance = 8;

size_t partition(const Batch& batch, size_t lo, size_t hi, size_t m) {
  const char* pivot = batch.word(m);
  size_t i = lo;
  size_t j = hi;
  for (;;) {
    for (;; ++i) {
      if (i + kPrefetchDistance < hi) __builtin_prefetch(batch.word(i + kPrefetchDistance));
      if (!before(batch.word(i), pivot)) break;
    }
    --j;
    for (;; --j) {
      if (j >= lo + kPrefetchDistance) __builtin_prefetch(batch.word(j - kPrefetchDistance));
      if (!before(pivot, batch.word(j))) break;
    }
    if (i >= j) return i;
    std::swap(batch.at(i), batch.at(j));
    ++i;
  }
}

}  // namespace

void sort_batch(const Batch& batch, int64_t batch_start_line,
                int64_t line_counter) {
  const size_t n = batch.size;
  if (n == 0) {
    show_progress("\x1b[usort   %6lld/%6lld line(s)", static_cast<long long>(line_counter),
                  static_cast<long long>(line_counter));
    return;
  }
  Range stack[kStackDepth];
  int stk_cnt = 0;
  int64_t done = batch_start_line;
  int64_t progress_sum = 0;
  Range range{0, n};
  for (;;) {
    const size_t bl = range.lo >> kRefsPerBlockShift;
    const size_t bh = (range.hi - 1) >> kRefsPerBlockShift;
    if (bl == bh && range.hi - range.lo < kInsertionLimit) {
      insertion_sort(batch, range.lo, range.hi);
    } else {
      const size_t m = pivot_index(range.lo, range.hi);
      const size_t i = partition(batch, range.lo, range.hi, m);
      // Go on with the part that does not hold the pivot position, so the
      // stack stays shallow.
      if (i > m) {
        if (stk_cnt >= kStackDepth) fail_stack_check();
        stack[stk_cnt++] = {range.lo, i};
        range = {i, range.hi};
      } else {
        if (stk_cnt >= kStackDepth) fail_stack_check();
        stack[stk_cnt++] = {i, range.hi};
        range = {range.lo, i};
      }
      continue;
    }
    const int64_t k = static_cast<int64_t>(range.hi - range.lo);
    done += k;
    progress_sum += k;
    if (progress_sum > kProgressStep) {
      progress_sum -= kProgressStep;
      show_progress("\x1b[usort   %6lld/%6lld line(s)", static_cast<long long>(done),
                    static_cast<long long>(line_counter));
    }
    if (stk_cnt == 0) break;
    range = stack[--stk_cnt];
  }
  show_progress("\x1b[usort   %6lld/%6lld line(s)", static_cast<long long>(line_counter),
                static_cast<long long>(line_counter));
}

}  // namespace termsift
