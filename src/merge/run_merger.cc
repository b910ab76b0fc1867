#include "merge/run_merger.h"

#include <algorithm>
#include <span>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "merge/code_word_file.h"
#include "merge/merge_output.h"
#include "merge/threaded_merge.h"
#include "platform/file_system.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

const std::string kUnknownFile = "????????.???";

// The numbers of the runs of each kind, indexed by the delete flag: [false]
// to keep, [true] delete-flagged.
struct RunsByKind {
  explicit RunsByKind(const RunFlags& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
      of_kind(runs[i]).push_back(static_cast<int>(i));
    }
  }
  std::vector<int>& of_kind(bool delete_flag) { return numbers[delete_flag ? 1 : 0]; }
  const std::vector<int>& of_kind(bool delete_flag) const { return numbers[delete_flag ? 1 : 0]; }
  // The kind (its delete flag) with more runs, whose merge shrinks the
  // count the most.
  bool larger_kind() const { return numbers[1].size() > numbers[0].size(); }
  bool can_shrink() const { return of_kind(larger_kind()).size() >= 2; }

  std::vector<int> numbers[2];
};

// The smallest read buffer of a run; smaller shares of the pool would cost
// more reads than the memory they save.
constexpr size_t kMinRunBuffer = 4 * 1024;

// The runs are read through the pool, whose batches are all sorted and
// written by now: equal shares of its blocks, as large as the number of runs
// allows (each run its own buffer when the pool is too small for them all).
MergeSources open_runs(const std::vector<int>& numbers, const std::string& temp_dir,
                       const BlockPool& pool) {
  const size_t count = std::min(numbers.size(), kMaxMergeSources);
  const size_t per_block = (count + pool.size() - 1) / pool.size();
  const size_t share = kBlockSize / per_block;
  return open_sources(numbers.size(), kMaxMergeSources, [&](size_t k) {
    std::span<uint8_t> buffer;
    if (share >= kMinRunBuffer) {
      buffer = {pool.block(k / per_block) + (k % per_block) * share, share};
    }
    return std::make_unique<CodeWordFileSource>(run_file_name(temp_dir, numbers[k]),
                                                CodeWordFileSource::Header::kDeleteFlag,
                                                kUnknownFile, buffer);
  });
}

// Merges runs of one kind into a new run, without applying deletions, and
// renumbers the runs left. `unopened` is a run that the final pass could
// not open, named when no two runs of one kind can be merged.
void intermediate_pass(RunFlags& runs, int unopened, int64_t expected_total, const MergeJob& job,
                       const BlockPool& pool, RejectLog& reject_log) {
  const RunsByKind by_kind(runs);
  const bool kind = by_kind.larger_kind();
  const std::vector<int>& candidates = by_kind.of_kind(kind);
  if (candidates.size() < 2) {
    fatal_error(Message::msg_cannot_open, run_file_name(job.temp_dir, unopened));
  }
  const int new_number = static_cast<int>(runs.size());
  WordFile run(DictionaryForm::kCod, run_file_name(job.temp_dir, new_number));
  create_run_file(run.writer(), job.temp_dir, new_number, kind);
  MergeSources sources = open_runs(candidates, job.temp_dir, pool);
  if (sources.size() < 2) {
    // Merging fewer than two runs would bring the end no closer.
    run.writer().close();
    remove_file(run.name());
    fatal_error(Message::msg_cannot_open, run_file_name(job.temp_dir, candidates[sources.size()]));
  }
  const size_t merged = sources.size();
  MergeOutput output(run, expected_total, reject_log);
  start_and_merge_on_threads(sources, job.duplicates, Deletions::kKeep, output,
                             merge_thread_count());
  output.finish();
  close_run_file(run.writer(), run.name());
  sources.clear();

  std::vector<bool> absorbed(runs.size() + 1, false);
  for (size_t k = 0; k < merged; ++k) {
    absorbed[static_cast<size_t>(candidates[k])] = true;
    const std::string merged_path = run_file_name(job.temp_dir, candidates[k]);
    if (!remove_file(merged_path)) fatal_error(Message::msg_access_error, merged_path);
  }
  runs.push_back(kind);
  // Every run moves to a lower or equal number, and the numbers below it
  // are free by then, so no rename replaces a live run.
  RunFlags kept;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (absorbed[i]) continue;
    const int number = static_cast<int>(kept.size());
    if (number != static_cast<int>(i)) {
      const std::string from = run_file_name(job.temp_dir, static_cast<int>(i));
      if (!rename_file(from, run_file_name(job.temp_dir, number))) {
        fatal_error(Message::msg_access_error, from);
      }
    }
    kept.push_back(runs[i]);
  }
  runs = std::move(kept);
}

}  // namespace

void merge_runs(RunFlags& runs, int64_t expected_total, const MergeJob& job, const BlockPool& pool,
                WordFile& out, RejectLog& reject_log) {
  int unopened = 0;
  if (runs.size() <= kMaxMergeSources) {
    std::vector<int> numbers;
    for (size_t i = 0; i < runs.size(); ++i) numbers.push_back(static_cast<int>(i));
    MergeSources sources = open_runs(numbers, job.temp_dir, pool);
    // The reject log opens on its first record, perhaps in the middle of
    // the pass, and needs a descriptor then. Without one to spare, merge
    // fewer runs first, unless no smaller merge is possible.
    if (sources.size() == runs.size() &&
        (reject_log.can_record() || !RunsByKind(runs).can_shrink())) {
      MergeOutput output(out, expected_total, reject_log);
      start_and_merge_on_threads(sources, job.duplicates, Deletions::kApply, output,
                                 merge_thread_count());
      output.finish();
      sources.clear();
      for (int number : numbers) remove_file(run_file_name(job.temp_dir, number));
      runs.clear();
      return;
    }
    unopened = static_cast<int>(sources.size());
  }
  intermediate_pass(runs, unopened, expected_total, job, pool, reject_log);
}

}  // namespace termsift
