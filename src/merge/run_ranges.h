// The final pass of the run merger split by key (merge/key_ranges.h): the
// split words are found in each run by binary search of its lines, read by
// position, and every range merges its span of every run, each read
// through its own share of the pool's blocks.
//
// Thread safety: each range's thread reads its spans of the runs through
// the runs' descriptors, by position, and its own shares of the pool; the
// runs themselves are not read while the ranges run.
#ifndef TERMSIFT_MERGE_RUN_RANGES_H_
#define TERMSIFT_MERGE_RUN_RANGES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "coding/word_file.h"
#include "job/merge_job.h"
#include "merge/code_word_file.h"
#include "merge/merge_output.h"
#include "sort/block_pool.h"

namespace termsift {

// Merges `runs` (every run of the directory, open, none started, numbered
// from 0) into `out` through `output` by key ranges, applying the
// deletions, when the job and the runs allow it: the duplicates dropped.
// Nothing, with nothing read from the runs, nothing shown or logged and
// the output as it was, when they do not.
// REQUIRES: nothing else uses `pool` while it runs.
std::optional<int64_t> merge_runs_by_key_ranges(const std::vector<const CodeWordFileSource*>& runs,
                                                const MergeJob& job, const BlockPool& pool,
                                                WordFile& out, MergeOutput& output);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_RUN_RANGES_H_
