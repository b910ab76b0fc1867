// The direct merge of inputs that are sorted already (/NS).
#ifndef TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
#define TERMSIFT_SORTMERGE_DIRECT_MERGE_H_

#include "rejectlog/reject_log.h"
#include "sortmerge/merge_job.h"

namespace termsift {

// REQUIRES: the output file and leftover run files have been removed.
void direct_merge(const MergeJob& job, RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
