/*
 * Passes the words of a merge to the output file and its rejected words and lines to the reject
 * log, while written_ counts words for the progress display. Construction begins the display and
 * finish ends it, so finish comes after the last word.
 */
#include "merge/merge_output.h"

#include <cstring>

#include "coding/format.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

constexpr int64_t kProgressStep = 1024;

}  // namespace

MergeOutput::MergeOutput(WordFile& out, std::optional<int64_t> expected_total,
                         RejectLog& reject_log, ProgressDisplay& progress)
    : out_(out), expected_total_(expected_total), reject_log_(reject_log), progress_(progress) {
  progress_.begin(out_.name(), count());
}

ProgressDisplay::Count MergeOutput::count() const {
  return {ProgressDisplay::Step::kMerge, written_, expected_total_};
}

void MergeOutput::write_word(const uint8_t* word, size_t length) {
  if (++written_ % kProgressStep == 0) progress_.update(count());
  out_.write_word(word, length);
}

// Gives the updates that as many write_word calls would: from 1000, 2100 more words report 1024,
// 2048 and 3072, then leave 3100. A multiple already reached is not reported again.
void MergeOutput::count_written(int64_t words) {
  const int64_t end = written_ + words;
  for (int64_t at = (written_ / kProgressStep + 1) * kProgressStep; at <= end;
       at += kProgressStep) {
    written_ = at;
    progress_.update(count());
  }
  written_ = end;
}

void MergeOutput::reject_word(const uint8_t* word, size_t length, RejectReason reason,
                              const std::string& file_name, int64_t line_no) {
  // log_reject is given no length, so the word is copied and NUL-terminated; length must not
  // exceed kMaxLinePiece.
  uint8_t text[kMaxLinePiece + 1];
  std::memcpy(text, word, length);
  text[length] = 0;
  reject_log_.log_reject(file_name, text, line_no, reason, RecordText::kAsKana);
}

void MergeOutput::reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                              RejectReason reason, RecordText text) {
  reject_log_.log_reject(file_name, line, line_no, reason, text);
}

// Shows the exact total: after 1500 single writes the display still stands at 1024.
void MergeOutput::finish() {
  progress_.update(count());
  progress_.end();
}

}  // namespace termsift
