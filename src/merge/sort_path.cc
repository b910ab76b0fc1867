#include "merge/sort_path.h"

#include <utility>

#include "merge/run_merger.h"
#include "sort/run_builder.h"

namespace termsift {

void sort_and_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                    const BlockPool& pool, WordFile& out, RejectLog& reject_log,
                    RunReport& report) {
  BuiltRuns built = build_runs(job, std::move(first_input), pool, out, reject_log, report);
  // A pass that is not the last turns at least two runs into one or ends fatally, so the number of
  // runs falls until the final pass clears them.
  while (!built.runs.empty()) {
    merge_runs(built.runs, built.kept_lines, job, pool, out, reject_log, report);
  }
}

}  // namespace termsift
