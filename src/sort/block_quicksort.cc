#include "sort/block_quicksort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fatal_error.h"
#include "base/pause_in_poll.h"
#include "base/worker_crew.h"
#include "coding/code_word_order.h"

namespace termsift {

namespace {

constexpr int kStackDepth = 20;
constexpr size_t kInsertionLimit = 15;  // ranges of fewer entries
constexpr int64_t kProgressStep = 4096;

// The stack cannot overflow for a batch of at most 39 pointer blocks; the
// check guards the reasoning, and ends the run as every fatal error does.
[[noreturn]] void fail_stack_check() { internal_check_failed("stk_cnt < 20"); }

// A sort key: the first five codes of the word, big-endian and padded with
// zeros, above its word reference. Comparing keys compares those codes at
// once; only words that agree in all five are compared in their texts.
using SortKey = uint64_t;
constexpr unsigned kPrefixCodes = 5;
constexpr unsigned kRefBits = 64 - 8 * kPrefixCodes;
constexpr SortKey kRefMask = (SortKey{1} << kRefBits) - 1;
static_assert((kPoolSlots << kOffsetBits) <= (size_t{1} << kRefBits),
              "every word reference fits below the prefix");

SortKey make_key(const BlockPool& pool, WordRef ref) {
  const auto* word = reinterpret_cast<const uint8_t*>(pool.word(ref));
  SortKey prefix = 0;
  unsigned c = 0;
  for (; c < kPrefixCodes && word[c] != 0; ++c) prefix = prefix << 8 | word[c];
  prefix <<= 8 * (kPrefixCodes - c);
  return prefix << kRefBits | ref;
}

class KeyOrder {
 public:
  explicit KeyOrder(const BlockPool& pool) : pool_(pool) {}

  // The order of the words of the two keys.
  bool operator()(SortKey a, SortKey b) const {
    const SortKey pa = a >> kRefBits;
    const SortKey pb = b >> kRefBits;
    if (pa != pb) return pa < pb;
    // A zero last prefix code: both words ended inside the prefix.
    if ((pa & 0xFF) == 0) return false;
    return word_before(tail(a), tail(b));
  }

 private:
  const char* tail(SortKey k) const {
    return pool_.word(static_cast<WordRef>(k & kRefMask)) + kPrefixCodes;
  }

  const BlockPool& pool_;
};

struct Range {
  size_t lo;
  size_t hi;
  int depth;  // partitions above it
};

// The progress state: the done count and the progress sum.
class Progress {
 public:
  Progress(int64_t batch_start_line, int64_t line_counter, ProgressDisplay& display)
      : done_(batch_start_line), line_counter_(line_counter), display_(display) {}

  // k more entries are in their final place.
  void finish(int32_t k) {
    // A range that skipped the quicksort counts as the leaves it would
    // have had, so its lines come about every 4096 entries as usual.
    while (k > 0) {
      const int32_t step = std::min<int32_t>(k, kInsertionLimit - 1);
      k -= step;
      done_ += step;
      progress_sum_ += step;
      if (progress_sum_ > kProgressStep) {
        progress_sum_ -= kProgressStep;
        show(done_);
      }
    }
  }
  void complete() const { show(line_counter_); }

 private:
  void show(int64_t done) const {
    display_.update({ProgressDisplay::Step::kSort, done, line_counter_});
  }

  int64_t done_;
  int64_t progress_sum_ = 0;
  int64_t line_counter_;
  ProgressDisplay& display_;
};

// A subtree of the partition tree, sorted by one thread. Its trail is what
// the range finished, in the order the sequential sort finishes it: entry
// counts (> 0), and the places of subtrees handed on (-index, < 0).
struct SortTask {
  Range range;
  int stack_base;  // the sequential sort's stack depth when it takes the range up
  std::vector<int32_t> trail;
};

// Ranges of at least this many entries are worth a task of their own; the
// small ones stay with the thread that made them.
constexpr size_t kHandOffMin = 2048;

// The tasks of one batch and the threads that take them. Waiting threads
// poll instead of sleeping: the tasks of a batch come and go
// within milliseconds, and waking a sleeping thread costs about as much as
// sorting a small task. Used by the calling thread and the crew threads at
// once (base/worker_crew.h): the lists under the mutex, the counts atomic.
class TaskQueue {
 public:
  // Threads may start taking tasks before the root is added; until then
  // the root counts as unfinished, so they wait for it.
  TaskQueue() = default;

  void add_root(Range root) {
    std::lock_guard lock(mutex_);
    tasks_.push_back({root, 0, {}});
    pending_.push_back(0);
    pending_count_.fetch_add(1, std::memory_order_release);
  }

  // REQUIRES: called by a thread that runs a task of this queue.
  int32_t add(Range range, int stack_base) {
    std::lock_guard lock(mutex_);
    tasks_.push_back({range, stack_base, {}});
    pending_.push_back(tasks_.size() - 1);
    unfinished_.fetch_add(1, std::memory_order_relaxed);
    pending_count_.fetch_add(1, std::memory_order_release);
    return -static_cast<int32_t>(tasks_.size() - 1);
  }

  // Takes tasks until every task is done; `run` sorts one.
  template <class Run>
  void work(Run run) {
    for (;;) {
      SortTask* task = take();
      if (task == nullptr) return;
      try {
        run(*task);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        return;
      }
      // Publishes what the task sorted to whoever sees the count fall.
      unfinished_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  // REQUIRES: every worker has stopped.
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // Replays the trails from the root, as the sequential sort finishes them.
  // REQUIRES: every worker has stopped.
  void replay(Progress& progress) const {
    std::vector<std::pair<size_t, size_t>> walk = {{0, 0}};  // task, trail position
    while (!walk.empty()) {
      const std::vector<int32_t>& trail = tasks_[walk.back().first].trail;
      if (walk.back().second == trail.size()) {
        walk.pop_back();
        continue;
      }
      const int32_t item = trail[walk.back().second++];
      if (item > 0) {
        progress.finish(item);
      } else {
        walk.push_back({static_cast<size_t>(-item), 0});
      }
    }
  }

 private:
  // A pending task, or null once every task is done or one has failed.
  SortTask* take() {
    for (;;) {
      if (failed_.load(std::memory_order_acquire)) return nullptr;
      if (pending_count_.load(std::memory_order_acquire) > 0) {
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) {
          SortTask* task = &tasks_[pending_.front()];
          pending_.pop_front();
          pending_count_.fetch_sub(1, std::memory_order_relaxed);
          return task;
        }
      } else if (unfinished_.load(std::memory_order_acquire) == 0) {
        return nullptr;
      } else {
        pause_in_poll();
      }
    }
  }

  std::mutex mutex_;            // guards tasks_ and pending_
  std::deque<SortTask> tasks_;  // a deque keeps the tasks in place as it grows
  std::deque<size_t> pending_;
  std::atomic<size_t> pending_count_ = 0;
  std::atomic<size_t> unfinished_ = 1;
  std::atomic<bool> failed_ = false;
  std::exception_ptr failure_;
};

// Shared by the threads that sort one batch: each sorts the ranges of its
// own tasks, which no other thread touches, and reads the pool, which
// stays as it is while they run.
class KeySorter {
 public:
  // `queue` is null when the sort runs on the calling thread alone.
  KeySorter(SortKey* keys, const BlockPool& pool, size_t n, TaskQueue* queue)
      : keys_(keys), order_(pool), depth_limit_(depth_limit(n)), queue_(queue) {}

  // Sorts `first` and all it holds but the ranges handed on; `sink` takes
  // each finished count (finish) and each place of a task (hand_off).
  template <class Sink>
  void sort(Range first, int stack_base, Sink& sink);

 private:
  // Deeper than the partition tree of shuffled words gets (about 2.5 x log2
  // of the batch in trials); only inputs ordered against the pivot rule
  // reach it.
  static int depth_limit(size_t n) { return 3 * static_cast<int>(std::bit_width(n)) + 4; }

  void insertion_sort(size_t lo, size_t hi) const;
  size_t partition(size_t lo, size_t hi, size_t m) const;

  SortKey* keys_;
  KeyOrder order_;
  int depth_limit_;
  TaskQueue* queue_;
};

void KeySorter::insertion_sort(size_t lo, size_t hi) const {
  for (size_t t = lo + 1; t < hi; ++t) {
    const SortKey key = keys_[t];
    size_t p = t;
    while (p > lo && order_(key, keys_[p - 1])) {
      keys_[p] = keys_[p - 1];
      --p;
    }
    keys_[p] = key;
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
//
// While the part not yet scanned is long, blocks from both ends are scanned
// first for the entries where Hoare's scans stop (left: not before the
// pivot; right: the pivot not before it), without a branch per entry, and
// the k-th stop from the left is swapped with the k-th from the right, as
// the scans would have done: every left stop found so far lies below every
// right stop, and entries between them have not moved. The last few blocks
// go through the plain scans from the state that the swaps left.
size_t KeySorter::partition(size_t lo, size_t hi, size_t m) const {
  const SortKey pivot = keys_[m];
  const SortKey pivot_prefix = pivot >> kRefBits;
  size_t i = lo;
  size_t j = hi;
  constexpr size_t kScanBlock = 64;
  uint8_t left_stops[kScanBlock];
  uint8_t right_stops[kScanBlock];
  size_t left_count = 0, left_used = 0, left_base = 0;
  size_t right_count = 0, right_used = 0, right_base = 0;
  size_t unscanned_lo = lo, unscanned_hi = hi;
  for (;;) {
    const bool scan_left = left_used == left_count;
    const bool scan_right = right_used == right_count;
    const size_t needed = kScanBlock * ((scan_left ? 1 : 0) + (scan_right ? 1 : 0));
    if (unscanned_hi - unscanned_lo < needed) break;
    if (scan_left) {
      left_base = unscanned_lo;
      left_count = left_used = 0;
      for (size_t t = 0; t < kScanBlock; ++t) {
        const SortKey key = keys_[left_base + t];
        const SortKey prefix = key >> kRefBits;
        bool stop = prefix > pivot_prefix;
        if (prefix == pivot_prefix) [[unlikely]]
          stop = !order_(key, pivot);
        left_stops[left_count] = static_cast<uint8_t>(t);
        left_count += stop ? 1 : 0;
      }
      unscanned_lo += kScanBlock;
    }
    if (scan_right) {
      right_base = unscanned_hi - 1;
      right_count = right_used = 0;
      for (size_t t = 0; t < kScanBlock; ++t) {
        const SortKey key = keys_[right_base - t];
        const SortKey prefix = key >> kRefBits;
        bool stop = prefix < pivot_prefix;
        if (prefix == pivot_prefix) [[unlikely]]
          stop = !order_(pivot, key);
        right_stops[right_count] = static_cast<uint8_t>(t);
        right_count += stop ? 1 : 0;
      }
      unscanned_hi -= kScanBlock;
    }
    const size_t swaps = std::min(left_count - left_used, right_count - right_used);
    for (size_t k = 0; k < swaps; ++k) {
      const size_t l = left_base + left_stops[left_used + k];
      const size_t r = right_base - right_stops[right_used + k];
      std::swap(keys_[l], keys_[r]);
      i = l + 1;
      j = r;
    }
    left_used += swaps;
    right_used += swaps;
  }
  for (;;) {
    while (order_(keys_[i], pivot)) ++i;
    --j;
    while (order_(pivot, keys_[j])) --j;
    if (i >= j) return i;
    std::swap(keys_[i], keys_[j]);
    ++i;
  }
}

template <class Sink>
void KeySorter::sort(Range first, int stack_base, Sink& sink) {
  // An entry whose hand_off is not 0 stands for a range handed on.
  struct Pending {
    Range range;
    int32_t hand_off;
  };
  Pending stack[kStackDepth];
  int stk_cnt = stack_base;
  Pending current{first, 0};
  // A range large enough is handed on with the stack depth at which the
  // sequential sort would take it up, so that the check fires as there.
  const auto pending = [&](Range part) -> Pending {
    if (queue_ == nullptr || part.hi - part.lo < kHandOffMin) return {part, 0};
    return {part, queue_->add(part, stk_cnt)};
  };
  for (;;) {
    const Range range = current.range;
    const size_t bl = range.lo >> kRefsPerBlockShift;
    const size_t bh = (range.hi - 1) >> kRefsPerBlockShift;
    if (current.hand_off != 0) {
      sink.hand_off(current.hand_off);
    } else if (bl == bh && range.hi - range.lo < kInsertionLimit) {
      insertion_sort(range.lo, range.hi);
      sink.finish(static_cast<int32_t>(range.hi - range.lo));
    } else if (range.depth >= depth_limit_) {
      std::sort(keys_ + range.lo, keys_ + range.hi, order_);
      sink.finish(static_cast<int32_t>(range.hi - range.lo));
    } else {
      const size_t m = pivot_index(range.lo, range.hi);
      const size_t i = partition(range.lo, range.hi, m);
      const Range low{range.lo, i, range.depth + 1};
      const Range high{i, range.hi, range.depth + 1};
      // Go on with the part that does not hold the pivot position, so the
      // stack stays shallow.
      if (i > m) {
        if (stk_cnt >= kStackDepth) fail_stack_check();
        stack[stk_cnt] = pending(low);
        ++stk_cnt;
        current = {high, 0};
      } else {
        if (stk_cnt >= kStackDepth) fail_stack_check();
        stack[stk_cnt] = pending(high);
        ++stk_cnt;
        current = {low, 0};
      }
      continue;
    }
    if (stk_cnt == stack_base) break;
    current = stack[--stk_cnt];
  }
}

// Sinks of KeySorter::sort.
struct LiveProgress {
  void finish(int32_t k) { progress.finish(k); }
  void hand_off(int32_t) {}  // nothing is handed on without a queue
  Progress& progress;
};

struct Trail {
  void finish(int32_t k) { items.push_back(k); }
  void hand_off(int32_t task) { items.push_back(task); }
  std::vector<int32_t>& items;
};

}  // namespace

size_t sort_thread_count(size_t thread_budget) { return std::min(thread_budget, kMaxSortThreads); }

void sort_batch(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                size_t thread_budget, ProgressDisplay& progress) {
  sort_batch_on_threads(batch, batch_start_line, line_counter, sort_thread_count(thread_budget),
                        progress);
}

void sort_batch_on_threads(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                           size_t threads, ProgressDisplay& display) {
  const size_t n = batch.size;
  Progress progress(batch_start_line, line_counter, display);
  if (n == 0) {
    progress.complete();
    return;
  }
  // Kept from batch to batch: a fresh array would be mapped, faulted in and
  // unmapped again for every batch.
  static std::vector<SortKey> key_store;
  if (key_store.size() < n) key_store.resize(n);
  SortKey* const keys = key_store.data();
  const auto make_keys = [&] {
    for (size_t k = 0; k < n; ++k) keys[k] = make_key(batch.pool, batch.at(k));
  };
  const Range root{0, n, 0};
  // A batch too small to hand anything on is sorted as on one CPU.
  if (threads <= 1 || n < 2 * kHandOffMin) {
    make_keys();
    KeySorter sorter(keys, batch.pool, n, nullptr);
    LiveProgress sink{progress};
    sorter.sort(root, 0, sink);
  } else {
    TaskQueue queue;
    KeySorter sorter(keys, batch.pool, n, &queue);
    const auto run = [&sorter](SortTask& task) {
      // The trail grows apart from the task list, whose neighbouring
      // entries other threads write.
      std::vector<int32_t> trail;
      Trail sink{trail};
      sorter.sort(task.range, task.stack_base, sink);
      task.trail = std::move(trail);
    };
    // Sleeping threads take a while to wake: they are woken before the
    // keys are made.
    static WorkerCrew crew;
    crew.run(
        threads - 1, [&] { queue.work(run); },
        [&] {
          make_keys();
          queue.add_root(root);
        });
    queue.rethrow_failure();
    queue.replay(progress);
  }
  for (size_t k = 0; k < n; ++k) batch.at(k) = static_cast<WordRef>(keys[k] & kRefMask);
  progress.complete();
}

}  // namespace termsift
