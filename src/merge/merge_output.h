// The destination of one merge pass: the output file or an intermediate
// file, with the pass's progress display.
//
// Thread safety: with a sink thread (merge/sink_thread.h) every call is made on
// it, and it alone touches the output, the reject log and the progress
// display until the merge has ended.
#ifndef TERMSIFT_MERGE_MERGE_OUTPUT_H_
#define TERMSIFT_MERGE_MERGE_OUTPUT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "coding/word_file.h"
#include "merge/merge_core.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"
#include "ui/progress_display.h"

namespace termsift {

class MergeOutput final : public MergeSink {
 public:
  // Shows the pass's line naming `out` on `progress`. Words are written in
  // its form (intermediate files are always kCod). The progress shows the
  // written count against `expected_total` when there is one.
  MergeOutput(WordFile& out, std::optional<int64_t> expected_total, RejectLog& reject_log,
              ProgressDisplay& progress);

  void write_word(const uint8_t* word, size_t length) override;
  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override;
  void reject_line(const std::string& file_name, const uint8_t* line, int64_t line_no,
                   RejectReason reason, RecordText text) override;

  // Counts `words` written to the output by other means, and shows the
  // progress that writing them here would have shown.
  void count_written(int64_t words);

  // Shows the last progress line. The file stays open: an intermediate
  // file is closed by its pass (close_run_file), the output is put in place
  // by the driver.
  void finish();

  // The words written so far.
  int64_t written() const { return written_; }

 private:
  ProgressDisplay::Count count() const;

  WordFile& out_;
  std::optional<int64_t> expected_total_;
  RejectLog& reject_log_;
  ProgressDisplay& progress_;
  int64_t written_ = 0;
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_MERGE_OUTPUT_H_
