#include "sort/run_file.h"

#include <algorithm>
#include <cstring>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "platform/console.h"
#include "platform/interrupt_cleanup.h"
#include "platform/text_file.h"

namespace termsift {

std::string run_file_name(const std::string& temp_dir, int number) {
  // Room for the directory and the longest name after it.
  std::string name(temp_dir.size() + 32, '\0');
  name.resize(format_run_file_name(name.data(), name.size(), temp_dir, number));
  return name;
}

std::string open_run_file(TextWriter& out, const std::string& temp_dir, int number) {
  // Every file of this run is numbered below it, so the range holds them all.
  set_cleanup_run_numbers(0, number + 1);
  std::string path = run_file_name(temp_dir, number);
  if (!out.open(path, TextWriter::Mode::kCreateFresh)) {
    fatal_error(Message::msg_cannot_open, path);
  }
  return path;
}

std::string create_run_file(TextWriter& out, const std::string& temp_dir, int number,
                            bool delete_flag) {
  std::string path = open_run_file(out, temp_dir, number);
  out.write(delete_flag ? "1\n" : "0\n", 2);
  return path;
}

void close_run_file(TextWriter& out, const std::string& path) {
  if (!out.close()) fatal_error(Message::msg_disk_full, path);
}

namespace {

constexpr size_t kPrefetchAhead = 16;

// Writes the words of `batch` to `out`.
void write_sorted_batch(WordFile& out, const Batch& batch, Duplicates duplicates,
                        int64_t batch_start_line, int64_t line_counter) {
  const bool collapse = duplicates == Duplicates::kCollapse;
  const char* previous = nullptr;
  size_t previous_length = 0;
  int64_t done = batch_start_line;
  const size_t n = batch.size;
  size_t k = 0;
  do {
    show_progress("%swrite  %6lld/%6lld line(s)", kRestoreCursor, static_cast<long long>(done),
                  static_cast<long long>(line_counter));
    const size_t block_end = std::min(n, k + kRefsPerBlock);
    done += static_cast<int64_t>(block_end - k);
    for (; k < block_end; ++k) {
      // The words lie in the pool in the order they were read: each one
      // is a cache miss unless it is asked for well ahead.
      if (k + kPrefetchAhead < n) __builtin_prefetch(batch.word(k + kPrefetchAhead));
      const char* word = batch.word(k);
      const size_t length = std::strlen(word);
      if (previous != nullptr && collapse && length == previous_length &&
          std::memcmp(previous, word, length) == 0) {
        continue;
      }
      previous = word;
      previous_length = length;
      out.write_word(reinterpret_cast<const uint8_t*>(word), length);
    }
  } while (k < n);
  show_progress("%swrite  %6lld/%6lld line(s)", kRestoreCursor,
                static_cast<long long>(line_counter), static_cast<long long>(line_counter));
}

}  // namespace

void write_batch_as_run(const std::string& temp_dir, int number, const Batch& batch,
                        bool delete_flag, Duplicates duplicates, int64_t batch_start_line,
                        int64_t line_counter) {
  // Run files hold code words as they are: the COD form.
  WordFile run(DictionaryForm::kCod, run_file_name(temp_dir, number));
  create_run_file(run.writer(), temp_dir, number, delete_flag);
  write_sorted_batch(run, batch, duplicates, batch_start_line, line_counter);
  close_run_file(run.writer(), run.name());
}

void write_batch_to_output(WordFile& out, const Batch& batch, Duplicates duplicates,
                           int64_t batch_start_line, int64_t line_counter) {
  write_sorted_batch(out, batch, duplicates, batch_start_line, line_counter);
}

}  // namespace termsift
