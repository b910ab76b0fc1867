#include "sort/run_builder.h"

#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/call_log.h"
#include "base/fatal_error.h"
#include "base/progress_calls.h"
#include "base/serial_worker.h"
#include "coding/format.h"
#include "input/word_reader.h"
#include "sort/batch_sort.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

ProgressDisplay::Count read_count(int64_t batch_start_line, int64_t line_counter) {
  return {ProgressDisplay::Step::kRead, batch_start_line, line_counter};
}

// Reads one input, batch after batch.
class BatchFiller {
 public:
  BatchFiller(WordReader& words, ProgressDisplay& progress) : words_(words), progress_(progress) {}

  int64_t batch_start_line() const { return batch_start_line_; }

  // Fills `batch` from the pool; true when it ended because the pool is
  // full, false when the input has ended.
  bool fill(const BlockPool& pool, Batch& batch);

 private:
  WordReader& words_;
  ProgressDisplay& progress_;
  int64_t batch_start_line_ = 0;
  uint8_t word_[kMaxLinePiece + 1];
  // The current word found no room in the last batch: it is the first word
  // of the next one, read and counted only once.
  bool pending_ = false;
};

bool BatchFiller::fill(const BlockPool& pool, Batch& batch) {
  batch_start_line_ = words_.line_counter();
  batch.pointer_block_count = 0;
  batch.size = 0;
  // Blocks are taken in pool order, each becoming a text or a pointer block
  // as the words demand, so batches are cut at the same words every time.
  size_t next_slot = 0;
  size_t text_slot = next_slot++;
  size_t text_used = 0;
  for (;;) {
    if (next_slot >= pool.size()) {
      if (batch.pointer_block_count == 0) fatal_error(Message::kOutOfMemory);
      return true;
    }
    WordRef* pointers = pool.pointer_block(next_slot++);
    batch.pointer_blocks[batch.pointer_block_count++] = pointers;
    progress_.update(read_count(batch_start_line_, words_.line_counter()));
    for (size_t s = 0; s < kRefsPerBlock; ++s) {
      // While the text block has room for any word, the word is encoded in
      // its place; near the end of the block it goes to word_ first, to
      // see whether it fits.
      uint8_t* const in_place = pool.block(text_slot) + text_used;
      const bool roomy = text_used + kMaxLinePiece + 1 <= kTextBlockLimit;
      if (pending_) {
        pending_ = false;
      } else if (!words_.next_word(roomy ? in_place : word_)) {
        return false;
      } else if (roomy) {
        pointers[s] = make_word_ref(text_slot, text_used);
        text_used += words_.length() + 1;
        ++batch.size;
        continue;
      }
      const size_t length = words_.length();
      if (text_used + length + 1 > kTextBlockLimit) {
        if (next_slot >= pool.size()) {
          pending_ = true;
          return true;
        }
        text_slot = next_slot++;
        text_used = 0;
      }
      pointers[s] = make_word_ref(text_slot, text_used);
      std::memcpy(pool.block(text_slot) + text_used, word_, length + 1);
      text_used += length + 1;
      ++batch.size;
    }
  }
}

// What the reading thread shows and logs for one input: straight through,
// or, while the batch before is still being sorted and written on the batch
// thread, recorded until that batch's calls have been made, so that the
// display and the log come out as when one thread does it all. Used from the
// reading thread alone.
class ReadingSide final : public ProgressDisplay, public LineRecords {
 public:
  ReadingSide(ProgressDisplay& display, RejectLog& log, const std::string& file_name)
      : display_(display), log_(log), file_name_(file_name) {}

  // `settle` is called when keeping more is not worth its memory: it waits
  // for the batch thread and releases.
  void when_full(std::function<void()> settle) { settle_ = std::move(settle); }

  // Starts keeping the calls.
  void keep() { keeping_ = true; }
  // Makes the kept calls, then lets the rest through. A record that cannot
  // be logged throws the log's error.
  void release() {
    keeping_ = false;
    kept_.replay(CallTargets{
        ProgressReplay(display_),
        [this](LineRecordCall, RejectReason reason, RecordText text, int64_t line_no, Bytes line) {
          log_.log_reject(file_name_, line.data, line_no, reason, text);
        }});
  }
  // Forgets the kept calls: the batch before failed, so one thread would
  // never have got this far.
  void discard() {
    keeping_ = false;
    kept_.forget();
  }

  void begin(std::string_view file, std::optional<Count> first) override {
    target().begin(file, first);
    settle_when_full();
  }
  void update(const Count& count) override {
    target().update(count);
    settle_when_full();
  }
  void end() override {
    target().end();
    settle_when_full();
  }
  void record(const uint8_t* line, int64_t line_no, RejectReason reason, RecordText text) override {
    if (keeping_) {
      kept_.add<LineRecordCall>(reason, text, line_no, bytes_with_nul(line));
      settle_when_full();
    } else {
      log_.log_reject(file_name_, line, line_no, reason, text);
    }
  }

 private:
  using KeptCalls = CallLog<CallKinds<BeginCall, UpdateCall, EndCall, LineRecordCall>>;
  // Past this the reading thread waits for the batch thread instead.
  static constexpr size_t kKeepLimit = 32 * 1024;

  ProgressDisplay& target() { return keeping_ ? kept_progress_ : display_; }
  void settle_when_full() {
    if (keeping_ && kept_.bytes() > kKeepLimit && settle_) settle_();
  }

  ProgressDisplay& display_;
  RejectLog& log_;
  const std::string& file_name_;
  bool keeping_ = false;
  KeptCalls kept_;
  ProgressRecorder<KeptCalls> kept_progress_{kept_};
  std::function<void()> settle_;
};

// Two pools, filled in turn: while one batch is sorted and written on the
// batch thread, the next is read into the other pool. Batches are cut where
// one pool alone cuts them, so the runs are the same either way. Used from
// the reading thread.
class RunPipeline {
 public:
  RunPipeline(const BlockPool& pool, size_t thread_budget, RunReport& report)
      : first_(pool), first_batch_(pool), thread_budget_(thread_budget), report_(report) {}

  // The batch to fill next.
  Batch& batch_to_fill() { return filling_second_ ? *second_batch_ : first_batch_; }

  // The work on a full batch: its sort on the threads given and its run
  // file, reporting to the display given; it returns the duplicates that
  // count as dropped.
  using BatchWork = std::function<int64_t(Batch&, size_t sort_threads, ProgressDisplay&)>;

  // Runs `work` on the full batch_to_fill(): on the batch thread when there
  // is one, and then what `reading` shows and logs is kept until the next
  // call or settle().
  void sort_and_write(BatchWork work, ReadingSide& reading) {
    Batch& batch = batch_to_fill();
    if (!threaded()) {
      report_.duplicates_dropped +=
          work(batch, sort_thread_count(thread_budget_), report_.progress);
      return;
    }
    settle(reading);
    worker_->post([this, work = std::move(work), &batch] {
      dropped_ = work(batch, sort_thread_count(thread_budget_ - 1), batch_progress_);
    });
    filling_second_ = !filling_second_;
    reading.keep();
  }

  // Waits for the batch thread, makes its progress calls, then releases
  // `reading`. The batch thread's failure is thrown, and then what
  // `reading` kept is dropped; so is a failure to log a kept record.
  void settle(ReadingSide& reading) {
    if (!worker_) return;
    try {
      const std::exception_ptr failure = worker_->wait();
      batch_calls_.replay(ProgressReplay(report_.progress));
      if (failure) std::rethrow_exception(failure);
    } catch (...) {
      reading.discard();
      throw;
    }
    report_.duplicates_dropped += std::exchange(dropped_, 0);
    reading.release();
  }

 private:
  // Claims the second pool and the thread on the first full batch; without
  // them, or with a budget of one thread, everything stays on the reading
  // thread.
  bool threaded() {
    if (tried_) return worker_.has_value();
    tried_ = true;
    if (thread_budget_ < 2) return false;
    second_.emplace(first_.size(), PoolShortfall::kAccepted);
    if (second_->size() != first_.size()) {
      second_.reset();
      return false;
    }
    second_batch_.emplace(*second_);
    try {
      worker_.emplace();
    } catch (const std::system_error&) {
      second_batch_.reset();
      second_.reset();
      return false;
    }
    return true;
  }

  const BlockPool& first_;
  Batch first_batch_;
  // The reading thread keeps a thread of the budget for itself.
  const size_t thread_budget_;
  RunReport& report_;
  std::optional<BlockPool> second_;
  std::optional<Batch> second_batch_;
  bool filling_second_ = false;
  bool tried_ = false;
  // The batch thread's while a job runs.
  int64_t dropped_ = 0;
  CallLog<CallKinds<BeginCall, UpdateCall, EndCall>> batch_calls_;
  ProgressRecorder<decltype(batch_calls_)> batch_progress_{batch_calls_};
  // The batch thread; last: joined before the pools go.
  std::optional<SerialWorker> worker_;
};

}  // namespace

BuiltRuns build_runs(const MergeJob& job, std::unique_ptr<InputFile> first_input,
                     const BlockPool& pool, WordFile& out, RejectLog& reject_log,
                     RunReport& report) {
  ProgressDisplay& progress = report.progress;
  bool runs_flag = job.inputs.size() > 1;
  BuiltRuns built;
  RunRoles& runs = built.runs;
  std::optional<TopComments> top_comments;
  if (job.keep_top_comments) top_comments.emplace(out);
  RunPipeline pipeline(pool, job.thread_budget, report);
  for (const InputEntry& entry : job.inputs) {
    // The first input comes opened; the others are opened here.
    WordReader words(entry, job.conversion, reject_log, top_comments ? &*top_comments : nullptr,
                     TextReader::kDefaultBufferSize, std::move(first_input));
    if (!words.open()) fatal_error(Message::kCannotOpen, entry.path);
    progress.begin(entry.path, read_count(0, 0));
    ReadingSide reading(progress, reject_log, entry.path);
    reading.when_full([&] { pipeline.settle(reading); });
    words.send_records_to(reading);
    BatchFiller filler(words, reading);
    // The sort of a filled batch and the run file it becomes, with the line
    // numbers of its progress taken now: reading goes on meanwhile.
    const auto run_work = [&] {
      return [&job, role = entry.role, number = static_cast<int>(runs.size()),
              start = filler.batch_start_line(), counter = words.line_counter()](
                 Batch& batch, size_t sort_threads, ProgressDisplay& shown) -> int64_t {
        shown.update(read_count(start, counter));
        sort_batch_on_threads(batch, start, counter, sort_threads, shown);
        const BatchWords written = write_batch_as_run(*job.run_directory, number, batch, role,
                                                      job.duplicates, start, counter, shown);
        // The copies a subtracted list repeats are no words of the output's.
        return role == InputRole::kAdd ? written.dropped : 0;
      };
    };
    try {
      while (filler.fill(pipeline.batch_to_fill().pool, pipeline.batch_to_fill())) {
        runs_flag = true;
        pipeline.sort_and_write(run_work(), reading);
        runs.push_back(entry.role);
      }
      pipeline.settle(reading);
    } catch (...) {
      // What came before the failure is shown and logged first, unless the
      // batch thread failed earlier still, which then ends the run instead.
      pipeline.settle(reading);
      throw;
    }
    words.send_records_to_log();
    Batch& batch = pipeline.batch_to_fill();
    // An input of comments only leaves them as the whole output.
    top_comments.reset();
    progress.update(read_count(filler.batch_start_line(), words.line_counter()));
    sort_batch(batch, filler.batch_start_line(), words.line_counter(), job.thread_budget, progress);
    if (!runs_flag) {
      progress.end();
      progress.begin(out.name(), std::nullopt);
      const BatchWords written = write_batch_to_output(
          out, batch, job.duplicates, filler.batch_start_line(), words.line_counter(), progress);
      report.words_written = written.written;
      report.duplicates_dropped += written.dropped;
    } else {
      const BatchWords written = write_batch_as_run(
          *job.run_directory, static_cast<int>(runs.size()), batch, entry.role, job.duplicates,
          filler.batch_start_line(), words.line_counter(), progress);
      if (entry.role == InputRole::kAdd) report.duplicates_dropped += written.dropped;
      runs.push_back(entry.role);
    }
    progress.end();
    if (entry.role == InputRole::kAdd) built.kept_lines += words.line_counter();
  }
  return built;
}

}  // namespace termsift
