// The first half of the sort path: reads every input into the block pool,
// cuts it into sorted batches and writes them as run files (or, for one input
// that fits in one batch, straight to the output). With a thread to spare, a
// full batch is sorted and written on a thread of its own while the next is
// read into a second pool; what comes out is the same.
//
// Thread safety: build_runs runs on the calling thread, the reading thread,
// which alone touches the inputs, `out`, the reject log and `report`; the
// threads it starts (doc/threads.md) touch the batch they were handed, the
// sorter and what stays as it is while they run, and are joined before it
// returns.
#ifndef TERMSIFT_SORT_RUN_BUILDER_H_
#define TERMSIFT_SORT_RUN_BUILDER_H_

#include <cstdint>
#include <memory>

#include "input/input_file.h"
#include "job/merge_job.h"
#include "job/run_report.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "sort/block_pool.h"
#include "sort/run_file.h"

namespace termsift {

// The runs written, and the lines of the inputs that are not subtracted.
struct BuiltRuns {
  RunRoles runs;  // empty when the result went straight to `out`
  int64_t kept_lines = 0;
};

// Reads every input of the job; top comments kept by /TC and the result of a
// single input that fits in one batch go to `out`. `first_input` is
// job.inputs[0] opened already, or null when it is to be opened here. The
// stages report to `report`, which also counts the words written to `out`
// and the duplicates dropped in the batches.
// REQUIRES: out is open and empty; no run file of an earlier run is left.
BuiltRuns build_runs(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                     const BlockPool& pool, WordFile& out, RejectLog& reject_log,
                     RunReport& report);

}  // namespace termsift

#endif  // TERMSIFT_SORT_RUN_BUILDER_H_
