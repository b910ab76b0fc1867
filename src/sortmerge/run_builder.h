// The sort path: reads every input into the block pool, cuts it into sorted
// batches, writes them as run files (or, for one input that fits in one
// batch, straight to the output) and merges the runs into the output.
#ifndef TERMSIFT_SORTMERGE_RUN_BUILDER_H_
#define TERMSIFT_SORTMERGE_RUN_BUILDER_H_

#include <memory>

#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "sortmerge/block_pool.h"
#include "sortmerge/input_file.h"
#include "sortmerge/merge_job.h"

namespace termsift {

// Writes the result to `out` (named job.out_path in messages) and closes it.
// `first_input` is job.inputs[0] opened already, or null when it is to be
// opened here.
// REQUIRES: out is open and empty; no run file of an earlier run is left.
void sort_and_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                    const BlockPool& pool, TextWriter& out, RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_RUN_BUILDER_H_
