#include "merge/key_range_merge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/call_log.h"
#include "base/gated_threads.h"
#include "base/waiting.h"
#include "coding/code_word_order.h"
#include "merge/merge_core.h"
#include "merge/sink_calls.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "sort/run_file.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// Past this many ranges the appending of their files costs more than the
// threads give; past this many inputs the read-ahead merge keeps up with
// sort -m already, and the binary searches grow.
constexpr size_t kMaxRanges = 8;
constexpr size_t kMaxRangeInputs = 8;
// Below this much input the threads cost more than they give.
constexpr uint64_t kMinBytes = 256 * 1024;
// The readers of all ranges share this much buffer memory.
constexpr size_t kReadMemory = 256 * 1024;
constexpr size_t kMinReadBuffer = 2 * 1024;
constexpr size_t kMaxReadBuffer = 16 * 1024;
// A probe of the binary search reads a line or two.
constexpr size_t kProbeBuffer = 1024;
constexpr size_t kRangeFileBuffer = 32 * 1024;
// The records a range may keep until its turn; a merge that logs more
// merges on the usual plan.
constexpr size_t kMaxKeptRecords = 64 * 1024;

using Word = std::vector<uint8_t>;

bool precedes(const uint8_t* a, size_t la, const Word& b) {
  return compare_words(a, la, b.data(), b.size()) < 0;
}

// What makes a range give up: the merge then runs on the usual plan.
struct GivenUp {};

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

// Warnings made at their turn: to standard error.
class Warnings final : public LineRecords {
 public:
  void record(const uint8_t*, int64_t, RejectReason, RecordText) override {}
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
struct Probe {
  Word word;
  uint64_t line_start;
};
std::optional<Probe> first_word_from(const Input& input, uint64_t at, RejectLog& log) {
  // From the byte before `at`, whose line is skipped: the next line starts
  // at or after `at`.
  const bool inside = at > input.begin;
  std::unique_ptr<WordReader> words =
      span_reader(input, inside ? at - 1 : input.begin, input.size,
                  inside ? SpanStart::kNextLine : SpanStart::kAtLine, kProbeBuffer, log,
                  WordReader::Tallying::kNone);
  NoRecords none;
  words->send_records_to(none);
  words->set_read_end(WordReader::ReadEnd::kSpanEnd);
  uint8_t word[kMaxLinePiece + 1];
  for (;;) {
    const uint64_t line_start = words->offset();
    switch (words->next_step(word)) {
      case WordReader::Step::kWord: return Probe{Word(word, word + words->length()), line_start};
      case WordReader::Step::kRecorded: break;
      case WordReader::Step::kEnd: return std::nullopt;
    }
  }
}

// Where the words of `input` from `key` on begin, as a sorted input has
// them: the start of the line of its first word not before `key`, or its
// size.
uint64_t boundary(const Input& input, const Word& key, RejectLog& log) {
  const auto reached = [&](uint64_t at) {
    const std::optional<Probe> probe = first_word_from(input, at, log);
    return !probe || !precedes(probe->word.data(), probe->word.size(), key);
  };
  uint64_t low = input.begin;
  uint64_t high = input.size;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (reached(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const std::optional<Probe> probe = first_word_from(input, low, log);
  return probe ? probe->line_start : input.size;
}

// The last word of `input` on a line that ends at or before `at`, a line's
// start, with the offset of its line; nothing when no line before holds one.
std::optional<Probe> last_word_before(const Input& input, uint64_t at, RejectLog& log) {
  constexpr uint64_t kFirstLook = 1024;
  for (uint64_t look = kFirstLook;; look *= 2) {
    const uint64_t from = at - std::min(look, at - input.begin);
    const bool inside = from > input.begin;
    std::unique_ptr<WordReader> words = span_reader(
        input, inside ? from - 1 : from, at, inside ? SpanStart::kNextLine : SpanStart::kAtLine,
        kProbeBuffer, log, WordReader::Tallying::kNone);
    NoRecords none;
    words->send_records_to(none);
    words->set_read_end(WordReader::ReadEnd::kSpanEnd);
    uint8_t word[kMaxLinePiece + 1];
    std::optional<Probe> last;
    for (bool reading = true; reading;) {
      const uint64_t line_start = words->offset();
      switch (words->next_step(word)) {
        case WordReader::Step::kWord:
          last = Probe{Word(word, word + words->length()), line_start};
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
uint64_t run_start(const Input& input, const Probe& last, RejectLog& log) {
  uint64_t start = last.line_start;
  while (const std::optional<Probe> before = last_word_before(input, start, log)) {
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
  const std::optional<Probe> last_a = last_word_before(inputs[a], at_a, log);
  const std::optional<Probe> last_b = last_word_before(inputs[b], at_b, log);
  if (!last_a || !last_b) return last_a ? true : last_b ? false : a < b;
  const int order = compare_words(last_a->word.data(), last_a->word.size(), last_b->word.data(),
                                  last_b->word.size());
  if (order != 0) return order > 0;
  return !moved_later(inputs, a, b, run_start(inputs[a], *last_a, log),
                      run_start(inputs[b], *last_b, log), depth + 1, log);
}

// The records of a range, kept until its turn: those of the merge's sink,
// the warnings of its inputs, and before each warning the words written.
struct WrittenCall : CallKind<int64_t> {};
using KeptKinds = CallKinds<RejectWordCall, RejectLineCall, WarnCall, WrittenCall>;

// One range of keys: from `low` (none for the first) up to `high` (none
// for the last).
struct Range {
  const Word* low = nullptr;
  const Word* high = nullptr;
  // Where the range's words go: the output itself for the first range,
  // else its own run file.
  WordFile* words = nullptr;
  int file_number = 0;
  std::optional<WordFile> file;
  CallLog<KeptKinds> kept;
  int64_t written = 0;
  int64_t dropped = 0;
  // Per input: the lines of its span.
  std::vector<int64_t> lines;
  // The bytes of the range's words, set before `done`.
  uint64_t bytes = 0;
  std::atomic<bool> done{false};
  // Merged and, but for the first, copied into the output.
  bool merged = false;
};

Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Keeps a record in the range's log, giving up once it holds too many.
template <class Kind, class... Values>
void keep(Range& range, const Values&... values) {
  range.kept.add<Kind>(values...);
  if (range.kept.bytes() > kMaxKeptRecords) throw GivenUp{};
}

// An input's span in one range, as a source of the range's merge. It gives
// up on a word out of order or outside the range, and on a Ctrl-Z that ends
// the input before the span's end (or in a span whose line numbers count
// from its own start).
class SpanSource final : public MergeSource, private LineRecords {
 public:
  SpanSource(const Input& input, uint64_t begin, uint64_t end, Range& range, bool first_range,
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
    keep<RejectLineCall>(range_, reason, text, line_no, bytes_of(name()), bytes_with_nul(line));
  }
  void warn(const std::string& text) override {
    keep<WrittenCall>(range_, range_.written);
    keep<WarnCall>(range_, bytes_of(text));
  }

  std::unique_ptr<WordReader> words_;
  Range& range_;
  const std::atomic<bool>& stop_;
  const uint64_t begin_;
  // The span's line numbers are the file's: it starts at the first line.
  const bool whole_lines_;
  const bool to_file_end_;
  bool taken_ = false;
  // The word before the current one stays in the other buffer.
  uint8_t other_[kMaxLinePiece + 2] = {};
};

// Where a range's merge goes: its words to its file, its records kept.
class RangeSink final : public MergeSink {
 public:
  explicit RangeSink(Range& range) : range_(range) {}

  void write_word(const uint8_t* word, size_t length) override {
    range_.words->write_word(word, length);
    ++range_.written;
  }
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override {
    keep<RejectWordCall>(range_, reason, line_no, Bytes{word, length}, bytes_of(file_name));
  }
  void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                   RejectReason reason, RecordText text) override {
    keep<RejectLineCall>(range_, reason, text, line_no, bytes_of(file_name), bytes_with_nul(line));
  }

 private:
  Range& range_;
};

class KeyRangeMerge {
 public:
  KeyRangeMerge(std::vector<Input> inputs, const MergeJob& job, WordFile& out, RejectLog& log)
      : inputs_(std::move(inputs)), job_(job), out_(out), log_(log) {}

  // Chooses the split words and makes the ranges' files; false when there
  // is no split, or the output is no regular file that a merge given up
  // can be cut back from.
  bool plan();
  // Merges every range, the first on the calling thread; false when one
  // gave up.
  bool merge();
  // Appends the ranges' files to the output, then makes the kept calls in
  // order on `output`; the duplicates dropped.
  int64_t finish(MergeOutput& output);
  // Drops what the first range wrote to the output.
  void give_up();
  // Removes the ranges' files.
  void remove_files();

 private:
  void merge_range(Range& range);
  // Copies the range's file to its place in the output.
  void copy_into_output(const Range& range);

  std::vector<Input> inputs_;
  const MergeJob& job_;
  WordFile& out_;
  RejectLog& log_;
  // Where the output ended before the merge; set by plan().
  std::optional<uint64_t> out_end_;
  std::vector<Word> keys_;
  std::vector<std::unique_ptr<Range>> ranges_;
  std::atomic<bool> stop_{false};
};

bool KeyRangeMerge::plan() {
  uint64_t out_end = 0;
  if (!out_.writer().file_end(out_end)) return false;
  const size_t wanted = std::min(job_.thread_budget, kMaxRanges);
  const auto largest = std::max_element(inputs_.begin(), inputs_.end(), [](auto& a, auto& b) {
    return a.size - a.begin < b.size - b.begin;
  });
  for (size_t k = 1; k < wanted; ++k) {
    const uint64_t at = largest->begin + (largest->size - largest->begin) * k / wanted;
    if (std::optional<Probe> probe = first_word_from(*largest, at, log_)) {
      keys_.push_back(std::move(probe->word));
    }
  }
  const auto before = [](const Word& a, const Word& b) {
    return compare_words(a.data(), a.size(), b.data(), b.size()) < 0;
  };
  std::sort(keys_.begin(), keys_.end(), before);
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  if (keys_.empty()) return false;
  out_end_ = out_end;
  for (size_t r = 0; r <= keys_.size(); ++r) {
    auto range = std::make_unique<Range>();
    range->low = r == 0 ? nullptr : &keys_[r - 1];
    range->high = r == keys_.size() ? nullptr : &keys_[r];
    range->lines.assign(inputs_.size(), 0);
    if (r == 0) {
      range->words = &out_;
      ranges_.push_back(std::move(range));
      continue;
    }
    range->file_number = static_cast<int>(r - 1);
    range->file.emplace(out_.form(), job_.run_directory->file_path(range->file_number),
                        kRangeFileBuffer);
    open_run_file(range->file->writer(), *job_.run_directory, range->file_number);
    range->words = &*range->file;
    ranges_.push_back(std::move(range));
  }
  return true;
}

void KeyRangeMerge::copy_into_output(const Range& range) {
  // Its place is known once every range before it has merged; the copies
  // of the ranges run side by side.
  const auto ranges_before_done = [&] {
    if (stop_.load(std::memory_order_relaxed)) return true;
    for (const auto& r : ranges_) {
      if (r.get() == &range) return true;
      if (!r->done.load(std::memory_order_acquire)) return false;
    }
    return true;
  };
  wait_napping(ranges_before_done);
  if (stop_.load(std::memory_order_relaxed)) throw GivenUp{};
  uint64_t at = *out_end_;
  for (const auto& r : ranges_) {
    if (r.get() == &range) break;
    at += r->bytes;
  }
  const int from = job_.run_directory->open_file(range.file_number);
  if (from < 0 || !out_.writer().copy_in_at(from, at)) throw GivenUp{};
}

void KeyRangeMerge::merge_range(Range& range) {
  const bool first = range.low == nullptr;
  const size_t buffer =
      std::clamp(kReadMemory / (ranges_.size() * inputs_.size()), kMinReadBuffer, kMaxReadBuffer);
  try {
    std::vector<std::unique_ptr<SpanSource>> sources;
    std::vector<MergeSource*> pointers;
    for (const Input& input : inputs_) {
      const uint64_t begin = first ? input.begin : boundary(input, *range.low, log_);
      const uint64_t end = range.high == nullptr ? input.size : boundary(input, *range.high, log_);
      if (begin > end) throw GivenUp{};
      sources.push_back(
          std::make_unique<SpanSource>(input, begin, end, range, first, buffer, stop_, log_));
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
    RangeSink sink(range);
    range.dropped = merge_sources(pointers, job_.duplicates, Deletions::kApply, sink);
    for (size_t k = 0; k < sources.size(); ++k) range.lines[k] = sources[k]->lines();
    if (first) {
      uint64_t end = 0;
      if (!out_.writer().file_end(end)) throw GivenUp{};
      range.bytes = end - *out_end_;
    } else {
      close_run_file(range.file->writer(), range.file->name());
      range.bytes = range.file->writer().bytes_written();
    }
    range.done.store(true, std::memory_order_release);
    if (!first) copy_into_output(range);
    range.merged = true;
  } catch (...) {
    // A read error, a full disk, words out of order: the usual plan meets
    // them where one thread does.
    stop_.store(true, std::memory_order_relaxed);
  }
}

bool KeyRangeMerge::merge() {
  std::vector<std::function<void()>> others;
  for (size_t r = 1; r < ranges_.size(); ++r) {
    others.push_back([this, range = ranges_[r].get()] { merge_range(*range); });
  }
  GatedThreads threads(std::move(others), [this] { stop_.store(true, std::memory_order_relaxed); });
  if (!threads.running()) return false;
  merge_range(*ranges_.front());
  threads.join();
  return std::all_of(ranges_.begin(), ranges_.end(), [](const auto& r) { return r->merged; });
}

int64_t KeyRangeMerge::finish(MergeOutput& output) {
  uint64_t end = *out_end_;
  for (const auto& range : ranges_) end += range->bytes;
  out_.writer().take_copied(*out_end_ + ranges_.front()->bytes, end);
  if (out_.writer().failed()) write_failed(out_.name(), failure_cause(out_.writer().error()));
  // A record names a line by its number in its input: the lines of the
  // input's spans in the ranges before come first. An input named twice is
  // the same file, split alike.
  std::vector<int64_t> lines_before(inputs_.size(), 0);
  const auto line_of = [&](Bytes name, int64_t line_no) {
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const std::string& path = inputs_[k].reader->entry().path;
      if (path.size() == name.size && std::memcmp(path.data(), name.data, name.size) == 0) {
        return line_no + lines_before[k];
      }
    }
    return line_no;
  };
  int64_t dropped = 0;
  Warnings warnings;
  for (const auto& range : ranges_) {
    int64_t shown = 0;
    range->kept.replay(CallTargets{
        [&](RejectWordCall, RejectReason reason, int64_t line_no, Bytes word, Bytes name) {
          output.reject_word(word.data, word.size, reason,
                             std::string(reinterpret_cast<const char*>(name.data), name.size),
                             line_of(name, line_no));
        },
        [&](RejectLineCall, RejectReason reason, RecordText text, int64_t line_no, Bytes name,
            Bytes line) {
          output.reject_line(std::string(reinterpret_cast<const char*>(name.data), name.size),
                             line.data, line_of(name, line_no), reason, text);
        },
        [&](WarnCall, Bytes text) {
          warnings.warn(std::string(reinterpret_cast<const char*>(text.data), text.size));
        },
        [&](WrittenCall, int64_t written) {
          output.count_written(written - shown);
          shown = written;
        }});
    output.count_written(range->written - shown);
    dropped += range->dropped;
    for (size_t k = 0; k < inputs_.size(); ++k) lines_before[k] += range->lines[k];
  }
  return dropped;
}

void KeyRangeMerge::give_up() {
  if (out_end_) out_.writer().cut_back_to(*out_end_);
}

void KeyRangeMerge::remove_files() {
  for (auto& range : ranges_) {
    if (!range->file) continue;
    range->file.reset();
    job_.run_directory->remove_file(range->file_number);
  }
}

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
  KeyRangeMerge merge(std::move(inputs), job, out, log);
  bool merged = false;
  try {
    merged = merge.plan() && merge.merge();
  } catch (...) {
    // The probes met a read error, or a range's file cannot be made: the
    // usual plan meets the first where one thread does, and needs no file.
  }
  if (!merged) {
    merge.give_up();
    merge.remove_files();
    // The usual plan reads every input again from its start.
    for (const WordReader* reader : readers) {
      reader->entry().tally->words = 0;
      reader->entry().tally->invalid_lines = 0;
    }
    return std::nullopt;
  }
  int64_t dropped = 0;
  try {
    dropped = merge.finish(output);
  } catch (...) {
    merge.remove_files();
    throw;
  }
  merge.remove_files();
  return dropped;
}

}  // namespace termsift
