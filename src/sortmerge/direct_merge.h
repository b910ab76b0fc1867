// The direct merge of inputs that are sorted already (/NS).
#ifndef TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
#define TERMSIFT_SORTMERGE_DIRECT_MERGE_H_

#include "driver/settings.h"
#include "rejectlog/reject_log.h"

namespace termsift {

// REQUIRES: the output file and leftover run files have been removed;
// settings.out_format is resolved (0 or 1).
void direct_merge(const InputList& inputs, const Settings& settings,
                  RejectLog& reject_log);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_DIRECT_MERGE_H_
