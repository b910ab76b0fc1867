#include "merge/merge_output.h"

#include <cstring>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "platform/console.h"

namespace termsift {

namespace {

constexpr int64_t kProgressStep = 1024;

}  // namespace

MergeOutput::MergeOutput(WordFile& out, std::optional<int64_t> expected_total,
                         RejectLog& reject_log)
    : out_(out), expected_total_(expected_total), reject_log_(reject_log) {
  const char* name = out_.name().c_str();
  if (expected_total_) {
    show_progress("%-15s  %smerge       0/%6lld line(s)", name, kSaveCursor,
                  static_cast<long long>(*expected_total_));
  } else {
    show_progress("%-15s  %smerge       0 line(s)", name, kSaveCursor);
  }
}

void MergeOutput::show_count(const char* line_end) {
  if (expected_total_) {
    show_progress("%smerge  %6lld/%6lld line(s)%s", kRestoreCursor,
                  static_cast<long long>(written_), static_cast<long long>(*expected_total_),
                  line_end);
  } else {
    show_progress("%smerge  %6lld line(s)%s", kRestoreCursor, static_cast<long long>(written_),
                  line_end);
  }
}

void MergeOutput::write_word(const uint8_t* word, size_t length) {
  if (++written_ % kProgressStep == 0) show_count("");
  out_.write_word(word, length);
}

void MergeOutput::reject_word(const uint8_t* word, size_t length, RejectReason reason,
                              const std::string& file_name, int64_t line_no) {
  uint8_t text[kMaxLinePiece + 1];
  std::memcpy(text, word, length);
  text[length] = 0;
  reject_log_.log_reject(file_name, text, line_no, reason, RecordText::kAsKana);
}

void MergeOutput::reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                              RejectReason reason, RecordText text) {
  reject_log_.log_reject(file_name, line, line_no, reason, text);
}

void MergeOutput::finish() { show_count("\n"); }

}  // namespace termsift
