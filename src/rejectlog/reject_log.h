// The log of every line and word that does not reach the output for a
// reason the user should see. Its new file is made only when the first
// record of the run is written, so a clean run leaves the log of an earlier
// run alone; it replaces the old log whole when it is committed with the
// output, and until then, and after any error or interruption, the old log
// stays as it was. Its name is placed as an output's is (AtomicOutput): a
// hard link there keeps its old content, a symbolic link is replaced unless
// it leads to a FIFO, a device or a descriptor the process holds, which
// are written in place.
//
// Thread safety: used by one thread at a time: the thread that merges, or the
// sink thread while one runs. A reader on a thread of its own hands its
// records over instead (LineRecords, input/word_reader.h).
#ifndef TERMSIFT_REJECTLOG_REJECT_LOG_H_
#define TERMSIFT_REJECTLOG_REJECT_LOG_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "coding/dictionary_form.h"
#include "platform/atomic_output.h"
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

// Ends the program with the message for a failed step of the commit of a
// file the run writes whole (the output, the log): the file's name with
// what the error says (a full disk, too many open files, an access error),
// or, once the renames are made, that the new files stand unsynced.
[[noreturn]] void commit_failed(const AtomicOutput::CommitError& error);

// The notice the output's and the log's AtomicOutput::open give before they
// wait for a FIFO's reader: the program is not hung, it waits.
void tell_waiting_for_reader(const std::string& path);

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

  // The records written this run for `reason`.
  int64_t records(RejectReason reason) const { return records_[static_cast<size_t>(reason)]; }
  // True once the log was written this run.
  bool written() const { return created_; }

  // True from the first record until close().
  bool is_open() const { return log_.is_open(); }

  // True when a record could be written now: the log is open, or one more
  // file can be opened for it. A merge pass that opens many files keeps
  // this true, since the first record may come in its middle.
  bool can_record() const;

  // Writes the records out and stores the new log ahead of its commit,
  // when it is open: every step that can fail for want of room, while the
  // old log still stands. A failure ends the program through fatal_error
  // (disk full, or an access error naming the log).
  void prepare_commit();
  // Puts the stored log under its name, replacing the old one.
  // REQUIRES: prepare_commit() was the last call on the log.
  void publish();
  // Puts the stored log and the prepared `output` under their names as one
  // commit (AtomicOutput::publish_together), the output first: both new, or
  // after a failure both old. A failure ends the program through
  // fatal_error, naming the file it concerns.
  // REQUIRES: prepare_commit() was the last call on the log.
  void publish_with(AtomicOutput& output);
  // prepare_commit(), then publish(). A record after close() is appended to
  // the committed log.
  void close();

 private:
  void open_log();
  void write_converted(const uint8_t* line);
  void write_as_read(const uint8_t* line, DictionaryForm encoding);

  std::string path_;
  DictionaryForm kana_form_;  // any form but kCod
  TextWriter log_;
  AtomicOutput file_{CleanupSlot::kRejectLog};
  std::string converted_;             // a line shown in another encoding than its own
  std::string named_file_;            // the file of the last record, as the caller gave it
  std::string shown_file_;            // and as its records show it (shown_name)
  bool created_ = false;              // the log has been committed once this run
  std::array<int64_t, 4> records_{};  // by RejectReason
};

}  // namespace termsift

#endif  // TERMSIFT_REJECTLOG_REJECT_LOG_H_
