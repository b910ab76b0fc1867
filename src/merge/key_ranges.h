// A final merge split by key across threads, whatever its sources: split
// words chosen from the largest source and found in every source by binary
// search of its lines; each range of keys merged from every source, in the
// output's form, by one of the threads, which take the ranges in order:
// the first straight into the output, each other into a run file that is
// copied to its place in the output once the ranges before it have merged.
// There are more ranges than threads, so that the copies of the early
// ranges, one at a time, go on while the later ones merge.
// Ranges meet between groups of equal words, so duplicates, deletions and
// their records come out as one thread gives them: the records, warnings
// and progress of each range are kept and made once every range has
// merged, in order.
//
// A range that gives up (its merge throws: words out of order, a read
// error, more records than it may keep) stops every range; the output is cut
// back, nothing is shown or logged, and the caller merges as it would have.
//
// Thread safety: a range is merged by one thread, which touches only what
// its merge reads, its file and its records; a thread's slot (its share of
// buffers) is its own. The boundaries of each split word are found once,
// by the first thread that needs them. Which ranges have merged, and the
// copying into the output's file by position, where no range writes, are
// guarded by a mutex; the split words and the job stay as they are while
// the ranges run. The calling thread merges the first range and alone
// writes the output through its writer and touches the reject log and the
// progress display.
#ifndef TERMSIFT_MERGE_KEY_RANGES_H_
#define TERMSIFT_MERGE_KEY_RANGES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/call_log.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "coding/word_file.h"
#include "input/word_reader.h"
#include "job/merge_job.h"
#include "merge/merge_core.h"
#include "merge/merge_output.h"
#include "merge/sink_calls.h"

namespace termsift {

// Past this many threads the appending of the ranges' files costs more
// than the threads give.
inline constexpr size_t kMaxKeyRangeThreads = 8;

// How many threads and ranges a merge split by key uses.
struct RangePlan {
  size_t threads = 1;
  size_t ranges = 1;
};
// The plan for `threads` merging threads, the calling one among them, out
// of a budget of `cpus`: twice as many ranges as threads, taken in order,
// so that the earlier ranges' copies run beside the later ranges' merges;
// but as many as threads for two threads with no CPU to spare.
RangePlan range_plan(size_t threads, size_t cpus);

using KeyWord = std::vector<uint8_t>;

// What a range's merge throws to give up: the merge then runs on the usual
// plan.
struct RangeGivenUp {};

// The first word of a sorted source on a line that starts at or after a
// byte offset, with the offset of its line.
struct KeyProbe {
  KeyWord word;
  uint64_t line_start;
};
using FirstWordFrom = std::function<std::optional<KeyProbe>(uint64_t at)>;

// One sorted source as the split looks at it: its lines from `begin` up
// to `size`, and its probe.
struct SortedSpan {
  uint64_t begin;
  uint64_t size;
  FirstWordFrom first_word_from;
};

// The split words of `wanted` ranges: the words at equal steps through the
// largest of `spans`, in order, without repeats; empty when there are none.
std::vector<KeyWord> split_words(const std::vector<SortedSpan>& spans, size_t wanted);

// Where the words of `span` from `key` on begin, as a sorted source has
// them: the start of the line of its first word not before `key`, or its
// size.
uint64_t key_boundary(const SortedSpan& span, const KeyWord& key);

// True when the word `a` of `la` codes comes before `b`.
bool precedes(const uint8_t* a, size_t la, const KeyWord& b);

// The records of a range, kept until its turn: those of the merge's sink,
// the warnings of its sources, and before each warning the words written.
struct WrittenCall : CallKind<int64_t> {};
using KeptKinds = CallKinds<RejectWordCall, RejectLineCall, WarnCall, WrittenCall>;

// One range of keys: from `low` (none for the first) up to `high` (none
// for the last), split words `index - 1` and `index`.
struct KeyRange {
  size_t index = 0;
  const KeyWord* low = nullptr;
  const KeyWord* high = nullptr;
  // The slot of the thread that merges it, below the plan's threads: which
  // share of the buffers it reads through.
  size_t slot = 0;
  // Where the range's words go: the output itself for the first range,
  // else its own run file.
  WordFile* words = nullptr;
  int file_number = 0;
  std::optional<WordFile> file;
  CallLog<KeptKinds> kept;
  int64_t written = 0;
  int64_t dropped = 0;
  // The bytes of the range's words, once merged.
  uint64_t bytes = 0;

  bool first() const { return low == nullptr; }

  // Keeps a record, giving up once the range holds too many.
  template <class Kind, class... Values>
  void keep(const Values&... values);
};

// Merges the words of `range` from every source into `sink` and returns
// the duplicates dropped, as merge_sources does; throws to give up.
using RangeMerge = std::function<int64_t(KeyRange& range, MergeSink& sink)>;
// The line number that a record of range `range` shows, for line `line_no`
// of the source named `name` as the range counted it.
using RecordLine = std::function<int64_t(size_t range, Bytes name, int64_t line_no)>;

class KeyRanges {
 public:
  // Ranges of a merge into `out`, whose files take numbers from
  // `first_file_number` of the job's run directory on.
  // REQUIRES: those numbers are reserved.
  KeyRanges(const MergeJob& job, WordFile& out, int first_file_number);

  // Makes the ranges between `keys` and their files, to be merged on
  // `threads` threads; false when there is no key, or the output is no
  // regular file that a merge given up can be cut back from.
  bool plan(std::vector<KeyWord> keys, size_t threads);
  size_t size() const { return ranges_.size(); }
  size_t threads() const { return threads_; }
  // Where the words from split word `key` on begin in each of `spans`, as
  // key_boundary() finds them: found on the first call for the key, by the
  // thread that makes it, and the same for every later one.
  // REQUIRES: `spans` is the same on every call.
  const std::vector<uint64_t>& boundaries(size_t key, const std::vector<SortedSpan>& spans);
  // True once a range gave up: the others stop as soon as they look.
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  const std::atomic<bool>& stop_flag() const { return stop_; }

  // Merges every range with `merge`, the first on the calling thread, and
  // copies each into place; false when one gave up.
  bool merge(const RangeMerge& merge);
  // Takes the ranges' copies into the output, then makes the kept calls in
  // order on `output`, each record's line as `line` tells it; returns the
  // duplicates dropped.
  int64_t finish(MergeOutput& output, const RecordLine& line);
  // Drops what the first range wrote to the output.
  void give_up();
  // Removes the ranges' files, for a merge given up.
  void remove_files();

 private:
  // The ranges merged by the thread of `slot`, the first for slot 0.
  void merge_ranges_on(size_t slot, const RangeMerge& merge);
  void merge_range(KeyRange& range, const RangeMerge& merge);
  // Copies the merged ranges whose place is known into the output, in
  // order, unless another thread is at it: that one goes on to them.
  void place_merged_ranges();
  // Copies the range's file to `at` in the output.
  void copy_into_output(const KeyRange& range, uint64_t at);

  const MergeJob& job_;
  WordFile& out_;
  const int first_file_number_;
  // Where the output ended before the merge; set by plan().
  std::optional<uint64_t> out_end_;
  std::vector<KeyWord> keys_;
  std::vector<std::unique_ptr<KeyRange>> ranges_;
  size_t threads_ = 1;
  // The next range a thread takes; the first is the calling thread's.
  std::atomic<size_t> next_range_{1};
  std::atomic<bool> stop_{false};
  // Per split word, its boundaries in every span, found once.
  std::vector<std::vector<uint64_t>> boundaries_;
  std::unique_ptr<std::once_flag[]> boundaries_found_;

  Mutex placing_;
  // Per range, whether it has merged.
  std::vector<bool> merged_ GUARDED_BY(placing_);
  // The ranges in place, from the first: copied, or the first itself.
  size_t placed_ GUARDED_BY(placing_) = 0;
  // Where the output's placed ranges end.
  uint64_t placed_end_ GUARDED_BY(placing_) = 0;
  // True while a thread places a range: the next one, whose place is known.
  bool placing_one_ GUARDED_BY(placing_) = false;
};

// The records a range may keep until its turn; a merge that logs more
// merges on the usual plan.
inline constexpr size_t kMaxKeptRecords = 64 * 1024;

template <class Kind, class... Values>
void KeyRange::keep(const Values&... values) {
  kept.add<Kind>(values...);
  if (kept.bytes() > kMaxKeptRecords) throw RangeGivenUp{};
}

// Plans `ranges` with the keys `choose_keys` gives, on `threads` threads,
// merges them with `merge` and finishes them on `output`: the duplicates
// dropped; the
// ranges' files are left to the run directory, whose removal frees them
// after the run. Nothing, with the output as it was, nothing shown or
// logged and no file left, when there is no split or a range gave up
// (`choose_keys` may throw to give up).
std::optional<int64_t> merge_key_ranges(KeyRanges& ranges, size_t threads,
                                        const std::function<std::vector<KeyWord>()>& choose_keys,
                                        const RangeMerge& merge, MergeOutput& output,
                                        const RecordLine& line);

}  // namespace termsift

#endif  // TERMSIFT_MERGE_KEY_RANGES_H_
