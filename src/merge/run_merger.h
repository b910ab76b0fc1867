// Merging the run files of the sort path into the output, in as many passes
// as the number of runs and of files that can be open at once require.
#ifndef TERMSIFT_MERGE_RUN_MERGER_H_
#define TERMSIFT_MERGE_RUN_MERGER_H_

#include <cstdint>
#include <vector>

#include "job/merge_job.h"
#include "job/run_report.h"
#include "rejectlog/reject_log.h"
#include "sort/block_pool.h"
#include "sort/run_file.h"

namespace termsift {

// The most sources one pass of the direct merge takes.
inline constexpr size_t kMaxMergeSources = 128;

// The smallest read buffer of a run when there are more runs than the
// pool's blocks give 4 KiB to each: smaller ones would cost more reads than
// an extra pass saves.
inline constexpr size_t kMinRunShare = 1024;

// The most runs one pass of the run merger takes, when the system lets that
// many files be open: 1280, the runs of some 55 million words of ten codes.
// Past what the pool's blocks give at 4 KiB each, the runs are read through
// shares of the blocks of a second pool as well (the run builder had one,
// freed by then), so the memory stays what building the runs took.
inline constexpr size_t kMaxRunsPerPass = 2 * kPoolSlots * (kBlockSize / kMinRunShare);

// One merge pass. A pass that can open every run (and still has a file to
// spare for the reject log) merges them all into the output `out`, applying
// the deletions, closes it, deletes the runs and leaves `runs` empty.
// Otherwise it merges runs of one role (all added or all subtracted),
// without applying deletions, into a new run, and renumbers the runs from 0:
// as few as leave a number of runs that the final pass could open, or as
// many as it can open when that is not enough; so the output and the
// records come out as one pass over all runs would give them.
// Ends with a fatal error when it cannot open two runs of one role, or when
// a merged run cannot be removed or a run renumbered (the message names it):
// the numbers would no longer match the files. The runs are read through
// the blocks of `pool`. Every pass reports to `report`; the final one also
// counts the words written.
// REQUIRES: runs is not empty; nothing else uses `pool` any more.
void merge_runs(RunRoles& runs, int64_t expected_total, const MergeJob& job, const BlockPool& pool,
                WordFile& out, RejectLog& reject_log, RunReport& report);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_RUN_MERGER_H_
