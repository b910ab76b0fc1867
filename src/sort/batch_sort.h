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

#include "base/progress_display.h"
#include "sort/block_pool.h"

namespace termsift {

// Sorts batch.at(0 .. size-1) into ascending unsigned byte order of the
// words, on the threads sort_thread_count(thread_budget) gives.
// `batch_start_line` and `line_counter` only feed the progress lines, which
// go to `progress` from the calling thread.
void sort_batch(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                size_t thread_budget, ProgressDisplay& progress);

// More threads than this gain nothing on one batch of about 44,000 words:
// the keys and the first pass over them are made on one thread, and waking
// a thread takes a good part of a batch's sort.
inline constexpr size_t kMaxSortThreads = 4;

// The threads sort_batch uses within a run's thread budget (MergeJob):
// at most kMaxSortThreads.
size_t sort_thread_count(size_t thread_budget);

// sort_batch on `threads` threads, the calling thread among them; with one it
// starts none and shows progress as buckets finish, with more it shows the
// same lines once the batch is sorted.
// REQUIRES: threads >= 1.
void sort_batch_on_threads(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                           size_t threads, ProgressDisplay& progress);

}  // namespace termsift

#endif  // TERMSIFT_SORT_BATCH_SORT_H_
