#include "sort/run_file.h"

#include <algorithm>
#include <cstring>

#include "coding/format.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "ui/fatal_error.h"

namespace termsift {

std::string open_run_file(TextWriter& out, const RunDirectory& directory, int number) {
  std::string path = directory.file_path(number);
  const int fd = directory.create_file(number);
  if (fd < 0) fatal_error(Message::kCannotOpen, path);
  out.adopt(fd);
  return path;
}

std::string create_run_file(TextWriter& out, const RunDirectory& directory, int number,
                            InputRole role) {
  std::string path = open_run_file(out, directory, number);
  out.write(role == InputRole::kSubtract ? "1\n" : "0\n", 2);
  return path;
}

void close_run_file(TextWriter& out, const std::string& path) {
  if (!out.close()) write_failed(path, failure_cause(out.error()));
}

namespace {

constexpr size_t kPrefetchAhead = 16;

// Writes the words of `batch` to `out`.
BatchWords write_sorted_batch(WordFile& out, const Batch& batch, Duplicates duplicates,
                              int64_t batch_start_line, int64_t line_counter,
                              ProgressDisplay& progress) {
  BatchWords words;
  const bool collapse = duplicates == Duplicates::kCollapse;
  const char* previous = nullptr;
  size_t previous_length = 0;
  int64_t done = batch_start_line;
  const size_t n = batch.size;
  size_t k = 0;
  // The body runs once even for an empty batch, so progress is still shown while no word is read.
  do {
    progress.update({ProgressDisplay::Step::kWrite, done, line_counter});
    const size_t block_end = std::min(n, k + kRefsPerBlock);
    // Raised before the block is written but shown only on the next pass, so the display counts
    // finished blocks.
    done += static_cast<int64_t>(block_end - k);
    for (; k < block_end; ++k) {
      // The words lie in the pool in the order they were read: each one
      // is a cache miss unless it is asked for well ahead.
      if (k + kPrefetchAhead < n) __builtin_prefetch(batch.word(k + kPrefetchAhead));
      const char* word = batch.word(k);
      const size_t length = std::strlen(word);
      // Sorting puts equal words side by side, so one look back suffices: a, a, b gives two
      // written and one dropped. The null test lets the first word through even when it is empty.
      if (previous != nullptr && collapse && length == previous_length &&
          std::memcmp(previous, word, length) == 0) {
        ++words.dropped;
        continue;
      }
      previous = word;
      previous_length = length;
      out.write_word(reinterpret_cast<const uint8_t*>(word), length);
      ++words.written;
    }
  } while (k < n);
  progress.update({ProgressDisplay::Step::kWrite, line_counter, line_counter});
  return words;
}

}  // namespace

BatchWords write_batch_as_run(const RunDirectory& directory, int number, const Batch& batch,
                              InputRole role, Duplicates duplicates, int64_t batch_start_line,
                              int64_t line_counter, ProgressDisplay& progress) {
  // Run files hold code words as they are: the COD form.
  WordFile run(DictionaryForm::kCod, directory.file_path(number));
  // The header must go out before the first word, as readers of a run take its first line for the
  // role.
  create_run_file(run.writer(), directory, number, role);
  const BatchWords words =
      write_sorted_batch(run, batch, duplicates, batch_start_line, line_counter, progress);
  close_run_file(run.writer(), run.name());
  return words;
}

BatchWords write_batch_to_output(WordFile& out, const Batch& batch, Duplicates duplicates,
                                 int64_t batch_start_line, int64_t line_counter,
                                 ProgressDisplay& progress) {
  return write_sorted_batch(out, batch, duplicates, batch_start_line, line_counter, progress);
}

}  // namespace termsift
