/*
 * Splits a merge into key ranges, runs them on several threads and joins their results in one
 * output. merge_key_ranges() drives it: plan() has to come first, since it makes the ranges and
 * notes where the output ended. In merge(), threads take range numbers from a shared counter, and
 * a thread that finishes a range then tries to put merged ranges in place. A failure travels as an
 * exception up to merge_ranges_on(), which turns it into the shared stop flag, so that merge()
 * returns false and the output is cut back to the noted end.
 */
#include "merge/key_ranges.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/gated_threads.h"
#include "coding/code_word_order.h"
#include "platform/file_system.h"
#include "sort/run_file.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

constexpr size_t kRangeFileBuffer = 32 * 1024;

// Warnings made at their turn: to standard error.
class Warnings final : public LineRecords {
 public:
  // Does nothing: finish() uses this class for warn() alone and sends the kept records to the
  // output.
  void record(const uint8_t*, int64_t, RejectReason, RecordText) override {}
};

Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string string_of(Bytes bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// Where a range's merge goes: its words to its file, its records kept.
class RangeSink final : public MergeSink {
 public:
  explicit RangeSink(KeyRange& range) : range_(range) {}

  void write_word(const uint8_t* word, size_t length) override {
    range_.words->write_word(word, length);
    ++range_.written;
  }
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override {
    range_.keep<RejectWordCall>(reason, line_no, Bytes{word, length}, bytes_of(file_name));
  }
  void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                   RejectReason reason, RecordText text) override {
    // The line comes as a bare pointer and finish() hands it on as one, so its closing NUL has to
    // be kept with it. keep() may throw here, which ends the range's merge.
    range_.keep<RejectLineCall>(reason, text, line_no, bytes_of(file_name), bytes_with_nul(line));
  }

 private:
  KeyRange& range_;
};

}  // namespace

bool precedes(const uint8_t* a, size_t la, const KeyWord& b) {
  return compare_words(a, la, b.data(), b.size()) < 0;
}

// With a largest span from 0 to 1000 and four ranges wanted, the probes start at 250, 500 and 750.
// Probes inside one long group of equal words give the same key, and a probe past the last line
// gives none, so fewer than `wanted - 1` keys may come back.
std::vector<KeyWord> split_words(const std::vector<SortedSpan>& spans, size_t wanted) {
  std::vector<KeyWord> keys;
  if (spans.empty()) return keys;
  const auto largest = std::max_element(spans.begin(), spans.end(), [](auto& a, auto& b) {
    return a.size - a.begin < b.size - b.begin;
  });
  for (size_t k = 1; k < wanted; ++k) {
    const uint64_t at = largest->begin + (largest->size - largest->begin) * k / wanted;
    if (std::optional<KeyProbe> probe = largest->first_word_from(at)) {
      keys.push_back(std::move(probe->word));
    }
  }
  const auto before = [](const KeyWord& a, const KeyWord& b) {
    return compare_words(a.data(), a.size(), b.data(), b.size()) < 0;
  };
  std::sort(keys.begin(), keys.end(), before);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Searches byte offsets, not lines. Say lines start at 0, 10 and 20 with the words a, c and e, the
// size is 30 and the key is d: offsets up to 10 probe to a or c, those from 11 on to e, so the
// search ends at 11 and the last probe turns that into 20.
uint64_t key_boundary(const SortedSpan& span, const KeyWord& key) {
  const auto reached = [&](uint64_t at) {
    // No line left counts as reached; otherwise the answer would flip back near the end and the
    // search would go wrong.
    const std::optional<KeyProbe> probe = span.first_word_from(at);
    return !probe || !precedes(probe->word.data(), probe->word.size(), key);
  };
  uint64_t low = span.begin;
  uint64_t high = span.size;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (reached(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const std::optional<KeyProbe> probe = span.first_word_from(low);
  return probe ? probe->line_start : span.size;
}

// For example, (2, 2) gives 2 ranges, (2, 3) gives 4 and (3, 3) gives 6.
RangePlan range_plan(size_t threads, size_t cpus) {
  // Two threads and nothing to spare: the copies of twice as many ranges
  // would cost more than their overlap with the merging gives.
  return {threads, cpus > threads || threads >= 3 ? 2 * threads : threads};
}

KeyRanges::KeyRanges(const MergeJob& job, WordFile& out, int first_file_number)
    : job_(job), out_(out), first_file_number_(first_file_number) {}

bool KeyRanges::plan(std::vector<KeyWord> keys, size_t threads) {
  uint64_t out_end = 0;
  // Returns before `out_end_` is set, so a later give_up() leaves the output alone.
  if (keys.empty() || !out_.writer().file_end(out_end)) return false;
  // The ranges' `low` and `high` point into this vector, so it must not change from here on.
  keys_ = std::move(keys);
  out_end_ = out_end;
  // More threads than ranges would find no work: 8 threads with 3 keys become 4.
  threads_ = std::clamp<size_t>(threads, 1, keys_.size() + 1);
  boundaries_.assign(keys_.size(), {});
  boundaries_found_ = std::make_unique<std::once_flag[]>(keys_.size());
  {
    MutexLock lock(placing_);
    merged_.assign(keys_.size() + 1, false);
    placed_end_ = out_end;
  }
  for (size_t r = 0; r <= keys_.size(); ++r) {
    auto range = std::make_unique<KeyRange>();
    range->index = r;
    range->low = r == 0 ? nullptr : &keys_[r - 1];
    range->high = r == keys_.size() ? nullptr : &keys_[r];
    if (r == 0) {
      range->words = &out_;
      ranges_.push_back(std::move(range));
      continue;
    }
    range->file_number = first_file_number_ + static_cast<int>(r - 1);
    range->file.emplace(out_.form(), job_.run_directory->file_path(range->file_number),
                        kRangeFileBuffer);
    range->words = &*range->file;
    // Listed before its file is made, so that remove_files() also covers this range if a later
    // step throws.
    ranges_.push_back(std::move(range));
    // Short of descriptors the usual plan may still merge, without these.
    const int fd = job_.run_directory->create_file(ranges_.back()->file_number);
    if (fd < 0) throw RangeGivenUp{};
    ranges_.back()->file->writer().adopt(fd);
  }
  return true;
}

const std::vector<uint64_t>& KeyRanges::boundaries(size_t key,
                                                   const std::vector<SortedSpan>& spans) {
  // If a probe throws, the flag stays unset and the exception reaches the caller; the entry is
  // filled only once all spans are done.
  std::call_once(boundaries_found_[key], [&] {
    std::vector<uint64_t> found;
    for (const SortedSpan& span : spans) found.push_back(key_boundary(span, keys_[key]));
    boundaries_[key] = std::move(found);
  });
  return boundaries_[key];
}

void KeyRanges::copy_into_output(const KeyRange& range, uint64_t at) {
  const int from = job_.run_directory->open_file(range.file_number);
  if (from < 0 || !out_.writer().copy_in_at(from, at)) throw RangeGivenUp{};
}

// Say range 2 merges first: it waits, as range 0 has not merged. Whoever later places 0 and 1 goes
// on to 2. A thread that finds another one placing can leave, because its own range is already
// marked and the other looks again after its copy.
void KeyRanges::place_merged_ranges() {
  for (;;) {
    const KeyRange* range = nullptr;
    uint64_t at = 0;
    {
      MutexLock lock(placing_);
      if (placing_one_ || stopped() || placed_ == ranges_.size() || !merged_[placed_]) return;
      // Claimed until it is in place, the first range too, so that no
      // other thread places the same range again meanwhile. The copies
      // take the output's file one at a time, which the system makes them
      // do anyway.
      placing_one_ = true;
      range = ranges_[placed_].get();
      at = placed_end_;
    }
    // The first range is in place as it merges.
    if (!range->first()) copy_into_output(*range, at);
    MutexLock lock(placing_);
    placing_one_ = false;
    ++placed_;
    placed_end_ = at + range->bytes;
  }
}

void KeyRanges::merge_range(KeyRange& range, const RangeMerge& merge) {
  RangeSink sink(range);
  range.dropped = merge(range, sink);
  if (range.first()) {
    uint64_t end = 0;
    if (!out_.writer().file_end(end)) throw RangeGivenUp{};
    range.bytes = end - *out_end_;
  } else {
    // Closed and measured before the range is marked merged, since from then on another thread may
    // copy the file and use `bytes`.
    close_run_file(range.file->writer(), range.file->name());
    range.bytes = range.file->writer().bytes_written();
  }
  {
    MutexLock lock(placing_);
    merged_[range.index] = true;
  }
  place_merged_ranges();
}

void KeyRanges::merge_ranges_on(size_t slot, const RangeMerge& merge) {
  try {
    // Slot 0 starts with range 0 without touching the counter, which begins at 1, so no range is
    // taken twice.
    for (size_t r = slot == 0 ? 0 : next_range_.fetch_add(1, std::memory_order_relaxed);
         r < ranges_.size() && !stopped(); r = next_range_.fetch_add(1, std::memory_order_relaxed)) {
      ranges_[r]->slot = slot;
      merge_range(*ranges_[r], merge);
    }
  } catch (...) {
    // A read error, a full disk, words out of order: the usual plan meets
    // them where one thread does.
    stop_.store(true, std::memory_order_relaxed);
  }
}

bool KeyRanges::merge(const RangeMerge& merge) {
  std::vector<std::function<void()>> others;
  for (size_t slot = 1; slot < threads_; ++slot) {
    others.push_back([this, &merge, slot] { merge_ranges_on(slot, merge); });
  }
  GatedThreads threads(std::move(others), [this] { stop_.store(true, std::memory_order_relaxed); });
  // With one thread `others` is empty, so nothing running is no failure then.
  if (!threads.running() && threads_ > 1) return false;
  merge_ranges_on(0, merge);
  threads.join();
  MutexLock lock(placing_);
  return !stopped() && placed_ == ranges_.size();
}

int64_t KeyRanges::finish(MergeOutput& output, const RecordLine& line) {
  uint64_t end = *out_end_;
  for (const auto& range : ranges_) end += range->bytes;
  // The writer itself wrote only the first range. If the output ended at 100 and the ranges hold
  // 250, 50 and 50 bytes, the copied part runs from 350 to 450.
  out_.writer().take_copied(*out_end_ + ranges_.front()->bytes, end);
  if (out_.writer().failed()) write_failed(out_.name(), failure_cause(out_.writer().error()));
  int64_t dropped = 0;
  Warnings warnings;
  for (const auto& range : ranges_) {
    const size_t r = range->index;
    int64_t shown = 0;
    range->kept.replay(CallTargets{
        [&](RejectWordCall, RejectReason reason, int64_t line_no, Bytes word, Bytes name) {
          output.reject_word(word.data, word.size, reason, string_of(name), line(r, name, line_no));
        },
        [&](RejectLineCall, RejectReason reason, RecordText text, int64_t line_no, Bytes name,
            Bytes text_line) {
          output.reject_line(string_of(name), text_line.data, line(r, name, line_no), reason, text);
        },
        [&](WarnCall, Bytes text) { warnings.warn(string_of(text)); },
        [&](WrittenCall, int64_t written) {
          // `written` is the range's running total, so only the growth is counted: totals of 40
          // and 70 in a range of 100 words count 40, 30 and, after the replay, 30.
          output.count_written(written - shown);
          shown = written;
        }});
    output.count_written(range->written - shown);
    dropped += range->dropped;
  }
  return dropped;
}

void KeyRanges::give_up() {
  if (out_end_) out_.writer().cut_back_to(*out_end_);
}

void KeyRanges::remove_files() {
  for (auto& range : ranges_) {
    if (!range->file) continue;
    // Leaves `words` dangling, so the ranges cannot be merged again after this.
    range->file.reset();
    job_.run_directory->remove_file(range->file_number);
  }
}

std::optional<int64_t> merge_key_ranges(KeyRanges& ranges, size_t threads,
                                        const std::function<std::vector<KeyWord>()>& choose_keys,
                                        const RangeMerge& merge, MergeOutput& output,
                                        const RecordLine& line) {
  bool merged = false;
  try {
    // finish() stays outside this try: once it has begun to make records, falling back to the
    // usual plan would make them twice.
    merged = ranges.plan(choose_keys(), threads) && ranges.merge(merge);
  } catch (...) {
    // The probes met a read error, or a range's file cannot be made: the
    // usual plan meets the first where one thread does, and needs no file.
  }
  if (!merged) {
    ranges.give_up();
    ranges.remove_files();
    return std::nullopt;
  }
  // Their files stay to the run directory's removal, which frees them
  // after the run.
  return ranges.finish(output, line);
}

}  // namespace termsift
