#include "merge/direct_merge.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/call_log.h"
#include "base/chunk_records.h"
#include "base/waiting.h"
#include "coding/format.h"
#include "input/word_reader.h"
#include "merge/code_word_file.h"
#include "merge/key_range_merge.h"
#include "merge/merge_output.h"
#include "merge/merge_threads.h"
#include "merge/run_merger.h"
#include "platform/console.h"
#include "sort/run_file.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// Several inputs are open at once, so each gets a modest buffer.
constexpr size_t kInputReadBuffer = 8 * 1024;
static_assert(kInputReadBuffer >= kDetectLook, "the look at an input's start grows no buffer");

// An input file read as a merge source: each line is encoded as it is read.
// Read ahead, it runs on its reading thread (ReadAheadSource).
class InputSource final : public MergeSource {
 public:
  InputSource(const InputEntry& entry, ConversionMode conversion, RejectLog& reject_log,
              TopComments* top_comments, std::unique_ptr<InputFile> opened)
      : words_(entry, conversion, reject_log, top_comments, kInputReadBuffer, std::move(opened)) {
    role_ = entry.role;
  }

  bool open() override { return words_.open(); }
  WordReader& words() { return words_; }

  void advance() override {
    if (!words_.next_word(word_)) {
      exhausted_ = true;
      return;
    }
    length_ = words_.length();
    line_no_ = words_.line_counter();
  }

  const std::string& name() const override { return words_.entry().path; }

 private:
  WordReader words_;
};

// The channels of the inputs read ahead share this much memory: each has
// at least kMinAheadChunks chunks of kMinAheadChunk to kMaxAheadChunk
// bytes, many inputs taking small chunks so that the memory stays bounded,
// and few inputs more chunks, so that a reading thread fills many at each
// turn and its naps never leave the merge without words.
constexpr size_t kReadAheadMemory = 512 * 1024;
constexpr size_t kMinAheadChunks = 4;
constexpr size_t kMaxAheadChunks = 16;
constexpr size_t kMinAheadChunk = 1024;
constexpr size_t kMaxAheadChunk = 16 * 1024;
// The most bytes one item takes in a channel (a line record: the longest
// line a reader keeps, its NUL and the fields before it). A reading thread
// reads a line only while the channel has room for it or a free chunk.
constexpr size_t kMaxAheadItem = 1024;
static_assert(1 + 1 + 1 + 8 + 2 + kLongestWordLine + 2 <= kMaxAheadItem);
static_assert(kMaxAheadItem <= kMinAheadChunk);

// At most this many threads read inputs ahead: the merging thread is the
// slowest stage long before.
constexpr size_t kMaxReadingThreads = 4;

// An input read ahead on a reading thread, which may read several inputs.
// The thread reads and encodes the lines and hands over, in the order it
// meets them, the words and the records of the lines that it would have
// logged; this source, advanced by the merging thread, logs those records
// and takes the words just where the input itself would have, a read error
// and the warnings at the input's end included.
//
// Thread safety: fill_while_room() runs on the reading thread, which alone
// touches the input (its file, its buffers, its records) and the warnings
// until the last chunk is handed over; the merging thread calls the rest.
// They share the channel only.
class ReadAheadSource final : public MergeSource, private LineRecords {
 public:
  // `input` is open and not started; the channel has `chunks` chunks of
  // `chunk_bytes`.
  ReadAheadSource(InputSource& input, size_t chunks, size_t chunk_bytes)
      : channel_(chunks, chunk_bytes, kPaddedCopy), taking_(channel_), input_(input) {
    role_ = input.role();
    input_.words().send_records_to(*this);
  }

  // Where advance() sends the records of lines: the merge's sink.
  // REQUIRES: called before the reading thread starts.
  void send_records_to(MergeSink& records) { records_ = &records; }

  bool open() override { return true; }
  void advance() override;
  const std::string& name() const override { return input_.name(); }

  // Reads lines while the channel has room for them: true when it read any
  // (or handed over the last chunk). Runs on the reading thread; throws
  // ChunkChannel::Cancelled once the merge has ended.
  bool fill_while_room();
  // True once the last chunk has been handed over; the reading thread's.
  bool filled() const { return filled_; }
  // True when fill_while_room() would read; the reading thread's.
  bool has_room() const {
    return !filled_ &&
           (!filling_ || filling_->room() >= kMaxAheadItem || channel_.has_free_chunk());
  }
  // Stops the reading thread early: the merge has ended on an error.
  void cancel() { channel_.cancel(); }

 private:
  // What the reading thread hands over, in the order it meets them: the
  // words with their line numbers, and the records of lines.
  struct WordItem : CallKind<int64_t, PaddedBytes> {};
  using Items = CallKinds<WordItem, LineRecordCall>;

  void record(const uint8_t* line, int64_t line_no, RejectReason reason, RecordText text) override;
  void warn(const std::string& text) override {
    warnings_.add<WarnCall>(Bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  ChunkChannel channel_;
  // The merging thread's.
  ChunkReader taking_;
  MergeSink* records_ = nullptr;
  // The reading thread's, off the cache lines of the merging thread.
  alignas(64) InputSource& input_;
  std::optional<ChunkWriter> filling_;
  bool filled_ = false;
  // Room for a word read and the block that a short one is copied as.
  uint8_t read_word_[kMaxLinePiece + 1 + kPaddedCopy] = {};
  // What the input warned of at its end, warned of when the merging thread
  // reaches that end (the last chunk hands it over).
  CallLog<CallKinds<WarnCall>> warnings_;
};

void ReadAheadSource::record(const uint8_t* line, int64_t line_no, RejectReason reason,
                             RecordText text) {
  write_call<Items, LineRecordCall>(*filling_, reason, text, line_no, bytes_with_nul(line));
}

bool ReadAheadSource::fill_while_room() {
  if (!has_room()) return false;
  // The first chunk of an empty ring is never waited for.
  if (!filling_) filling_.emplace(channel_);
  WordReader& words = input_.words();
  std::exception_ptr failure;
  try {
    // One line at a time: a step hands over at most one item, and there is
    // room for it, in this chunk or in a free one.
    while (has_room()) {
      switch (words.next_step(read_word_)) {
        case WordReader::Step::kWord:
          write_call<Items, WordItem>(*filling_, words.line_counter(),
                                      PaddedBytes{read_word_, words.length()});
          break;
        case WordReader::Step::kRecorded: break;
        case WordReader::Step::kEnd:
          filling_->finish(nullptr);
          filled_ = true;
          return true;
      }
    }
    return true;
  } catch (const ChunkChannel::Cancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  filling_->finish(failure);
  filled_ = true;
  return true;
}

void ReadAheadSource::advance() {
  bool took_word = false;
  const CallTargets take{
      [&](WordItem, int64_t line_no, Bytes word) {
        line_no_ = line_no;
        length_ = word.size;
        copy_padded(word_, word);
        took_word = true;
      },
      [&](LineRecordCall, RejectReason reason, RecordText text, int64_t line_no, Bytes line) {
        records_->reject_line(name(), line.data, line_no, reason, text);
      }};
  while (taking_.next()) {
    make_next_call<Items>(taking_, take);
    if (took_word) return;
  }
  warnings_.replay([this](WarnCall, Bytes text) {
    LineRecords::warn(std::string(reinterpret_cast<const char*>(text.data), text.size));
  });
  exhausted_ = true;
}

// The body of a reading thread: reads its inputs ahead, each as far as its
// channel has room, until every one has handed over its last chunk or the
// merge has ended. With every channel full it waits for room, napping: the
// merging thread never wakes it.
void read_ahead(const std::vector<ReadAheadSource*>& group) {
  const auto any_room = [&] {
    return std::any_of(group.begin(), group.end(),
                       [](const ReadAheadSource* s) { return s->has_room(); });
  };
  try {
    for (;;) {
      bool read = false;
      for (ReadAheadSource* source : group) read = source->fill_while_room() || read;
      if (std::all_of(group.begin(), group.end(),
                      [](const ReadAheadSource* s) { return s->filled(); })) {
        return;
      }
      if (read) continue;
      wait_napping(any_room);
    }
  } catch (const ChunkChannel::Cancelled&) {
    // The merge has ended on an error of its own.
  }
}

// How a merge reads its inputs ahead: the reading threads, each reading a
// run of the inputs, and where the sink's calls are made.
struct ReadAhead {
  size_t reading_threads;
  SinkCalls sink_calls;
};

// How the merge of `sources`, of which `inputs` are inputs, reads them
// ahead, or nothing when it may not. Top comments go to the output as they
// are read, so an input whose top comments are kept stays with the merging
// thread; so do pipes and FIFOs, whose reads wait for a writer: a merge
// that fails must not wait for them.
//
// Reading and encoding the inputs takes about as long as merging them and
// writing the output (measured on the 5M-word benchmark), so every CPU but
// the merging thread's reads. Handing each word over once more, to a thread
// that writes the output, costs the merging thread more than the writing it
// saves, unless the tournament over many inputs is its larger share: only
// from five CPUs and more than four inputs is the output written on a
// thread of its own (on four CPUs, sink calls on the merging thread took
// 0.81-0.88 of the time at 2, 4 and 8 inputs; at 32 they were even).
std::optional<ReadAhead> plan_read_ahead(const MergeSources& sources,
                                         const std::vector<InputSource*>& inputs,
                                         const MergeJob& job) {
  if (job.keep_top_comments || inputs.size() != sources.size() || inputs.empty() ||
      job.thread_budget < 2) {
    return std::nullopt;
  }
  for (InputSource* input : inputs) {
    if (!input->words().reads_regular_file()) return std::nullopt;
  }
  const size_t most = std::min(inputs.size(), kMaxReadingThreads);
  if (job.thread_budget <= 4 || inputs.size() <= kMaxReadingThreads) {
    return ReadAhead{std::min(job.thread_budget - 1, most), SinkCalls::kOnMergingThread};
  }
  return ReadAhead{std::min(job.thread_budget - 2, most), SinkCalls::kOnThreadOfTheirOwn};
}

// Starts the inputs and merges them as start_and_merge does, read ahead as
// `plan` says; without the threads, start_and_merge itself. Returns the
// duplicates dropped.
// REQUIRES: `inputs` are the `sources`, in their order.
int64_t start_and_merge_read_ahead(const MergeSources& sources,
                                   const std::vector<InputSource*>& inputs, Duplicates duplicates,
                                   MergeSink& sink, const ReadAhead& plan) {
  const size_t share = kReadAheadMemory / inputs.size();
  const size_t chunk_bytes =
      std::clamp<size_t>(share / kMinAheadChunks, kMinAheadChunk, kMaxAheadChunk);
  std::vector<std::unique_ptr<ReadAheadSource>> ahead;
  for (InputSource* input : inputs) {
    ahead.push_back(std::make_unique<ReadAheadSource>(
        *input, std::clamp(share / chunk_bytes, kMinAheadChunks, kMaxAheadChunks), chunk_bytes));
  }
  // Each thread reads a run of the inputs.
  std::vector<std::vector<ReadAheadSource*>> groups(plan.reading_threads);
  for (size_t k = 0; k < ahead.size(); ++k) {
    groups[k * plan.reading_threads / ahead.size()].push_back(ahead[k].get());
  }
  std::vector<std::function<void()>> fillers;
  for (const auto& group : groups) fillers.push_back([&group] { read_ahead(group); });
  MergeThreads threads(
      std::move(fillers),
      [&ahead] {
        for (const auto& source : ahead) source->cancel();
      },
      sink, plan.sink_calls);
  if (!threads.running()) {
    for (InputSource* input : inputs) input->words().send_records_to_log();
    return start_and_merge(sources, duplicates, Deletions::kApply, sink);
  }
  std::vector<MergeSource*> pointers;
  for (const auto& source : ahead) {
    source->send_records_to(threads.sink());
    pointers.push_back(source.get());
  }
  return threads.merge(pointers, duplicates, Deletions::kApply);
}

// An entry of the merge list: an input of the user's, or an intermediate
// file that holds code words the merge wrote itself.
struct MergeEntry {
  enum class Kind { kInput, kIntermediate };
  InputEntry input;  // an intermediate file's path as messages show it
  Kind kind = Kind::kInput;
  int number = 0;  // an intermediate file's number in the run directory
  // The input's file when it came opened; its first source takes it.
  std::unique_ptr<InputFile> opened = nullptr;
};

class DirectMerge {
 public:
  DirectMerge(const MergeJob& job, std::unique_ptr<InputFile> first_input, WordFile& out,
              RejectLog& reject_log, RunReport& report)
      : job_(job), out_(out), reject_log_(reject_log), report_(report) {
    for (const InputEntry& input : job.inputs) entries_.push_back({input});
    entries_.front().opened = std::move(first_input);
  }

  void run();

 private:
  // Opens the entries at `indexes`; the inputs among them are also put in
  // `inputs`, when given. `top_comments`, when given, goes to the first of
  // them: the single input whose top comments /TC keeps.
  MergeSources open_entries(const std::vector<size_t>& indexes, TopComments* top_comments,
                            std::vector<InputSource*>* inputs = nullptr);
  bool final_pass();
  // The final pass by key ranges, when it may run so: the duplicates
  // dropped.
  std::optional<int64_t> merge_inputs_by_key_ranges(const MergeSources& sources,
                                                    const std::vector<InputSource*>& inputs,
                                                    MergeOutput& output);
  void intermediate_pass();
  std::vector<size_t> entries_to_keep() const;

  const MergeJob& job_;
  WordFile& out_;
  RejectLog& reject_log_;
  RunReport& report_;
  std::vector<MergeEntry> entries_;
  int intermediate_count_ = 0;
  // The first entry that the last final pass could not open.
  size_t unopened_ = 0;
};

MergeSources DirectMerge::open_entries(const std::vector<size_t>& indexes,
                                       TopComments* top_comments,
                                       std::vector<InputSource*>* inputs) {
  return open_sources(
      indexes.size(), kMaxMergeSources, [&](size_t k) -> std::unique_ptr<MergeSource> {
        MergeEntry& entry = entries_[indexes[k]];
        if (entry.kind == MergeEntry::Kind::kIntermediate) {
          return std::make_unique<CodeWordFileSource>(*job_.run_directory, entry.number,
                                                      CodeWordFileSource::Header::kNone,
                                                      entry.input.path);
        }
        auto input =
            std::make_unique<InputSource>(entry.input, job_.conversion, reject_log_,
                                          k == 0 ? top_comments : nullptr, std::move(entry.opened));
        if (inputs != nullptr) inputs->push_back(input.get());
        return input;
      });
}

std::vector<size_t> DirectMerge::entries_to_keep() const {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].input.role == InputRole::kAdd) indexes.push_back(i);
  }
  return indexes;
}

std::optional<int64_t> DirectMerge::merge_inputs_by_key_ranges(
    const MergeSources& sources, const std::vector<InputSource*>& inputs, MergeOutput& output) {
  // Ranges need their own run files, numbered from 0, and every source an
  // input read in place.
  if (job_.keep_top_comments || intermediate_count_ > 0 || inputs.size() != sources.size()) {
    return std::nullopt;
  }
  std::vector<const WordReader*> readers;
  std::vector<InputRole> roles;
  for (InputSource* input : inputs) {
    readers.push_back(&input->words());
    roles.push_back(input->role());
  }
  return merge_by_key_ranges(readers, roles, job_, out_, reject_log_, output);
}

// Merges every entry into the output, applying the deletions; false (with
// nothing read) when they cannot all be open at once.
bool DirectMerge::final_pass() {
  TopComments top_comments(out_);
  std::vector<size_t> all(entries_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<InputSource*> inputs;
  MergeSources sources =
      open_entries(all, job_.keep_top_comments ? &top_comments : nullptr, &inputs);
  // The reject log may open in the middle of the pass and needs a
  // descriptor then; without one, merge fewer inputs first when possible.
  const bool can_shrink = entries_to_keep().size() >= 2;
  if (sources.size() < entries_.size() || (!reject_log_.can_record() && can_shrink)) {
    unopened_ = sources.size();
    return false;
  }
  MergeOutput output(out_, std::nullopt, reject_log_, report_.progress);
  if (const std::optional<int64_t> dropped = merge_inputs_by_key_ranges(sources, inputs, output)) {
    report_.duplicates_dropped += *dropped;
  } else if (const std::optional<ReadAhead> plan = plan_read_ahead(sources, inputs, job_)) {
    report_.duplicates_dropped +=
        start_and_merge_read_ahead(sources, inputs, job_.duplicates, output, *plan);
  } else {
    report_.duplicates_dropped +=
        start_and_merge(sources, job_.duplicates, Deletions::kApply, output);
  }
  output.finish();
  report_.words_written = output.written();
  return true;
}

// Merges inputs that carry no deletions into a new intermediate file, which
// takes their place in the list. Inputs to subtract are left for the final
// pass, so each of them is read once and every record names its line.
void DirectMerge::intermediate_pass() {
  const std::vector<size_t> candidates = entries_to_keep();
  if (candidates.size() < 2) {
    fatal_error(Message::kCannotOpen, entries_[unopened_].input.path);
  }
  const int number = intermediate_count_++;
  WordFile intermediate(DictionaryForm::kCod, job_.run_directory->file_path(number));
  job_.run_directory->reserve_numbers_below(number + 1);
  open_run_file(intermediate.writer(), *job_.run_directory, number);
  MergeSources sources = open_entries(candidates, nullptr);
  // Comment and invalid lines are logged as they are read, so the reject
  // log may need a descriptor in the middle of this pass too.
  if (!sources.empty() && !reject_log_.can_record()) {
    sources.pop_back();
  }
  if (sources.size() < 2) {
    fatal_error(Message::kCannotOpen, entries_[candidates[sources.size()]].input.path);
  }
  const size_t merged = sources.size();
  MergeOutput output(intermediate, std::nullopt, reject_log_, report_.progress);
  report_.duplicates_dropped += start_and_merge(sources, job_.duplicates, Deletions::kKeep, output);
  output.finish();
  close_run_file(intermediate.writer(), intermediate.name());
  sources.clear();

  std::vector<bool> absorbed(entries_.size(), false);
  for (size_t k = 0; k < merged; ++k) absorbed[candidates[k]] = true;
  std::vector<MergeEntry> rebuilt;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!absorbed[i]) rebuilt.push_back(std::move(entries_[i]));
  }
  rebuilt.push_back({InputEntry{intermediate.name(), InputRole::kAdd, NamedForm::kCod},
                     MergeEntry::Kind::kIntermediate, number});
  entries_ = std::move(rebuilt);
}

void DirectMerge::run() {
  while (!final_pass()) intermediate_pass();
  for (int k = 0; k < intermediate_count_; ++k) job_.run_directory->remove_file(k);
}

}  // namespace

void direct_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input, WordFile& out,
                  RejectLog& reject_log, RunReport& report) {
  DirectMerge(job, std::move(first_input), out, reject_log, report).run();
}

}  // namespace termsift
