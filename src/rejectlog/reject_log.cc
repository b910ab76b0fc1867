#include "rejectlog/reject_log.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "coding/format.h"
#include "coding/transcode.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "ui/fatal_error.h"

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

void tell_waiting_for_reader(const std::string& path) {
  write_to_stderr(format_message(Message::kWaitingForReader, path));
}

void RejectLog::open_log() {
  // A record after close() is appended rather than wiping the records
  // before it, never through a link planted at the name since.
  if (created_) {
    if (!log_.open(path_, TextWriter::Mode::kAppendNoFollow)) {
      fatal_error(Message::kCannotOpen, path_);
    }
    return;
  }
  if (const std::optional<FileError> error =
          file_.open(path_, AtomicOutput::Unfinished::kUnnamed, tell_waiting_for_reader)) {
    file_failed(path_, failure_cause(error->error_number), Message::kCannotOpen);
  }
  log_.adopt(file_.take_descriptor(), file_.writeback());
}

void RejectLog::log_reject(std::string_view file_name, const uint8_t* line, int64_t line_no,
                           RejectReason reason, RecordText text) {
  if (!log_.is_open()) open_log();

  // The name is written as bytes, never through a format: paths may hold
  // '%'. A control character (a newline, say) would break the record's
  // line: it is shown as '?'. No byte of a multibyte character is one.
  // The records of one file follow each other: its name is converted once.
  if (file_name != named_file_ || shown_file_.empty()) {
    named_file_ = file_name;
    shown_file_ = shown_name(file_name);
  }
  for (const char c : shown_file_) {
    const auto byte = static_cast<unsigned char>(c);
    const char shown = byte < 0x20 || byte == 0x7F ? '?' : c;
    log_.write(&shown, 1);
  }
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
  if (log_.failed()) write_failed(path_, failure_cause(log_.error()));
  ++records_[static_cast<size_t>(reason)];
}

void RejectLog::write_as_read(const uint8_t* line, DictionaryForm encoding) {
  size_t length = std::strlen(reinterpret_cast<const char*>(line));
  // A Shift-JIS line goes into a Shift-JIS log as it was read; every other
  // log decodes strictly in its encoding, so any line is shown through it.
  if (encoding != DictionaryForm::kFullWidth || kana_form_ != DictionaryForm::kFullWidth) {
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

void commit_failed(const AtomicOutput::CommitError& error) {
  switch (error.step) {
    case AtomicOutput::CommitStep::kKeepingAccess:
      fatal_error(Message::kAccessNotKept, error.error.path);
    case AtomicOutput::CommitStep::kStoring:
    case AtomicOutput::CommitStep::kNaming: break;
    case AtomicOutput::CommitStep::kSyncingNames:
      fatal_error(Message::kNamesNotStored, error.error.path);
  }
  file_failed(error.error.path, failure_cause(error.error.error_number), Message::kAccessError);
}

void RejectLog::prepare_commit() {
  if (!log_.is_open()) return;
  if (created_) {
    // Appended to the committed log in place.
    if (!log_.close()) write_failed(path_, failure_cause(log_.error()));
    return;
  }
  created_ = true;
  const int written = log_.release();
  if (written < 0) write_failed(path_, failure_cause(log_.error()));
  if (const std::optional<AtomicOutput::CommitError> error = file_.prepare(written)) {
    commit_failed(*error);
  }
}

void RejectLog::publish() {
  if (const std::optional<AtomicOutput::CommitError> error = file_.publish()) {
    commit_failed(*error);
  }
}

void RejectLog::publish_with(AtomicOutput& output) {
  if (const std::optional<AtomicOutput::CommitError> error =
          AtomicOutput::publish_together(output, file_)) {
    commit_failed(*error);
  }
}

void RejectLog::close() {
  prepare_commit();
  publish();
}

}  // namespace termsift
