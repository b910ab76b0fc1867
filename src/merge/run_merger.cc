#include "merge/run_merger.h"

#include <algorithm>
#include <span>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "merge/code_word_file.h"
#include "merge/merge_output.h"
#include "merge/threaded_merge.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

const std::string kUnknownFile = "????????.???";

// The numbers of the runs of each role.
struct RunsByRole {
  explicit RunsByRole(const RunRoles& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
      of_role(runs[i]).push_back(static_cast<int>(i));
    }
  }
  std::vector<int>& of_role(InputRole role) { return numbers[static_cast<size_t>(role)]; }
  const std::vector<int>& of_role(InputRole role) const {
    return numbers[static_cast<size_t>(role)];
  }
  // The role with more runs, whose merge shrinks the count the most.
  InputRole larger_role() const {
    return of_role(InputRole::kSubtract).size() > of_role(InputRole::kAdd).size()
               ? InputRole::kSubtract
               : InputRole::kAdd;
  }
  bool can_shrink() const { return of_role(larger_role()).size() >= 2; }

  std::vector<int> numbers[2];  // indexed by the role
};

// The smallest read buffer of a run; smaller shares of the pool would cost
// more reads than the memory they save.
constexpr size_t kMinRunBuffer = 4 * 1024;

// The runs are read through the pool, whose batches are all sorted and
// written by now: equal shares of its blocks, as large as the number of runs
// allows (each run its own buffer when the pool is too small for them all).
MergeSources open_runs(const std::vector<int>& numbers, const RunDirectory& directory,
                       const BlockPool& pool) {
  const size_t count = std::min(numbers.size(), kMaxMergeSources);
  const size_t per_block = (count + pool.size() - 1) / pool.size();
  const size_t share = kBlockSize / per_block;
  return open_sources(numbers.size(), kMaxMergeSources, [&](size_t k) {
    std::span<uint8_t> buffer;
    if (share >= kMinRunBuffer) {
      buffer = {pool.block(k / per_block) + (k % per_block) * share, share};
    }
    return std::make_unique<CodeWordFileSource>(
        directory, numbers[k], CodeWordFileSource::Header::kRole, kUnknownFile, buffer);
  });
}

// Merges runs of one role into a new run, without applying deletions, and
// renumbers the runs left. `unopened` is a run that the final pass could
// not open, named when no two runs of one role can be merged.
void intermediate_pass(RunRoles& runs, int unopened, int64_t expected_total, const MergeJob& job,
                       const BlockPool& pool, RejectLog& reject_log, RunReport& report) {
  const RunsByRole by_role(runs);
  const InputRole role = by_role.larger_role();
  const std::vector<int>& candidates = by_role.of_role(role);
  const RunDirectory& directory = *job.run_directory;
  if (candidates.size() < 2) {
    fatal_error(Message::kCannotOpen, directory.file_path(unopened));
  }
  const int new_number = static_cast<int>(runs.size());
  WordFile run(DictionaryForm::kCod, directory.file_path(new_number));
  create_run_file(run.writer(), directory, new_number, role);
  MergeSources sources = open_runs(candidates, directory, pool);
  if (sources.size() < 2) {
    // Merging fewer than two runs would bring the end no closer.
    run.writer().close();
    directory.remove_file(new_number);
    fatal_error(Message::kCannotOpen, directory.file_path(candidates[sources.size()]));
  }
  const size_t merged = sources.size();
  MergeOutput output(run, expected_total, reject_log, report.progress);
  report.duplicates_dropped += start_and_merge_on_threads(
      sources, job.duplicates, Deletions::kKeep, output, merge_thread_count(job.thread_budget));
  output.finish();
  close_run_file(run.writer(), run.name());
  sources.clear();

  std::vector<bool> absorbed(runs.size() + 1, false);
  for (size_t k = 0; k < merged; ++k) {
    absorbed[static_cast<size_t>(candidates[k])] = true;
    if (!directory.remove_file(candidates[k])) {
      fatal_error(Message::kAccessError, directory.file_path(candidates[k]));
    }
  }
  runs.push_back(role);
  // Every run moves to a lower or equal number, and the numbers below it
  // are free by then, so no rename replaces a live run.
  RunRoles kept;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (absorbed[i]) continue;
    const int number = static_cast<int>(kept.size());
    if (number != static_cast<int>(i)) {
      if (!directory.rename_file(static_cast<int>(i), number)) {
        fatal_error(Message::kAccessError, directory.file_path(static_cast<int>(i)));
      }
    }
    kept.push_back(runs[i]);
  }
  runs = std::move(kept);
}

}  // namespace

void merge_runs(RunRoles& runs, int64_t expected_total, const MergeJob& job, const BlockPool& pool,
                WordFile& out, RejectLog& reject_log, RunReport& report) {
  int unopened = 0;
  if (runs.size() <= kMaxMergeSources) {
    std::vector<int> numbers;
    for (size_t i = 0; i < runs.size(); ++i) numbers.push_back(static_cast<int>(i));
    MergeSources sources = open_runs(numbers, *job.run_directory, pool);
    // The reject log opens on its first record, perhaps in the middle of
    // the pass, and needs a descriptor then. Without one to spare, merge
    // fewer runs first, unless no smaller merge is possible.
    if (sources.size() == runs.size() &&
        (reject_log.can_record() || !RunsByRole(runs).can_shrink())) {
      MergeOutput output(out, expected_total, reject_log, report.progress);
      report.duplicates_dropped +=
          start_and_merge_on_threads(sources, job.duplicates, Deletions::kApply, output,
                                     merge_thread_count(job.thread_budget));
      output.finish();
      report.words_written = output.written();
      sources.clear();
      for (int number : numbers) job.run_directory->remove_file(number);
      runs.clear();
      return;
    }
    unopened = static_cast<int>(sources.size());
  }
  intermediate_pass(runs, unopened, expected_total, job, pool, reject_log, report);
}

}  // namespace termsift
