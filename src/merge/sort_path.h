// The sort path: the inputs read into sorted runs, the runs merged into the
// output.
#ifndef TERMSIFT_MERGE_SORT_PATH_H_
#define TERMSIFT_MERGE_SORT_PATH_H_

#include <memory>

#include "coding/word_file.h"
#include "input/input_file.h"
#include "job/merge_job.h"
#include "job/run_report.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "sort/block_pool.h"

namespace termsift {

// Writes the result to `out` and closes it.
// `first_input` is job.inputs[0] opened already, or null when it is to be
// opened here. The stages report to `report`.
// REQUIRES: out is open and empty; no run file of an earlier run is left.
void sort_and_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                    const BlockPool& pool, WordFile& out, RejectLog& reject_log,
                    RunReport& report);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_SORT_PATH_H_
