#include "sort/batch_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

#include "coding/code_word_order.h"

namespace termsift {

namespace {

constexpr int64_t kProgressStep = 4096;

// A sort key: the first five codes of the word, big-endian and padded with
// zeros, above its word reference. A pass of the sort reads one code of the
// key; only words that agree in all five are compared in their texts.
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

// The code of a key's prefix at `depth` (0 for the first), or 0 when the
// word ended before it.
unsigned code_at(SortKey key, unsigned depth) {
  return static_cast<unsigned>(key >> (56 - 8 * depth)) & 0xFF;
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

// Keys that agree in their first `depth` codes, at lo .. hi-1.
struct Bucket {
  size_t lo;
  size_t hi;
  unsigned depth;

  size_t size() const { return hi - lo; }
};

constexpr unsigned kCodeValues = 256;
// Per code value: the keys of a bucket with that code, or where they end.
using CodeCounts = std::array<uint32_t, kCodeValues>;
static_assert(kPoolSlots * kRefsPerBlock <= UINT32_MAX, "a batch's positions fit the counts");

// Buckets of fewer entries are finished by insertion sort: a pass costs
// its 256 counts whatever the bucket's size.
constexpr size_t kInsertionLimit = 32;

// The progress state: the done count and the progress sum.
class Progress {
 public:
  Progress(int64_t batch_start_line, int64_t line_counter, ProgressDisplay& display)
      : done_(batch_start_line), line_counter_(line_counter), display_(display) {}

  // k more entries are in final order. The line for the entry that takes
  // the progress sum past the step shows that entry's done count, however
  // many finish at once, so the lines do not depend on how the batch was
  // cut into buckets.
  void finish(size_t k) {
    auto left = static_cast<int64_t>(k);
    while (left > 0) {
      const int64_t step = std::min(left, kProgressStep + 1 - progress_sum_);
      left -= step;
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

// Sorts buckets of one key array. Shared by the threads that sort one
// batch: each sorts buckets that no other thread touches, and reads the
// pool, which stays as it is while they run.
class KeySorter {
 public:
  KeySorter(SortKey* keys, const BlockPool& pool) : keys_(keys), order_(pool) {}

  // Counts the codes at the bucket's depth.
  void count(const Bucket& bucket, CodeCounts& counts) const;

  // Moves the keys of `bucket` into the sub-buckets of their code at its
  // depth, of the sizes `counts` gives; ends[c] becomes the end of the
  // keys with code c.
  void place(const Bucket& bucket, const CodeCounts& counts, CodeCounts& ends) const;

  // Sorts `bucket`; `finished(k)` is told of every k entries that come
  // into final order, in ascending position.
  template <class Finished>
  void sort(const Bucket& bucket, Finished& finished) const;

  // sort, with the counts of the bucket's codes at hand.
  template <class Finished>
  void sort_counted(const Bucket& bucket, const CodeCounts& counts, Finished& finished) const;

 private:
  void insertion_sort(const Bucket& bucket) const;

  SortKey* keys_;
  KeyOrder order_;
};

void KeySorter::count(const Bucket& bucket, CodeCounts& counts) const {
  counts.fill(0);
  for (size_t k = bucket.lo; k < bucket.hi; ++k) ++counts[code_at(keys_[k], bucket.depth)];
}

void KeySorter::place(const Bucket& bucket, const CodeCounts& counts, CodeCounts& ends) const {
  const unsigned depth = bucket.depth;
  CodeCounts heads;
  auto at = static_cast<uint32_t>(bucket.lo);
  for (unsigned c = 0; c < kCodeValues; ++c) {
    heads[c] = at;
    at += counts[c];
    ends[c] = at;
  }
  // Keys of one code fill the bucket as they are.
  if (counts[code_at(keys_[bucket.lo], depth)] == bucket.size()) return;
  // Each key taken from a sub-bucket's head goes to the head of its own
  // sub-bucket and takes up the key found there, until one belongs where
  // the cycle began; behind each head only keys of its code are left.
  for (unsigned c = 0; c < kCodeValues; ++c) {
    while (heads[c] < ends[c]) {
      SortKey key = keys_[heads[c]];
      unsigned key_code = code_at(key, depth);
      while (key_code != c) {
        std::swap(key, keys_[heads[key_code]++]);
        key_code = code_at(key, depth);
      }
      keys_[heads[c]++] = key;
    }
  }
}

template <class Finished>
void KeySorter::sort(const Bucket& bucket, Finished& finished) const {
  if (bucket.size() < kInsertionLimit) {
    insertion_sort(bucket);
    finished(bucket.size());
  } else if (bucket.depth == kPrefixCodes) {
    // Words that agree in every code of the keys: their texts decide.
    std::sort(keys_ + bucket.lo, keys_ + bucket.hi, order_);
    finished(bucket.size());
  } else {
    CodeCounts counts;
    count(bucket, counts);
    sort_counted(bucket, counts, finished);
  }
}

template <class Finished>
void KeySorter::sort_counted(const Bucket& bucket, const CodeCounts& counts,
                             Finished& finished) const {
  CodeCounts ends;
  place(bucket, counts, ends);
  size_t lo = bucket.lo;
  for (unsigned c = 0; c < kCodeValues; ++c) {
    const size_t hi = ends[c];
    if (hi == lo) continue;
    // Code 0: words that ended before this code, all equal.
    if (c == 0) {
      finished(hi - lo);
    } else {
      sort({lo, hi, bucket.depth + 1}, finished);
    }
    lo = hi;
  }
}

void KeySorter::insertion_sort(const Bucket& bucket) const {
  for (size_t t = bucket.lo + 1; t < bucket.hi; ++t) {
    const SortKey key = keys_[t];
    size_t p = t;
    while (p > bucket.lo && order_(key, keys_[p - 1])) {
      keys_[p] = keys_[p - 1];
      --p;
    }
    keys_[p] = key;
  }
}

// Batches of fewer entries are sorted on the calling thread alone: waking
// a thread costs more than it saves there. Buckets larger than a thread's
// fair share, and than this, are split before they are shared out.
constexpr size_t kShareMin = 4096;
constexpr size_t kSplitMin = 2048;
// Room for the buckets shared out: the root's, and those of seven splits
// more (bounded, so that laying them out never allocates).
constexpr size_t kSharedBuckets = 8 * kCodeValues;

// The buckets of one batch, shared out among the threads that sort it: the
// calling thread lays them out, largest first, and then every thread takes
// the next one left until none is. Threads that come before the buckets do
// sleep: a thread that polled would take the CPU from the thread that
// reads the next batch.
//
// Thread safety: used by the calling thread and the crew threads at once
// (base/worker_crew.h): the list is written under the mutex until it is
// open, then only read, with the next bucket's index atomic.
class BucketShare {
 public:
  // REQUIRES: store.capacity() >= kSharedBuckets.
  explicit BucketShare(std::vector<Bucket>& store) : buckets_(store) { buckets_.clear(); }

  // Lays out the sub-buckets of the root, whose codes `root_counts` gives,
  // splitting those larger than `split_above` further while there is room,
  // and lets the threads take them.
  // REQUIRES: called once, by the calling thread.
  void lay_out(const KeySorter& sorter, size_t n, const CodeCounts& root_counts,
               size_t split_above);

  // Sorts buckets until none is left.
  void work(const KeySorter& sorter);

 private:
  // Places the keys of `bucket` and adds those of its sub-buckets that are
  // not in final order already.
  void split(const KeySorter& sorter, const Bucket& bucket, const CodeCounts& counts);

  Mutex mutex_;  // guards open_, and buckets_ until open_
  std::condition_variable opened_;
  bool open_ GUARDED_BY(mutex_) = false;
  std::vector<Bucket>& buckets_;
  std::atomic<size_t> next_ = 0;
};

void BucketShare::split(const KeySorter& sorter, const Bucket& bucket, const CodeCounts& counts) {
  CodeCounts ends;
  sorter.place(bucket, counts, ends);
  size_t lo = ends[0];  // the words that ended are in final order
  for (unsigned c = 1; c < kCodeValues; ++c) {
    const size_t hi = ends[c];
    if (hi - lo > 1) buckets_.push_back({lo, hi, bucket.depth + 1});
    lo = hi;
  }
}

void BucketShare::lay_out(const KeySorter& sorter, size_t n, const CodeCounts& root_counts,
                          size_t split_above) {
  {
    MutexLock lock(mutex_);
    split(sorter, {0, n, 0}, root_counts);
    for (size_t i = 0; i < buckets_.size();) {
      const Bucket bucket = buckets_[i];
      if (bucket.size() <= split_above || bucket.depth == kPrefixCodes ||
          buckets_.size() - 1 + (kCodeValues - 1) > kSharedBuckets) {
        ++i;
        continue;
      }
      buckets_[i] = buckets_.back();
      buckets_.pop_back();
      CodeCounts counts;
      sorter.count(bucket, counts);
      split(sorter, bucket, counts);
    }
    // The largest first, so that the last ones taken are small and the
    // threads end about together.
    std::sort(buckets_.begin(), buckets_.end(),
              [](const Bucket& a, const Bucket& b) { return a.size() > b.size(); });
    open_ = true;
  }
  opened_.notify_all();
}

void BucketShare::work(const KeySorter& sorter) {
  {
    MutexLock lock(mutex_);
    while (!open_) mutex_.wait(opened_);
  }
  const auto unseen = [](size_t) {};
  for (;;) {
    const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= buckets_.size()) return;
    sorter.sort(buckets_[i], unseen);
  }
}

}  // namespace

size_t sort_thread_count(size_t thread_budget) { return std::min(thread_budget, kMaxSortThreads); }

struct BatchSorter::Stores {
  std::vector<SortKey> keys;
  std::vector<Bucket> buckets;
};

BatchSorter::BatchSorter() : stores_(std::make_unique<Stores>()) {}

BatchSorter::~BatchSorter() = default;

void BatchSorter::sort(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                       size_t threads, ProgressDisplay& display) {
  const size_t n = batch.size;
  Progress progress(batch_start_line, line_counter, display);
  if (n == 0) {
    progress.complete();
    return;
  }
  std::vector<SortKey>& key_store = stores_->keys;
  if (key_store.size() < n) key_store.resize(n);
  SortKey* const keys = key_store.data();
  const KeySorter sorter(keys, batch.pool);
  // The keys, and the counts of their first codes for the first pass.
  CodeCounts root_counts;
  const auto make_keys = [&] {
    root_counts.fill(0);
    for (size_t k = 0; k < n; ++k) {
      keys[k] = make_key(batch.pool, batch.at(k));
      ++root_counts[code_at(keys[k], 0)];
    }
  };
  if (threads <= 1 || n < kShareMin) {
    make_keys();
    const auto finished = [&progress](size_t k) { progress.finish(k); };
    sorter.sort_counted({0, n, 0}, root_counts, finished);
  } else {
    std::vector<Bucket>& bucket_store = stores_->buckets;
    bucket_store.reserve(kSharedBuckets);
    BucketShare share(bucket_store);
    // Sleeping threads take a while to wake: they are woken before the
    // keys are made.
    crew_.run(
        threads - 1, [&] { share.work(sorter); },
        [&] {
          make_keys();
          share.lay_out(sorter, n, root_counts, std::max(kSplitMin, n / (2 * threads)));
        });
    // Every bucket is in final order: the entries, in ascending position.
    progress.finish(n);
  }
  for (size_t k = 0; k < n; ++k) batch.at(k) = static_cast<WordRef>(keys[k] & kRefMask);
  progress.complete();
}

}  // namespace termsift
