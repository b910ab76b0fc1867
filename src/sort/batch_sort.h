// In-memory sort of one batch, whose word array is spread over pointer
// blocks: a most-significant-code-first radix sort, in place, on a copy of
// the word array in which each reference carries the first five codes of
// its word.
//
// Each pass moves the entries of a bucket into the sub-buckets of their
// next code, cycle by cycle within the bucket, so no second array of the
// batch's size is needed beside the keys. Small buckets are finished by
// insertion sort; words that agree in all five codes are ordered by their
// remaining codes. Disjoint buckets are sorted on worker threads; the
// sorted batch is the same for every thread count, and so are the progress
// lines, which count entries as their buckets are finished.
#ifndef TERMSIFT_SORT_BATCH_SORT_H_
#define TERMSIFT_SORT_BATCH_SORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/worker_crew.h"
#include "sort/block_pool.h"
#include "ui/progress_display.h"

namespace termsift {

// More threads than this gain nothing on one batch of about 44,000 words:
// the keys and the first pass over them are made on one thread, and waking
// a thread takes a good part of a batch's sort.
inline constexpr size_t kMaxSortThreads = 4;

// The threads a batch sort uses within a thread budget (MergeJob's, or
// what is left of it beside the reading thread): at most kMaxSortThreads.
size_t sort_thread_count(size_t thread_budget);

// Sorts batches one after another, keeping from batch to batch what each
// needs (the key array, the bucket list, the crew threads that share the
// buckets): a fresh key array would be mapped, faulted in and unmapped
// again for every batch, and fresh threads started.
//
// Thread safety: used by one thread at a time, which may change from batch
// to batch (the run pipeline hands it to its batch thread with each batch,
// and takes it back once that thread is waited for). The crew's threads
// touch the keys and the buckets only within sort(), and the batch's pool
// only to read it.
class BatchSorter {
 public:
  BatchSorter();
  ~BatchSorter();
  BatchSorter(const BatchSorter&) = delete;
  BatchSorter& operator=(const BatchSorter&) = delete;

  // Sorts batch.at(0 .. size-1) into ascending unsigned byte order of the
  // words, on `threads` threads, the calling thread among them.
  // `batch_start_line` and `line_counter` only feed the progress lines,
  // which go to `progress` from the calling thread: with one thread, as
  // buckets finish; with more, the same lines once the batch is sorted.
  // REQUIRES: threads >= 1.
  void sort(const Batch& batch, int64_t batch_start_line, int64_t line_counter, size_t threads,
            ProgressDisplay& progress);

 private:
  struct Stores;  // the key array and the bucket list
  std::unique_ptr<Stores> stores_;
  WorkerCrew crew_;  // last: its threads end before the stores go
};

}  // namespace termsift

#endif  // TERMSIFT_SORT_BATCH_SORT_H_
