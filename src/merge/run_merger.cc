#include "merge/run_merger.h"

#include <algorithm>
#include <optional>
#include <span>

#include "coding/format.h"
#include "merge/code_word_file.h"
#include "merge/merge_output.h"
#include "merge/run_ranges.h"
#include "merge/threaded_merge.h"
#include "sort/run_file.h"
#include "ui/fatal_error.h"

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

// A run's read buffer from the blocks of the pool alone, when each gets at
// least this much.
constexpr size_t kPoolRunShare = 4 * 1024;

// The runs of a pass, open, and the second pool they may be read through.
struct OpenRuns {
  std::optional<BlockPool> second_pool;  // first: outlives the sources
  MergeSources sources;
  // The same sources as the runs they read.
  std::vector<const CodeWordFileSource*> runs;
};

// Opens runs `numbers` of `directory`, from the first, as many as can be
// open and at most kMaxRunsPerPass, each read through an equal share of the
// pool's blocks, whose batches are all sorted and written by now. Up to
// kMaxMergeSources runs share the pool alone, each through its own buffer
// when the shares are below kPoolRunShare; more share the blocks of a
// second pool of the same size too, as many as get kMinRunShare each.
OpenRuns open_runs(const std::vector<int>& numbers, const RunDirectory& directory,
                   const BlockPool& pool) {
  OpenRuns runs;
  std::vector<uint8_t*> blocks;
  for (size_t slot = 0; slot < pool.size(); ++slot) blocks.push_back(pool.block(slot));
  size_t count = std::min(numbers.size(), kMaxMergeSources);
  size_t min_share = kPoolRunShare;
  if (numbers.size() > kMaxMergeSources) {
    runs.second_pool.emplace(pool.size(), PoolShortfall::kAccepted);
    for (size_t slot = 0; slot < runs.second_pool->size(); ++slot) {
      blocks.push_back(runs.second_pool->block(slot));
    }
    const size_t shares = blocks.size() * (kBlockSize / kMinRunShare);
    if (shares > kMaxMergeSources) {
      count = std::min({numbers.size(), kMaxRunsPerPass, shares});
      min_share = kMinRunShare;
    } else {
      // Too small a pool: no more runs than without it.
      blocks.resize(pool.size());
      runs.second_pool.reset();
    }
  }
  const size_t per_block = (count + blocks.size() - 1) / blocks.size();
  const size_t share = kBlockSize / per_block;
  runs.sources = open_sources(numbers.size(), count, [&](size_t k) {
    std::span<uint8_t> buffer;
    if (share >= min_share) buffer = {blocks[k / per_block] + (k % per_block) * share, share};
    auto run = std::make_unique<CodeWordFileSource>(
        directory, numbers[k], CodeWordFileSource::Header::kRole, kUnknownFile, buffer);
    runs.runs.push_back(run.get());
    return run;
  });
  // The last one made may not have opened.
  runs.runs.resize(runs.sources.size());
  return runs;
}

// Merges runs of one role into a new run, without applying deletions, and
// renumbers the runs left: as many as leave `final_width` runs, the number
// the final pass could take, or as many as can be opened when that is not
// enough. `unopened` is a run that the final pass could not open, named
// when no two runs of one role can be merged.
void intermediate_pass(RunRoles& runs, size_t final_width, int unopened, int64_t expected_total,
                       const MergeJob& job, const BlockPool& pool, RejectLog& reject_log,
                       RunReport& report) {
  const RunsByRole by_role(runs);
  const InputRole role = by_role.larger_role();
  std::vector<int> candidates = by_role.of_role(role);
  RunDirectory& directory = *job.run_directory;
  if (candidates.size() < 2) {
    fatal_error(Message::kCannotOpen, directory.file_path(unopened));
  }
  // Merging m runs into one leaves runs.size() - m + 1.
  const size_t enough = std::max<size_t>(runs.size() + 1 - std::min(final_width, runs.size()), 2);
  if (candidates.size() > enough) candidates.resize(enough);
  const int new_number = static_cast<int>(runs.size());
  WordFile run(DictionaryForm::kCod, directory.file_path(new_number));
  directory.reserve_numbers_below(new_number + 1);
  create_run_file(run.writer(), directory, new_number, role);
  OpenRuns opened = open_runs(candidates, directory, pool);
  MergeSources& sources = opened.sources;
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
  std::vector<int> numbers;
  for (size_t i = 0; i < runs.size(); ++i) numbers.push_back(static_cast<int>(i));
  size_t final_width = 0;
  {
    OpenRuns opened = open_runs(numbers, *job.run_directory, pool);
    MergeSources& sources = opened.sources;
    // The reject log opens on its first record, perhaps in the middle of
    // the pass, and needs a descriptor then. Without one to spare, merge
    // fewer runs first, unless no smaller merge is possible.
    if (sources.size() == runs.size() &&
        (reject_log.can_record() || !RunsByRole(runs).can_shrink())) {
      MergeOutput output(out, expected_total, reject_log, report.progress);
      const std::optional<int64_t> by_ranges =
          merge_runs_by_key_ranges(opened.runs, job, pool, out, output);
      report.duplicates_dropped +=
          by_ranges ? *by_ranges
                    : start_and_merge_on_threads(sources, job.duplicates, Deletions::kApply, output,
                                                 merge_thread_count(job.thread_budget));
      output.finish();
      report.words_written = output.written();
      // The runs stay to the run directory's removal, which frees them
      // after the run.
      sources.clear();
      runs.clear();
      return;
    }
    // One descriptor less leaves the reject log its own.
    final_width = sources.size() == runs.size() ? sources.size() - 1 : sources.size();
  }
  intermediate_pass(runs, final_width, static_cast<int>(final_width), expected_total, job, pool,
                    reject_log, report);
}

}  // namespace termsift
