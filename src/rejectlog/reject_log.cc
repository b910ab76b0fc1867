#include "rejectlog/reject_log.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/fatal_error.h"
#include "coding/format.h"
#include "coding/transcode.h"
#include "platform/file_system.h"

namespace termsift {

namespace {

// Each 12 characters wide, so that the lines of the log stay in columns.
constexpr std::array<std::string_view, 4> kReasonTexts = {"Invalid word", "Comment     ",
                                                          "Deleted     ", "Not found   "};
static_assert(kReasonTexts[0].size() == 12 && kReasonTexts[1].size() == 12 &&
              kReasonTexts[2].size() == 12 && kReasonTexts[3].size() == 12);

}  // namespace

RejectLog::RejectLog(std::string path, DictionaryForm out_form)
    : path_(std::move(path)),
      // A COD-form output still gets a log people can read.
      kana_form_(form_rules(out_form).text_encoding),
      log_(4096, line_end_of(kana_form_)) {}

void RejectLog::open_log() {
  // Emptied once, by the first record; a record after close() is appended
  // rather than wiping the records before it. Never through a link planted
  // at the name: that would overwrite whatever file it points to.
  const TextWriter::Mode mode =
      created_ ? TextWriter::Mode::kAppendNoFollow : TextWriter::Mode::kTruncateNoFollow;
  created_ = true;
  if (!log_.open(path_, mode)) fatal_error(Message::msg_cannot_open, path_);
}

void RejectLog::log_reject(std::string_view file_name, const uint8_t* line, int64_t line_no,
                           RejectReason reason, RecordText text) {
  if (!log_.is_open()) open_log();

  // The name is written as bytes, never through a format: paths may hold '%'.
  log_.write(file_name.data(), file_name.size());
  char number[32];
  const int number_size =
      std::snprintf(number, sizeof number, "  %6lld : ", static_cast<long long>(line_no));
  log_.write(number, static_cast<size_t>(number_size));
  const std::string_view reason_text = kReasonTexts[static_cast<size_t>(reason)];
  log_.write(reason_text.data(), reason_text.size());
  log_.write(" : ", 3);

  switch (text) {
    case RecordText::kAsKana: write_converted(line); break;
    case RecordText::kAsReadShiftJis: write_as_read(line, DictionaryForm::kFullWidth); break;
    case RecordText::kAsReadUtf8: write_as_read(line, DictionaryForm::kUtf8); break;
    case RecordText::kAsReadEucJp: write_as_read(line, DictionaryForm::kEucJp); break;
  }
  if (log_.failed()) fatal_error(Message::msg_disk_full, path_);
}

void RejectLog::write_as_read(const uint8_t* line, DictionaryForm encoding) {
  size_t length = std::strlen(reinterpret_cast<const char*>(line));
  if (encoding != kana_form_) {
    converted_.clear();
    transcode(line, length, encoding, kana_form_, converted_);
    line = reinterpret_cast<const uint8_t*>(converted_.data());
    length = converted_.size();
  }
  log_.write(line, length);
  if (length == 0 || line[length - 1] != '\n') log_.write("\n", 1);
}

void RejectLog::write_converted(const uint8_t* line) {
  size_t length = 0;
  while (line[length] != '\n' && line[length] != 0) ++length;
  write_word(log_, kana_form_, line, length);
}

bool RejectLog::can_record() const { return is_open() || can_open_another_file(); }

void RejectLog::close() {
  if (!log_.is_open()) return;
  if (!log_.close()) fatal_error(Message::msg_disk_full, path_);
}

}  // namespace termsift
