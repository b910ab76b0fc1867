#include "merge/direct_merge.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/chunk_channel.h"
#include "base/fatal_error.h"
#include "base/gated_threads.h"
#include "coding/format.h"
#include "input/word_reader.h"
#include "merge/code_word_file.h"
#include "merge/merge_output.h"
#include "merge/run_merger.h"
#include "merge/sink_thread.h"
#include "platform/cpu_set.h"
#include "platform/file_system.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

// Several inputs are open at once, so each gets a modest buffer.
constexpr size_t kInputReadBuffer = 8 * 1024;
static_assert(kInputReadBuffer >= kDetectLook, "the look at an input's start grows no buffer");

// An input file read as a merge source: each line is encoded as it is read.
class InputSource final : public MergeSource {
 public:
  InputSource(const InputEntry& entry, ConversionMode conversion, RejectLog& reject_log,
              TopComments& top_comments, std::unique_ptr<InputFile> opened)
      : words_(entry, conversion, reject_log, top_comments, kInputReadBuffer, std::move(opened)) {
    delete_flag_ = entry.delete_flag;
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

// A merge of at most this many inputs reads each of them on a thread of its
// own, when the process may run on a CPU more than that: then reading and
// encoding, which is most of the work, leaves the thread that merges.
constexpr size_t kMaxReadAheadInputs = 4;
// Each input runs up to this far ahead of the merge.
constexpr size_t kReadAheadChunkBytes = 16 * 1024;
constexpr size_t kReadAheadChunks = 4;
constexpr size_t kPrefetchAhead = 512;

// An input read ahead on a thread of its own. The thread reads and encodes
// the lines and hands over, in the order it meets them, the words and the
// records of the lines that it would have logged; this source, advanced by
// the merging thread, logs those records and takes the words just where the
// input itself would have, a read error included.
class ReadAheadSource final : public MergeSource, private LineRecords {
 public:
  // `input` is open and not started.
  explicit ReadAheadSource(InputSource& input)
      : channel_(kReadAheadChunks, kReadAheadChunkBytes, 0), input_(input) {
    delete_flag_ = input.delete_flag();
    input_.words().send_records_to(*this);
  }

  // Where advance() sends the records of lines: the merge's sink.
  // REQUIRES: called before start().
  void send_records_to(MergeSink& records) { records_ = &records; }

  bool open() override { return true; }
  void advance() override;
  const std::string& name() const override { return input_.name(); }

  // Reads the whole input; runs on the reading thread.
  void read();
  // Stops read() early: the merge has ended on an error.
  void cancel() { channel_.cancel(); }

 private:
  // Items in the chunks: a kind byte, then for a word its length (two
  // bytes), its line number (eight) and its codes; for a record the
  // reason, the record text, the line number, the length of the line with
  // its NUL (two bytes) and the line.
  static constexpr uint8_t kWordItem = 0;
  static constexpr uint8_t kRecordItem = 1;
  static constexpr size_t kWordHead = 11;
  static constexpr size_t kRecordHead = 13;

  void record(const uint8_t* line, int64_t line_no, RejectReason reason, RecordText text) override;
  // Room for an item of `size` bytes in the chunk being filled.
  uint8_t* room(size_t size);

  // The merging thread's.
  const ChunkChannel::Chunk* taking_ = nullptr;
  size_t at_ = 0;
  MergeSink* records_ = nullptr;
  ChunkChannel channel_;
  // The reading thread's, off the cache lines of the merging thread.
  alignas(64) InputSource& input_;
  ChunkChannel::Chunk* filling_ = nullptr;
};

uint8_t* ReadAheadSource::room(size_t size) {
  if (filling_->used + size > channel_.chunk_bytes()) {
    channel_.publish();
    filling_ = &channel_.next_to_fill();
  }
  return filling_->bytes + filling_->used;
}

void ReadAheadSource::record(const uint8_t* line, int64_t line_no, RejectReason reason,
                             RecordText text) {
  const size_t size = std::strlen(reinterpret_cast<const char*>(line)) + 1;
  uint8_t* item = room(kRecordHead + size);
  item[0] = kRecordItem;
  item[1] = static_cast<uint8_t>(reason);
  item[2] = static_cast<uint8_t>(text);
  std::memcpy(item + 3, &line_no, sizeof line_no);
  item[11] = static_cast<uint8_t>(size);
  item[12] = static_cast<uint8_t>(size >> 8);
  std::memcpy(item + kRecordHead, line, size);
  filling_->used += kRecordHead + size;
}

void ReadAheadSource::read() {
  try {
    filling_ = &channel_.next_to_fill();
    std::exception_ptr failure;
    try {
      for (input_.start(); !input_.exhausted(); input_.advance()) {
        const size_t length = input_.length();
        uint8_t* item = room(kWordHead + length);
        const int64_t line_no = input_.line_no();
        item[0] = kWordItem;
        item[1] = static_cast<uint8_t>(length);
        item[2] = static_cast<uint8_t>(length >> 8);
        std::memcpy(item + 3, &line_no, sizeof line_no);
        std::memcpy(item + kWordHead, input_.word(), length);
        filling_->used += kWordHead + length;
      }
    } catch (const ChunkChannel::Cancelled&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    filling_->last = true;
    filling_->failure = std::move(failure);
    channel_.publish();
  } catch (const ChunkChannel::Cancelled&) {
    // The merge has ended on an error of its own.
  }
}

void ReadAheadSource::advance() {
  for (;;) {
    if (taking_ == nullptr) {
      taking_ = &channel_.next_to_read();
      at_ = 0;
    }
    if (at_ == taking_->used) {
      if (taking_->last) {
        if (taking_->failure) std::rethrow_exception(taking_->failure);
        exhausted_ = true;
        return;
      }
      channel_.release();
      taking_ = nullptr;
      continue;
    }
    const uint8_t* item = taking_->bytes + at_;
    // The chunk was written on another core: its lines are asked for ahead.
    __builtin_prefetch(item + kPrefetchAhead);
    int64_t line_no;
    std::memcpy(&line_no, item + 3, sizeof line_no);
    if (item[0] == kRecordItem) {
      const size_t size = item[11] | static_cast<size_t>(item[12]) << 8;
      at_ += kRecordHead + size;
      records_->reject_line(name(), item + kRecordHead, line_no, static_cast<RejectReason>(item[1]),
                            static_cast<RecordText>(item[2]));
      continue;
    }
    length_ = item[1] | static_cast<size_t>(item[2]) << 8;
    line_no_ = line_no;
    std::memcpy(word_, item + kWordHead, length_);
    at_ += kWordHead + length_;
    return;
  }
}

// True when the merge of `sources`, of which `inputs` are inputs, may read
// them ahead. Top comments go to the output as they are read, so they stay
// with the merging thread; so do pipes and FIFOs, whose reads wait for a
// writer: a merge that fails must not wait for them.
bool can_read_ahead(const MergeSources& sources, const std::vector<InputSource*>& inputs,
                    const TopComments& top_comments) {
  if (top_comments.active() || inputs.size() != sources.size() ||
      inputs.size() > kMaxReadAheadInputs || usable_cpu_count() <= inputs.size()) {
    return false;
  }
  for (InputSource* input : inputs) {
    if (!input->words().reads_regular_file()) return false;
  }
  return true;
}

// Starts the inputs and merges them as start_and_merge does, each input read
// ahead on a thread of its own, and with `sink_thread` the sink's calls made
// on one more; without the threads, start_and_merge itself.
// REQUIRES: `inputs` are the `sources`, in their order.
void start_and_merge_read_ahead(const MergeSources& sources,
                                const std::vector<InputSource*>& inputs, Duplicates duplicates,
                                MergeSink& sink, bool sink_thread) {
  std::vector<std::unique_ptr<ReadAheadSource>> ahead;
  for (InputSource* input : inputs) ahead.push_back(std::make_unique<ReadAheadSource>(*input));
  // However the merge ends, the reading threads are stopped and joined
  // before the inputs go.
  std::vector<std::function<void()>> jobs;
  for (const auto& source : ahead) jobs.push_back([s = source.get()] { s->read(); });
  const GatedThreads threads(std::move(jobs), [&ahead] {
    for (const auto& source : ahead) source->cancel();
  });
  if (!threads.running()) {
    for (InputSource* input : inputs) input->words().send_records_to_log();
    start_and_merge(sources, duplicates, Deletions::kApply, sink);
    return;
  }
  std::optional<SinkThread> calls;
  if (sink_thread) {
    try {
      calls.emplace(sink);
    } catch (const std::system_error&) {
      // The calls are made on this thread.
    }
  }
  MergeSink& target = calls ? static_cast<MergeSink&>(*calls) : sink;
  std::vector<MergeSource*> pointers;
  for (const auto& source : ahead) {
    source->send_records_to(target);
    pointers.push_back(source.get());
  }
  std::exception_ptr failure;
  try {
    for (MergeSource* source : pointers) source->start();
    merge_sources(pointers, duplicates, Deletions::kApply, target);
  } catch (...) {
    if (!calls) throw;
    failure = std::current_exception();
  }
  if (calls) calls->finish(failure);
}

// An entry of the merge list: an input of the user's, or an intermediate
// file that holds code words the merge wrote itself.
struct MergeEntry {
  enum class Kind { kInput, kIntermediate };
  InputEntry input;
  Kind kind = Kind::kInput;
  // The input's file when it came opened; its first source takes it.
  std::unique_ptr<InputFile> opened = nullptr;
};

class DirectMerge {
 public:
  DirectMerge(const MergeJob& job, std::unique_ptr<InputFile> first_input, WordFile& out,
              RejectLog& reject_log)
      : job_(job), out_(out), reject_log_(reject_log) {
    for (const InputEntry& input : job.inputs) entries_.push_back({input});
    entries_.front().opened = std::move(first_input);
  }

  void run();

 private:
  // Opens the entries at `indexes`; the inputs among them are also put in
  // `inputs`, when given.
  MergeSources open_entries(const std::vector<size_t>& indexes, TopComments& top_comments,
                            std::vector<InputSource*>* inputs = nullptr);
  bool final_pass();
  void intermediate_pass();
  std::vector<size_t> entries_to_keep() const;

  const MergeJob& job_;
  WordFile& out_;
  RejectLog& reject_log_;
  std::vector<MergeEntry> entries_;
  int intermediate_count_ = 0;
  // The first entry that the last final pass could not open.
  size_t unopened_ = 0;
};

MergeSources DirectMerge::open_entries(const std::vector<size_t>& indexes,
                                       TopComments& top_comments,
                                       std::vector<InputSource*>* inputs) {
  return open_sources(
      indexes.size(), kMaxMergeSources, [&](size_t k) -> std::unique_ptr<MergeSource> {
        MergeEntry& entry = entries_[indexes[k]];
        if (entry.kind == MergeEntry::Kind::kIntermediate) {
          return std::make_unique<CodeWordFileSource>(
              entry.input.path, CodeWordFileSource::Header::kNone, entry.input.path);
        }
        auto input = std::make_unique<InputSource>(entry.input, job_.conversion, reject_log_,
                                                   top_comments, std::move(entry.opened));
        if (inputs != nullptr) inputs->push_back(input.get());
        return input;
      });
}

std::vector<size_t> DirectMerge::entries_to_keep() const {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].input.delete_flag) indexes.push_back(i);
  }
  return indexes;
}

// Merges every entry into the output, applying the deletions; false (with
// nothing read) when they cannot all be open at once.
bool DirectMerge::final_pass() {
  TopComments top_comments;
  if (job_.keep_top_comments) top_comments = TopComments(out_);
  std::vector<size_t> all(entries_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<InputSource*> inputs;
  MergeSources sources = open_entries(all, top_comments, &inputs);
  // The reject log may open in the middle of the pass and needs a
  // descriptor then; without one, merge fewer inputs first when possible.
  const bool can_shrink = entries_to_keep().size() >= 2;
  if (sources.size() < entries_.size() || (!reject_log_.can_record() && can_shrink)) {
    unopened_ = sources.size();
    return false;
  }
  MergeOutput output(out_, std::nullopt, reject_log_);
  if (can_read_ahead(sources, inputs, top_comments)) {
    start_and_merge_read_ahead(sources, inputs, job_.duplicates, output,
                               usable_cpu_count() > inputs.size() + 1);
  } else {
    start_and_merge(sources, job_.duplicates, Deletions::kApply, output);
  }
  top_comments.stop();
  output.finish();
  return true;
}

// Merges inputs that carry no deletions into a new intermediate file, which
// takes their place in the list. Inputs to subtract are left for the final
// pass, so each of them is read once and every record names its line.
void DirectMerge::intermediate_pass() {
  const std::vector<size_t> candidates = entries_to_keep();
  if (candidates.size() < 2) {
    fatal_error(Message::msg_cannot_open, entries_[unopened_].input.path);
  }
  WordFile intermediate(DictionaryForm::kCod, run_file_name(job_.temp_dir, intermediate_count_));
  open_run_file(intermediate.writer(), job_.temp_dir, intermediate_count_);
  ++intermediate_count_;
  TopComments no_top_comments;
  MergeSources sources = open_entries(candidates, no_top_comments);
  // Comment and invalid lines are logged as they are read, so the reject
  // log may need a descriptor in the middle of this pass too.
  if (!sources.empty() && !reject_log_.can_record()) {
    sources.pop_back();
  }
  if (sources.size() < 2) {
    fatal_error(Message::msg_cannot_open, entries_[candidates[sources.size()]].input.path);
  }
  const size_t merged = sources.size();
  MergeOutput output(intermediate, std::nullopt, reject_log_);
  start_and_merge(sources, job_.duplicates, Deletions::kKeep, output);
  output.finish();
  close_run_file(intermediate.writer(), intermediate.name());
  sources.clear();

  std::vector<bool> absorbed(entries_.size(), false);
  for (size_t k = 0; k < merged; ++k) absorbed[candidates[k]] = true;
  std::vector<MergeEntry> rebuilt;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!absorbed[i]) rebuilt.push_back(std::move(entries_[i]));
  }
  rebuilt.push_back({InputEntry{intermediate.name()}, MergeEntry::Kind::kIntermediate});
  entries_ = std::move(rebuilt);
}

void DirectMerge::run() {
  while (!final_pass()) intermediate_pass();
  for (int k = 0; k < intermediate_count_; ++k) {
    remove_file(run_file_name(job_.temp_dir, k));
  }
}

}  // namespace

void direct_merge(const MergeJob& job, std::unique_ptr<InputFile> first_input, WordFile& out,
                  RejectLog& reject_log) {
  DirectMerge(job, std::move(first_input), out, reject_log).run();
}

}  // namespace termsift
