// The log of every line and word that does not reach the output for a
// reason the user should see. It is created, emptying an old one, only when
// the first record of the run is written, so a clean run leaves the log of
// an earlier run alone. A symbolic link at its name is replaced by a new
// file, never written through; a FIFO or a device there is written in place.
#ifndef TERMSIFT_REJECTLOG_REJECT_LOG_H_
#define TERMSIFT_REJECTLOG_REJECT_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "coding/dictionary_form.h"
#include "platform/text_file.h"
#include "rejectlog/reject_reason.h"

namespace termsift {

// How a record shows its line.
enum class RecordText : uint8_t {
  // The line's bytes up to its NUL as read from an input in Shift-JIS, UTF-8
  // or EUC-JP, then a newline unless they end in one: every record ends
  // with its own line end. In a log of another encoding they are converted
  // to it.
  kAsReadShiftJis,
  kAsReadUtf8,
  kAsReadEucJp,
  // The bytes up to the first '\n' or NUL as kana in the log's form, then
  // a newline: makes a code word or a COD-form line readable.
  kAsKana,
};

// How a line of an input in `form` is shown as it was read.
constexpr RecordText as_read_from(DictionaryForm form) {
  switch (form) {
    case DictionaryForm::kUtf8: return RecordText::kAsReadUtf8;
    case DictionaryForm::kEucJp: return RecordText::kAsReadEucJp;
    case DictionaryForm::kFullWidth:
    case DictionaryForm::kCod: break;
  }
  return RecordText::kAsReadShiftJis;
}

// The log's name in the current directory.
inline constexpr const char* kRejectLogName = "DEL_WORD.!!!";

class RejectLog {
 public:
  // `path` is relative to the current directory; it is also the name the
  // error messages show. The log is in the form of the output `out_form`
  // of the run: for a UTF-8 or EUC-JP output a text of that encoding with
  // LF line ends, else Shift-JIS with CR LF; kana it writes are in that
  // form, the lines it shows as read are as they were read when their input
  // is in the log's encoding and converted to it when it is not.
  explicit RejectLog(std::string path = kRejectLogName,
                     DictionaryForm out_form = DictionaryForm::kFullWidth);

  // Writes one record: "<file_name>  <line_no, 6 columns> : <reason> : "
  // followed by the line, shown as `text` says.
  // Ends the program through fatal_error when the log cannot be created or
  // written.
  // REQUIRES: `line` is NUL-terminated.
  void log_reject(std::string_view file_name, const uint8_t* line, int64_t line_no,
                  RejectReason reason, RecordText text);

  const std::string& path() const { return path_; }

  // True from the first record until close().
  bool is_open() const { return log_.is_open(); }

  // True when a record could be written now: the log is open, or one more
  // file can be opened for it. A merge pass that opens many files keeps
  // this true, since the first record may come in its middle.
  bool can_record() const;

  // Flushes and closes the log when it is open; a failure is the disk-full
  // error naming the log.
  void close();

 private:
  void open_log();
  void write_converted(const uint8_t* line);
  void write_as_read(const uint8_t* line, DictionaryForm encoding);

  std::string path_;
  DictionaryForm kana_form_;  // any form but kCod
  TextWriter log_;
  std::string converted_;  // a line shown in another encoding than its own
  bool created_ = false;   // the log has been emptied once this run
};

}  // namespace termsift

#endif  // TERMSIFT_REJECTLOG_REJECT_LOG_H_
