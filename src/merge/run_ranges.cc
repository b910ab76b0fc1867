#include "merge/run_ranges.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "coding/dictionary_line.h"
#include "merge/key_ranges.h"
#include "merge/merge_core.h"
#include "platform/file_descriptor.h"

namespace termsift {

namespace {

// Below this much in the runs the threads cost more than they give.
constexpr uint64_t kMinBytes = 256 * 1024;
// The smallest share of the pool a run's span is read through: smaller
// ones cost more reads than the threads give.
constexpr size_t kMinSpanShare = 1024;
// A probe of the binary search reads a line or two.
constexpr size_t kProbeBuffer = 256;
// The header line is read with room for four characters.
constexpr size_t kHeaderPiece = 4;

// One run as the ranges read it: where its words begin (after the header)
// and its size.
struct Run {
  const CodeWordFileSource* source;
  InputRole role;
  uint64_t begin;
  uint64_t size;
};

// The first word of `run` on a line that starts at or after `at`.
std::optional<KeyProbe> first_word_from(const Run& run, uint64_t at) {
  TextReader reader(kProbeBuffer);
  // From the byte before `at`, whose line is skipped: the next line starts
  // at or after `at`.
  const bool inside = at > run.begin;
  reader.open_range_of(run.source->reader(), inside ? at - 1 : run.begin, run.size);
  if (inside) reader.skip_rest_of_line();
  const uint64_t line_start = reader.offset();
  uint8_t word[kMaxLinePiece + 2];
  size_t n = reader.read_line(word, kMaxLinePiece + 1);
  if (reader.failed()) throw RangeGivenUp{};
  if (n == 0) return std::nullopt;
  if (word[n - 1] == '\n') --n;
  return KeyProbe{KeyWord(word, word + n), line_start};
}

// The run's role and where its words begin, from its header line, as the
// run merger reads it.
Run run_of(const CodeWordFileSource& source, uint64_t size) {
  TextReader reader(kProbeBuffer);
  reader.open_range_of(source.reader(), 0, size);
  uint8_t header[kHeaderPiece + 1];
  const size_t n = reader.read_line(header, kHeaderPiece);
  if (reader.failed()) throw RangeGivenUp{};
  if (n == 0) return {&source, InputRole::kAdd, size, size};
  // A header longer than its piece: the rest of its line is the first word,
  // as the run merger reads it; never so in a run this program wrote.
  if (header[n - 1] != '\n') throw RangeGivenUp{};
  return {&source, header[0] == '1' ? InputRole::kSubtract : InputRole::kAdd, reader.offset(),
          size};
}

class RunRanges {
 public:
  RunRanges(std::vector<Run> runs, const MergeJob& job, const BlockPool& pool, RangePlan plan)
      : runs_(std::move(runs)), job_(job), pool_(pool), plan_(plan) {
    for (const Run& run : runs_) {
      spans_.push_back(
          {run.begin, run.size, [&run](uint64_t at) { return first_word_from(run, at); }});
    }
  }
  RunRanges(const RunRanges&) = delete;
  RunRanges& operator=(const RunRanges&) = delete;

  std::optional<int64_t> merge(WordFile& out, MergeOutput& output) {
    // The ranges' files take the numbers after the runs'.
    const int first_number = static_cast<int>(runs_.size());
    job_.run_directory->reserve_numbers_below(first_number + static_cast<int>(plan_.ranges) - 1);
    KeyRanges ranges(job_, out, first_number);
    ranges_ = &ranges;
    // Every record names a run, at line 0: no line to count.
    return merge_key_ranges(
        ranges, plan_.threads, [&] { return split_words(spans_, plan_.ranges); },
        [this](KeyRange& range, MergeSink& sink) { return merge_range(range, sink); }, output,
        [](size_t, Bytes, int64_t line_no) { return line_no; });
  }

 private:
  // The share of the pool that span `k` of all the threads' spans is read
  // through.
  std::span<uint8_t> share(size_t k) const {
    const size_t count = ranges_->threads() * runs_.size();
    const size_t per_block = (count + pool_.size() - 1) / pool_.size();
    const size_t size = kBlockSize / per_block;
    return {pool_.block(k / per_block) + (k % per_block) * size, size};
  }

  int64_t merge_range(KeyRange& range, MergeSink& sink) {
    std::vector<std::unique_ptr<CodeWordFileSource>> sources;
    std::vector<MergeSource*> pointers;
    for (size_t k = 0; k < runs_.size(); ++k) {
      const Run& run = runs_[k];
      const uint64_t begin =
          range.first() ? run.begin : ranges_->boundaries(range.index - 1, spans_)[k];
      const uint64_t end =
          range.high == nullptr ? run.size : ranges_->boundaries(range.index, spans_)[k];
      if (begin > end) throw RangeGivenUp{};
      sources.push_back(std::make_unique<CodeWordFileSource>(*run.source, begin, end, run.role,
                                                             share(range.slot * runs_.size() + k),
                                                             ranges_->stop_flag()));
      pointers.push_back(sources.back().get());
    }
    // Equal words of different runs are interchangeable, as in every merge
    // of runs: the order of the sources among ties cannot show.
    for (MergeSource* source : pointers) source->start();
    return merge_sources(pointers, job_.duplicates, Deletions::kApply, sink);
  }

  std::vector<Run> runs_;
  std::vector<SortedSpan> spans_;
  const MergeJob& job_;
  const BlockPool& pool_;
  const RangePlan plan_;
  KeyRanges* ranges_ = nullptr;
};

}  // namespace

std::optional<int64_t> merge_runs_by_key_ranges(const std::vector<const CodeWordFileSource*>& runs,
                                                const MergeJob& job, const BlockPool& pool,
                                                WordFile& out, MergeOutput& output) {
  if (job.thread_budget < 2 || job.run_directory == nullptr || runs.empty() || pool.size() == 0 ||
      positional_reads() != PositionalReads::kAtOnce) {
    return std::nullopt;
  }
  // As many threads as the CPUs allow and the pool gives every span they
  // read at once a share that is large enough.
  const size_t shares = pool.size() * (kBlockSize / kMinSpanShare);
  const size_t threads = std::min({job.thread_budget, kMaxKeyRangeThreads, shares / runs.size()});
  if (threads < 2) return std::nullopt;
  std::vector<Run> spans;
  uint64_t total = 0;
  try {
    for (const CodeWordFileSource* run : runs) {
      uint64_t size = 0;
      if (!run->reader().reads_regular_file() || !run->reader().file_size(size)) {
        return std::nullopt;
      }
      spans.push_back(run_of(*run, size));
      total += spans.back().size - spans.back().begin;
    }
  } catch (const RangeGivenUp&) {
    return std::nullopt;
  }
  if (total < kMinBytes) return std::nullopt;
  RunRanges ranges(std::move(spans), job, pool, range_plan(threads, job.thread_budget));
  return ranges.merge(out, output);
}

}  // namespace termsift
