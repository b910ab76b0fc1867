/*
 * Writes a sorted batch either to a temporary run file of its own or onto the end of the output
 * file. Both entry points open the file in their own way and then share write_sorted_batch, which
 * drops repeated words on request, reports progress and closes the file. A file that cannot be
 * opened and a write or close that fails both end in fatal_error.
 */
#include "sortmerge/run_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace termsift {

// The directory is joined as it stands, so temp_dir must already end in a separator. Number 7
// gives SF0007.TMP, and 12345 gives SF12345.TMP.
std::string run_file_name(const std::string& temp_dir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "SF%04d.TMP", number);
  return temp_dir + name;
}

// The one header line holds for the whole file, so words with different delete flags cannot share
// a run.
void create_run_file(TextWriter& out, const std::string& path, bool delete_flag) {
  if (!out.open(path, TextWriter::Mode::kCreateFresh)) {
    fatal_error(Message::msg_cannot_open, path);
  }
  out.write(delete_flag ? "1\n" : "0\n", 2);
}

namespace {

// Writes the words of `batch` to `out` (the file `path`) in `form`, closes
// it.
void write_sorted_batch(TextWriter& out, const std::string& path,
                        const Batch& batch, DictionaryForm form,
                        Duplicates duplicates, int32_t batch_start_line,
                        int32_t line_counter) {
  const bool collapse = duplicates == Duplicates::kCollapse;
  // Null until a word is written, so an empty first word is not taken for a duplicate. Later it
  // points into the batch's own text, not to a copy.
  const char* previous = nullptr;
  size_t previous_length = 0;
  int32_t done = batch_start_line;
  const size_t n = batch.size;
  size_t k = 0;
  // The body runs once even for an empty batch, which writes no words but still shows progress.
  do {
    show_progress("%swrite  %6ld/%6ld line(s)", kRestoreCursor,
                  static_cast<long>(done), static_cast<long>(line_counter));
    const size_t block_end = std::min(n, k + kRefsPerBlock);
    done += static_cast<int32_t>(block_end - k);
    for (; k < block_end; ++k) {
      const char* word = batch.word(k);
      const size_t length = std::strlen(word);
      // Comparing with the last written word alone is enough because sorting has put equal words
      // side by side.
      if (previous != nullptr && collapse && length == previous_length &&
          std::memcmp(previous, word, length) == 0) {
        continue;
      }
      previous = word;
      previous_length = length;
      write_word(out, form, reinterpret_cast<const uint8_t*>(word), length);
      if (out.failed()) fatal_error(Message::msg_disk_full, path);
    }
  } while (k < n);
  show_progress("%swrite  %6ld/%6ld line(s)", kRestoreCursor,
                static_cast<long>(line_counter), static_cast<long>(line_counter));
  if (!out.close()) fatal_error(Message::msg_disk_full, path);
}

}  // namespace

void write_batch_as_run(const std::string& path, const Batch& batch,
                        bool delete_flag, Duplicates duplicates,
                        int32_t batch_start_line, int32_t line_counter) {
  TextWriter out;
  create_run_file(out, path, delete_flag);
  // Run files hold code words as they are: the COD form.
  write_sorted_batch(out, path, batch, DictionaryForm::kCod, duplicates,
                     batch_start_line, line_counter);
}

void append_batch_to_output(const std::string& path, const Batch& batch,
                            DictionaryForm form, Duplicates duplicates,
                            int32_t batch_start_line, int32_t line_counter) {
  // The writer takes its line ending from the output form, and no header line is written here.
  TextWriter out(TextWriter::kDefaultBufferSize, line_end_of(form));
  if (!out.open(path, TextWriter::Mode::kAppend)) {
    fatal_error(Message::msg_cannot_open, path);
  }
  write_sorted_batch(out, path, batch, form, duplicates, batch_start_line,
                     line_counter);
}

}  // namespace termsift
