#include "sort/run_builder.h"

#include <cstring>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "input/word_reader.h"
#include "platform/console.h"
#include "sort/block_quicksort.h"
#include "sort/run_file.h"

namespace termsift {

namespace {

void show_read(int64_t batch_start_line, int64_t line_counter) {
  show_progress("%sread   %6lld/%6lld line(s)", kRestoreCursor,
                static_cast<long long>(batch_start_line), static_cast<long long>(line_counter));
}

// Reads one input, batch after batch.
class BatchFiller {
 public:
  explicit BatchFiller(WordReader& words) : words_(words) {}

  int64_t batch_start_line() const { return batch_start_line_; }

  // Fills `batch` from the pool; true when it ended because the pool is
  // full, false when the input has ended.
  bool fill(const BlockPool& pool, Batch& batch);

 private:
  WordReader& words_;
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
      if (batch.pointer_block_count == 0) fatal_error(Message::msg_out_of_memory);
      return true;
    }
    WordRef* pointers = pool.pointer_block(next_slot++);
    batch.pointer_blocks[batch.pointer_block_count++] = pointers;
    show_read(batch_start_line_, words_.line_counter());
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
                     const BlockPool& pool, WordFile& out, RejectLog& reject_log) {
  bool runs_flag = job.inputs.size() > 1;
  BuiltRuns built;
  RunFlags& runs = built.runs;
  TopComments top_comments;
  if (job.keep_top_comments) top_comments = TopComments(out);
  Batch batch(pool);
  for (const InputEntry& entry : job.inputs) {
    // The first input comes opened; the others are opened here.
    WordReader words(entry, job.conversion, reject_log, top_comments,
                     TextReader::kDefaultBufferSize, std::move(first_input));
    if (!words.open()) fatal_error(Message::msg_cannot_open, entry.path);
    show_progress("%-15s  %sread        0/     0 line(s)", entry.path.c_str(), kSaveCursor);
    BatchFiller filler(words);
    const auto sort_filled_batch = [&] {
      show_read(filler.batch_start_line(), words.line_counter());
      sort_batch(batch, filler.batch_start_line(), words.line_counter());
    };
    const auto write_as_run = [&] {
      write_batch_as_run(job.temp_dir, static_cast<int>(runs.size()), batch, entry.delete_flag,
                         job.duplicates, filler.batch_start_line(), words.line_counter());
      runs.push_back(entry.delete_flag);
    };
    while (filler.fill(pool, batch)) {
      runs_flag = true;
      sort_filled_batch();
      write_as_run();
    }
    // An input of comments only leaves them as the whole output.
    top_comments.stop();
    sort_filled_batch();
    if (!runs_flag) {
      show_progress("\n%-15s  %s", out.name().c_str(), kSaveCursor);
      write_batch_to_output(out, batch, job.duplicates, filler.batch_start_line(),
                            words.line_counter());
    } else {
      write_as_run();
    }
    show_progress("\n");
    if (!entry.delete_flag) built.kept_lines += words.line_counter();
  }
  return built;
}

}  // namespace termsift
