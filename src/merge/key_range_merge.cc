#include "merge/key_range_merge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "coding/code_word_order.h"
#include "merge/key_ranges.h"
#include "merge/merge_core.h"
#include "platform/file_descriptor.h"

namespace termsift {

namespace {

// Past this many inputs the read-ahead merge keeps up with sort -m
// already, and the binary searches grow.
constexpr size_t kMaxRangeInputs = 8;
// Below this much input the threads cost more than they give.
constexpr uint64_t kMinBytes = 256 * 1024;
// The readers of all ranges share this much buffer memory.
constexpr size_t kReadMemory = 256 * 1024;
constexpr size_t kMinReadBuffer = 2 * 1024;
constexpr size_t kMaxReadBuffer = 16 * 1024;
// A probe of the binary search reads a line or two.
constexpr size_t kKeyProbeBuffer = 1024;

using Word = KeyWord;
using GivenUp = RangeGivenUp;

// One input of the merge: its open reader, where its lines begin (after a
// byte-order mark) and its size.
struct Input {
  const WordReader* reader;
  InputRole role;
  uint64_t begin;
  uint64_t size;
};

// A reader that keeps no record: the probes of the binary search.
class NoRecords final : public LineRecords {
 public:
  void record(const uint8_t*, int64_t, RejectReason, RecordText) override {}
  void warn(const std::string&) override {}
};

// Whether a reader starts at a line's start or skips to the next one.
enum class SpanStart { kAtLine, kNextLine };

// A reader of `input` from `begin` up to `end`, in its form.
std::unique_ptr<WordReader> span_reader(const Input& input, uint64_t begin, uint64_t end,
                                        SpanStart start, size_t buffer, RejectLog& log,
                                        WordReader::Tallying tallying) {
  auto file = std::make_unique<InputFile>(buffer);
  file->open_span_of(input.reader->file(), begin, end);
  if (start == SpanStart::kNextLine) file->reader().skip_rest_of_line();
  auto reader = std::make_unique<WordReader>(input.reader->entry(), input.reader->conversion(), log,
                                             nullptr, buffer, std::move(file));
  reader->set_tallying(tallying);
  reader->open();
  return reader;
}

// The first word of `input` on a line that starts at or after `at`, with
// the offset of its line; nothing when no line from there holds a word.
std::optional<KeyProbe> first_word_from(const Input& input, uint64_t at, RejectLog& log) {
  // From the byte before `at`, whose line is skipped: the next line starts
  // at or after `at`.
  const bool inside = at > input.begin;
  std::unique_ptr<WordReader> words =
      span_reader(input, inside ? at - 1 : input.begin, input.size,
                  inside ? SpanStart::kNextLine : SpanStart::kAtLine, kKeyProbeBuffer, log,
                  WordReader::Tallying::kNone);
  NoRecords none;
  words->send_records_to(none);
  words->set_read_end(WordReader::ReadEnd::kSpanEnd);
  uint8_t word[kMaxLinePiece + 1];
  for (;;) {
    const uint64_t line_start = words->offset();
    switch (words->next_step(word)) {
      case WordReader::Step::kWord: return KeyProbe{Word(word, word + words->length()), line_start};
      case WordReader::Step::kRecorded: break;
      case WordReader::Step::kEnd: return std::nullopt;
    }
  }
}

// The last word of `input` on a line that ends at or before `at`, a line's
// start, with the offset of its line; nothing when no line before holds one.
std::optional<KeyProbe> last_word_before(const Input& input, uint64_t at, RejectLog& log) {
  constexpr uint64_t kFirstLook = 1024;
  for (uint64_t look = kFirstLook;; look *= 2) {
    const uint64_t from = at - std::min(look, at - input.begin);
    const bool inside = from > input.begin;
    std::unique_ptr<WordReader> words = span_reader(
        input, inside ? from - 1 : from, at, inside ? SpanStart::kNextLine : SpanStart::kAtLine,
        kKeyProbeBuffer, log, WordReader::Tallying::kNone);
    NoRecords none;
    words->send_records_to(none);
    words->set_read_end(WordReader::ReadEnd::kSpanEnd);
    uint8_t word[kMaxLinePiece + 1];
    std::optional<KeyProbe> last;
    for (bool reading = true; reading;) {
      const uint64_t line_start = words->offset();
      switch (words->next_step(word)) {
        case WordReader::Step::kWord:
          last = KeyProbe{Word(word, word + words->length()), line_start};
          break;
        case WordReader::Step::kRecorded: break;
        case WordReader::Step::kEnd: reading = false; break;
      }
    }
    if (last || !inside) return last;
  }
}

// Where the run of words equal to `last` that ends with it begins in
// `input`: the line of the first of them.
uint64_t run_start(const Input& input, const KeyProbe& last, RejectLog& log) {
  uint64_t start = last.line_start;
  while (const std::optional<KeyProbe> before = last_word_before(input, start, log)) {
    if (before->word != last.word) break;
    start = before->line_start;
  }
  return start;
}

// Among equal words the merge takes first the source that moved to its word
// last, then those that moved earlier, then those never moved, in their
// order. A range that begins at `at` (per input) orders its sources as the
// merge of every range would there: true when input `a` comes before `b`.
// The inputs' words before `at` tell it: the one whose last word came later
// moved last; when those are equal, the two runs of them were taken in the
// order the same rule gave where the runs began, the first taken first, so
// moved earlier. Runs of equal words deeper than this give up.
constexpr int kMaxRunDepth = 16;
bool moved_later(const std::vector<Input>& inputs, size_t a, size_t b, uint64_t at_a, uint64_t at_b,
                 int depth, RejectLog& log) {
  if (depth > kMaxRunDepth) throw GivenUp{};
  const std::optional<KeyProbe> last_a = last_word_before(inputs[a], at_a, log);
  const std::optional<KeyProbe> last_b = last_word_before(inputs[b], at_b, log);
  if (!last_a || !last_b) return last_a ? true : last_b ? false : a < b;
  const int order = compare_words(last_a->word.data(), last_a->word.size(), last_b->word.data(),
                                  last_b->word.size());
  if (order != 0) return order > 0;
  return !moved_later(inputs, a, b, run_start(inputs[a], *last_a, log),
                      run_start(inputs[b], *last_b, log), depth + 1, log);
}

Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An input's span in one range, as a source of the range's merge. It gives
// up on a word out of order or outside the range, and on a Ctrl-Z that ends
// the input before the span's end (or in a span whose line numbers count
// from its own start).
class SpanSource final : public MergeSource, private LineRecords {
 public:
  SpanSource(const Input& input, uint64_t begin, uint64_t end, KeyRange& range, bool first_range,
             size_t buffer, const std::atomic<bool>& stop, RejectLog& log)
      : words_(span_reader(input, begin, end, SpanStart::kAtLine, buffer, log,
                           WordReader::Tallying::kCounts)),
        range_(range),
        stop_(stop),
        begin_(begin),
        whole_lines_(first_range),
        to_file_end_(end == input.size) {
    role_ = input.role;
    words_->send_records_to(*this);
    // The span that holds the file's last line gives the warnings of its
    // end; an empty one after it has nothing to tell.
    words_->set_read_end(to_file_end_ && begin < end ? WordReader::ReadEnd::kFileEnd
                                                     : WordReader::ReadEnd::kSpanEnd);
  }

  bool open() override { return true; }

  void advance() override {
    if (stop_.load(std::memory_order_relaxed)) throw GivenUp{};
    uint8_t* next = word_at_ == word_ ? other_ : word_;
    if (!words_->next_word(next)) {
      if (words_->ended_at_ctrl_z() && !(whole_lines_ && to_file_end_)) throw GivenUp{};
      if (range_.high != nullptr && taken_ && !precedes(word_at_, length_, *range_.high)) {
        throw GivenUp{};
      }
      exhausted_ = true;
      return;
    }
    const size_t length = words_->length();
    const bool in_order = taken_ ? compare_words(word_at_, length_, next, length) <= 0
                                 : range_.low == nullptr || !precedes(next, length, *range_.low);
    if (!in_order) throw GivenUp{};
    taken_ = true;
    word_at_ = next;
    length_ = length;
    line_no_ = words_->line_counter();
  }

  const std::string& name() const override { return words_->entry().path; }
  int64_t lines() const { return words_->line_counter(); }
  uint64_t begin() const { return begin_; }

 private:
  void record(const uint8_t* line, int64_t line_no, RejectReason reason, RecordText text) override {
    range_.keep<RejectLineCall>(reason, text, line_no, bytes_of(name()), bytes_with_nul(line));
  }
  void warn(const std::string& text) override {
    range_.keep<WrittenCall>(range_.written);
    range_.keep<WarnCall>(bytes_of(text));
  }

  std::unique_ptr<WordReader> words_;
  KeyRange& range_;
  const std::atomic<bool>& stop_;
  const uint64_t begin_;
  // The span's line numbers are the file's: it starts at the first line.
  const bool whole_lines_;
  const bool to_file_end_;
  bool taken_ = false;
  // The word before the current one stays in the other buffer.
  uint8_t other_[kMaxLinePiece + 2] = {};
};

// The /NS merge of its inputs by key ranges: the inputs' spans of each
// range, the order of its sources, and the line numbers of its records.
class InputRanges {
 public:
  InputRanges(std::vector<Input> inputs, const MergeJob& job, RejectLog& log)
      : inputs_(std::move(inputs)), job_(job), log_(log) {
    for (const Input& input : inputs_) {
      spans_.push_back({input.begin, input.size,
                        [this, &input](uint64_t at) { return first_word_from(input, at, log_); }});
    }
  }
  InputRanges(const InputRanges&) = delete;
  InputRanges& operator=(const InputRanges&) = delete;

  std::optional<int64_t> merge(WordFile& out, MergeOutput& output) {
    const RangePlan plan =
        range_plan(std::min(job_.thread_budget, kMaxKeyRangeThreads), job_.thread_budget);
    job_.run_directory->reserve_numbers_below(static_cast<int>(plan.ranges) - 1);
    KeyRanges ranges(job_, out, 0);
    ranges_ = &ranges;
    return merge_key_ranges(
        ranges, plan.threads,
        [&] {
          std::vector<KeyWord> keys = split_words(spans_, plan.ranges);
          lines_.assign(keys.size() + 1, std::vector<int64_t>(inputs_.size(), 0));
          return keys;
        },
        [this](KeyRange& range, MergeSink& sink) { return merge_range(range, sink); }, output,
        [this](size_t range, Bytes name, int64_t line_no) {
          return line_of(range, name, line_no);
        });
  }

 private:
  int64_t merge_range(KeyRange& range, MergeSink& sink) {
    const bool first = range.first();
    const size_t buffer = std::clamp(kReadMemory / (ranges_->threads() * inputs_.size()),
                                     kMinReadBuffer, kMaxReadBuffer);
    std::vector<std::unique_ptr<SpanSource>> sources;
    std::vector<MergeSource*> pointers;
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const Input& input = inputs_[k];
      const uint64_t begin = first ? input.begin : ranges_->boundaries(range.index - 1, spans_)[k];
      const uint64_t end =
          range.high == nullptr ? input.size : ranges_->boundaries(range.index, spans_)[k];
      if (begin > end) throw GivenUp{};
      sources.push_back(std::make_unique<SpanSource>(input, begin, end, range, first, buffer,
                                                     ranges_->stop_flag(), log_));
      pointers.push_back(sources.back().get());
    }
    for (MergeSource* source : pointers) source->start();
    if (!first) {
      // Ties are broken by the order of the sources: that of the whole
      // merge where this range begins.
      std::vector<size_t> order(inputs_.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::vector<uint64_t> begins;
      for (const auto& source : sources) begins.push_back(source->begin());
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return a != b && moved_later(inputs_, a, b, begins[a], begins[b], 0, log_);
      });
      for (size_t k = 0; k < order.size(); ++k) pointers[k] = sources[order[k]].get();
    }
    const int64_t dropped = merge_sources(pointers, job_.duplicates, Deletions::kApply, sink);
    for (size_t k = 0; k < sources.size(); ++k) lines_[range.index][k] = sources[k]->lines();
    return dropped;
  }

  // A record names a line by its number in its input: the lines of the
  // input's spans in the ranges before come first. An input named twice is
  // the same file, split alike.
  int64_t line_of(size_t range, Bytes name, int64_t line_no) const {
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const std::string& path = inputs_[k].reader->entry().path;
      if (path.size() == name.size && std::memcmp(path.data(), name.data, name.size) == 0) {
        for (size_t r = 0; r < range; ++r) line_no += lines_[r][k];
        return line_no;
      }
    }
    return line_no;
  }

  std::vector<Input> inputs_;
  std::vector<SortedSpan> spans_;
  const MergeJob& job_;
  RejectLog& log_;
  KeyRanges* ranges_ = nullptr;
  // Per range and input: the lines of its span.
  std::vector<std::vector<int64_t>> lines_;
};

}  // namespace

std::optional<int64_t> merge_by_key_ranges(const std::vector<const WordReader*>& readers,
                                           const std::vector<InputRole>& roles, const MergeJob& job,
                                           WordFile& out, RejectLog& log, MergeOutput& output) {
  if (job.thread_budget < 2 || job.run_directory == nullptr || readers.size() > kMaxRangeInputs ||
      positional_reads() != PositionalReads::kAtOnce) {
    return std::nullopt;
  }
  std::vector<Input> inputs;
  uint64_t total = 0;
  for (size_t k = 0; k < readers.size(); ++k) {
    const WordReader& reader = *readers[k];
    const InputFile& file = reader.file();
    uint64_t size = 0;
    if (!reader.reads_regular_file() || !file.reads_bytes_in_place() ||
        !file.reader().file_size(size)) {
      return std::nullopt;
    }
    const uint64_t begin = std::min<uint64_t>(file.reader().offset(), size);
    inputs.push_back({&reader, roles[k], begin, size});
    total += size - begin;
  }
  if (total < kMinBytes) return std::nullopt;
  InputRanges ranges(std::move(inputs), job, log);
  const std::optional<int64_t> dropped = ranges.merge(out, output);
  if (!dropped) {
    // The usual plan reads every input again from its start.
    for (const WordReader* reader : readers) {
      reader->entry().tally->words = 0;
      reader->entry().tally->invalid_lines = 0;
    }
  }
  return dropped;
}

}  // namespace termsift
