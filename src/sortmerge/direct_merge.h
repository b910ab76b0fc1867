// The direct merge of inputs that are sorted already (/NS).
#ifndef TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
#define TERMSIFT_SORTMERGE_DIRECT_MERGE_H_

#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "sortmerge/merge_job.h"

namespace termsift {

// Writes the result to `out` (named job.out_path in messages) and closes it.
// REQUIRES: out is open and empty; no intermediate file of an earlier run is
// left.
void direct_merge(const MergeJob& job, TextWriter& out, RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
