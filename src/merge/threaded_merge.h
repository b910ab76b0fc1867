// The merge of many run files on several threads: most sources are split
// into lanes, each merged in order on a thread of its own, the calling
// thread merges what the lanes hand over with the other sources and groups
// equal words, and one more
// thread makes the calls to the sink (writing the output). Every stage keeps
// the order of the one before it, so the sink sees what a merge on one
// thread would show it.
//
// Thread safety: a lane's thread alone touches its runs (each read through
// its own share of the pool's blocks) and fills its channel; the calling
// thread reads the channels and the other runs, and makes the sink's calls
// unless the sink thread makes them (merge/sink_thread.h).
#ifndef TERMSIFT_MERGE_THREADED_MERGE_H_
#define TERMSIFT_MERGE_THREADED_MERGE_H_

#include <cstddef>

#include "job/merge_job.h"
#include "merge/merge_core.h"

namespace termsift {

// More threads than this gain nothing (measured on the 5M-word benchmark:
// four threads, two of them reading and merging the runs, merge in half the
// time of one; five and six are no faster): the thread that merges the
// lanes is the slowest stage.
inline constexpr size_t kMaxMergeThreads = 4;

// The threads a merge of run files uses within a run's thread budget
// (MergeJob): at most kMaxMergeThreads.
size_t merge_thread_count(size_t thread_budget);

// How many of `runs` sources the calling thread of a merge on `threads`
// threads merges itself, beside the lanes' streams: the last ones.
// REQUIRES: threads >= 2, runs >= 2.
size_t directly_merged_runs(size_t threads, size_t runs);

// Starts every source, then merges them into `sink` as start_and_merge does,
// on `threads` threads, the calling thread among them. On one thread, or
// with one source, it is start_and_merge itself. A read error of a source
// surfaces at the same point of the merge as there. Returns the duplicates
// dropped, as merge_sources does.
// REQUIRES: threads >= 1. Equal words of different sources are
// interchangeable: every source has the same name() and stays at line 0, as
// run files do, so that the order among equal words cannot show in `sink`.
int64_t start_and_merge_on_threads(const MergeSources& sources, Duplicates duplicates,
                                   Deletions deletions, MergeSink& sink, size_t threads);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_THREADED_MERGE_H_
