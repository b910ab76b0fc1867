// In-memory sort of one batch, whose word array is spread over pointer
// blocks: a quicksort with an explicit range stack of 20, a pivot chosen by
// how many blocks a range spans, Hoare partitioning, and insertion sort for
// short ranges inside one block.
//
// The sort works on a copy of the word array in which each reference carries
// the first codes of its word, so most comparisons never reach the texts.
// Disjoint parts of the partition tree are sorted on worker threads; the tree
// itself, and so the sorted batch and the progress lines, are the same for
// every thread count. A range nested deeper than the tree of any ordinary
// input is sorted by a sort without a quadratic case instead, which changes
// only the progress lines of such an input.
#ifndef TERMSIFT_SORT_BLOCK_QUICKSORT_H_
#define TERMSIFT_SORT_BLOCK_QUICKSORT_H_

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
// the first partitions and the making of the keys run on one thread, and
// waking a thread takes a good part of a batch's sort (measured: two
// threads sort a batch in 0.6 of the time of one, four in 0.4, six no
// faster than four).
inline constexpr size_t kMaxSortThreads = 4;

// The threads sort_batch uses within a run's thread budget (MergeJob):
// at most kMaxSortThreads.
size_t sort_thread_count(size_t thread_budget);

// sort_batch on `threads` threads, the calling thread among them; with one it
// starts none and shows progress as ranges finish, with more it shows the
// same lines once the batch is sorted.
// REQUIRES: threads >= 1.
void sort_batch_on_threads(const Batch& batch, int64_t batch_start_line, int64_t line_counter,
                           size_t threads, ProgressDisplay& progress);

}  // namespace termsift

#endif  // TERMSIFT_SORT_BLOCK_QUICKSORT_H_
