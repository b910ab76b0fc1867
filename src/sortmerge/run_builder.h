// The sort path: reads every input into the block pool, cuts it into sorted
// batches, writes them as run files (or, for one input that fits in one
// batch, straight to the output) and has the runs merged.
#ifndef TERMSIFT_SORTMERGE_RUN_BUILDER_H_
#define TERMSIFT_SORTMERGE_RUN_BUILDER_H_

#include "driver/settings.h"
#include "rejectlog/reject_log.h"
#include "sortmerge/block_pool.h"

namespace termsift {

// REQUIRES: the output file and leftover run files have been removed;
// settings.out_format is resolved (0 or 1).
void build_runs(const InputList& inputs, const Settings& settings,
                const BlockPool& pool, RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_RUN_BUILDER_H_
