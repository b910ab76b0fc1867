// The direct merge of inputs that are sorted already (/NS).
#ifndef TERMSIFT_MERGE_DIRECT_MERGE_H_
#define TERMSIFT_MERGE_DIRECT_MERGE_H_

#include <memory>

#include "coding/word_file.h"
#include "input/input_file.h"
#include "job/merge_job.h"
#include "job/run_report.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"

namespace termsift {

// Writes the result to `out` and closes it.
// `first_input` is job.inputs[0] opened already, or null when it is to be
// opened here. Every pass reports to `report`.
// REQUIRES: out is open and empty; no intermediate file of an earlier run is
// left.
void direct_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input, WordFile& out,
                  RejectLog& reject_log, RunReport& report);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_DIRECT_MERGE_H_
