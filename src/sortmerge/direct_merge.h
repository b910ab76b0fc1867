// The direct merge of inputs that are sorted already (/NS).
#ifndef TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
#define TERMSIFT_SORTMERGE_DIRECT_MERGE_H_

#include <memory>

#include "rejectlog/reject_log.h"
#include "sortmerge/input_file.h"
#include "sortmerge/merge_job.h"

namespace termsift {

// `first_input` is job.inputs[0] opened already, or null when it is to be
// opened here.
// REQUIRES: the output file and leftover run files have been removed.
void direct_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                  RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
