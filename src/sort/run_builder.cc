#include "sort/run_builder.h"

#include <cstring>
#include <optional>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "input/word_reader.h"
#include "sort/block_quicksort.h"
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
  Batch batch(pool);
  for (const InputEntry& entry : job.inputs) {
    // The first input comes opened; the others are opened here.
    WordReader words(entry, job.conversion, reject_log, top_comments ? &*top_comments : nullptr,
                     TextReader::kDefaultBufferSize, std::move(first_input));
    if (!words.open()) fatal_error(Message::kCannotOpen, entry.path);
    progress.begin(entry.path, read_count(0, 0));
    BatchFiller filler(words, progress);
    const auto sort_filled_batch = [&] {
      progress.update(read_count(filler.batch_start_line(), words.line_counter()));
      sort_batch(batch, filler.batch_start_line(), words.line_counter(), job.thread_budget,
                 progress);
    };
    const auto write_as_run = [&] {
      const BatchWords written = write_batch_as_run(
          *job.run_directory, static_cast<int>(runs.size()), batch, entry.role, job.duplicates,
          filler.batch_start_line(), words.line_counter(), progress);
      // The copies a subtracted list repeats are no words of the output's.
      if (entry.role == InputRole::kAdd) report.duplicates_dropped += written.dropped;
      runs.push_back(entry.role);
    };
    while (filler.fill(pool, batch)) {
      runs_flag = true;
      sort_filled_batch();
      write_as_run();
    }
    // An input of comments only leaves them as the whole output.
    top_comments.reset();
    sort_filled_batch();
    if (!runs_flag) {
      progress.end();
      progress.begin(out.name(), std::nullopt);
      const BatchWords written = write_batch_to_output(
          out, batch, job.duplicates, filler.batch_start_line(), words.line_counter(), progress);
      report.words_written = written.written;
      report.duplicates_dropped += written.dropped;
    } else {
      write_as_run();
    }
    progress.end();
    if (entry.role == InputRole::kAdd) built.kept_lines += words.line_counter();
  }
  return built;
}

}  // namespace termsift
