// Reading the words of one input file: every line is counted, comment lines
// are copied as top comments or logged, invalid lines are logged, and every
// other line is encoded into a code word. A Ctrl-Z that ends a Shift-JIS or
// COD-form file before more text is warned of. A line is one line whatever its
// length: a comment is one comment, and a line too long for a word is one
// invalid line, logged cut at a character.
#ifndef TERMSIFT_INPUT_WORD_READER_H_
#define TERMSIFT_INPUT_WORD_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/call_log.h"
#include "coding/dictionary_form.h"
#include "coding/dictionary_line.h"
#include "coding/form_rules.h"
#include "coding/word_file.h"
#include "input/input_file.h"
#include "job/merge_job.h"
#include "platform/text_file.h"
#include "rejectlog/reject_log.h"

namespace termsift {

// Where the comment lines above the first word of a single input go under
// /TC: the output, ahead of the words. It writes the output, so only a
// reader on the thread that writes the output may be given it.
class TopComments {
 public:
  // Copies into `out`, as the comments were read.
  explicit TopComments(WordFile& out) : out_(out) {}

  // Copies `size` bytes of a comment line; a long one comes in several.
  void copy(const uint8_t* bytes, size_t size);

 private:
  WordFile& out_;
};

// Takes the records of an input's comment and invalid lines in place of the
// reject log: a reader on a thread of its own hands them over with its
// words, so that they reach the log in the order of a reader on the merging
// thread.
class LineRecords {
 public:
  virtual ~LineRecords() = default;
  // As RejectLog::log_reject, for a line of this reader's file.
  virtual void record(const uint8_t* line, int64_t line_no, RejectReason reason,
                      RecordText text) = 0;
  // A warning about the file that the reader gives once it has ended;
  // written to standard error unless overridden.
  virtual void warn(const std::string& text);
};

// The calls to LineRecords as kinds of call (base/call_log.h), for a taker
// that hands them on. record: the reason, how the line shows, its number,
// the line with its NUL.
struct LineRecordCall : CallKind<RejectReason, RecordText, int64_t, Bytes> {};
// warn: the text.
struct WarnCall : CallKind<Bytes> {};

// A reader may run on a thread of its own (a read-ahead merge reads each
// input so): it then touches only its file, its buffers, the job's entry
// and tables, which stay as they are while it runs, and the LineRecords it
// sends its records to. Such a reader is given no top comments and sends
// no record to the reject log.
class WordReader {
 public:
  // The comment lines above the first word go to `top_comments` when it is
  // given, and are logged as every other comment line when it is null.
  // `opened`, when given, is the entry's file opened already (the first
  // input, whose form the output's may be); it is read from its start.
  WordReader(const InputEntry& entry, ConversionMode conversion, RejectLog& reject_log,
             TopComments* top_comments, size_t buffer_size,
             std::unique_ptr<InputFile> opened = nullptr);

  // Opens the file, unless it came opened, and tells its form; false when
  // it cannot be opened.
  bool open();
  // The form of the file. REQUIRES: open() succeeded.
  DictionaryForm form() const { return src_form_; }
  // True when the file is a regular file, whose reads never wait for a
  // writer. REQUIRES: open() succeeded.
  bool reads_regular_file() const { return reader_->reads_regular_file(); }

  // Sends the records of lines to `records` instead of the reject log, or
  // back to the log.
  void send_records_to(LineRecords& records) { records_ = &records; }
  void send_records_to_log() { records_ = nullptr; }

  // Reads lines until one encodes to a word, which it puts into `word`
  // (NUL-terminated); false at the end of the file. A read error is fatal.
  // At the end of a file that holds lines other than comments and blank
  // ones but not one word, a warning that names it goes to standard error,
  // once (from the thread that reads, when that is a thread of its own).
  // REQUIRES: word holds kMaxLinePiece + 1 bytes.
  bool next_word(uint8_t* word);

  // What one step of reading gave.
  enum class Step {
    kWord,      // as next_word's true
    kRecorded,  // a line was recorded and no word read yet
    kEnd,       // as next_word's false
  };
  // As next_word, but returns after each line it records as well, so that
  // a reader filling bounded room hands over at most one record a step.
  Step next_step(uint8_t* word);

  size_t length() const { return length_; }
  // The number of lines read so far: the number of the current word's line.
  int64_t line_counter() const { return line_counter_; }
  // The offset in the file of the next line to be read.
  // REQUIRES: the file's lines are its bytes in place
  // (InputFile::reads_bytes_in_place).
  uint64_t offset() const { return reader_->offset(); }

  // What the end of the reads is: the file's, with the warnings of a file's
  // end, or that of a span of it, after which the file goes on.
  enum class ReadEnd { kFileEnd, kSpanEnd };
  void set_read_end(ReadEnd end) { read_end_ = end; }
  // What the reader gives the entry's tally: the reader of the whole file
  // its form and its counts, the reader of a part of it its counts, and a
  // reader that only looks for where words lie nothing.
  // REQUIRES: called before open().
  enum class Tallying { kFormAndCounts, kCounts, kNone };
  void set_tallying(Tallying tallying) { tallying_ = tallying; }
  // True once the reads have ended at a Ctrl-Z.
  bool ended_at_ctrl_z() const { return ended_at_ctrl_z_; }
  const InputEntry& entry() const { return entry_; }
  // The file. REQUIRES: open() succeeded.
  const InputFile& file() const { return *file_; }
  ConversionMode conversion() const { return conversion_; }

 private:
  const InputEntry& entry_;
  ConversionMode conversion_;
  RejectLog& reject_log_;
  LineRecords* records_ = nullptr;  // in place of reject_log_ when set
  // Null from the first line that is not a comment on.
  TopComments* top_comments_;
  // Logs the line in line_, `size` bytes; a line that goes on beyond them
  // is cut at a character, and its rest is skipped.
  void log_line(size_t size, bool goes_on, RejectReason reason, RecordText text);
  // Counts a word of `length` codes read from the next line.
  Step took_word(int length);
  // Copies the rest of a long comment line to the top comments.
  void copy_rest_of_comment();
  // Once the reads have ended: notes a Ctrl-Z that ended them and, at the
  // file's end, warns on standard error, naming the file and the line, when
  // that Ctrl-Z came before more than line ends.
  void tell_text_after_ctrl_z();
  // Writes a warning about the file to standard error, or hands it to the
  // records' taker.
  void warn(const std::string& text);
  // Once the file has ended: warns that its form is a guess, when it is one
  // and the file held more than comments.
  void tell_guessed_form();
  bool told_form_ = false;
  // At the end of the reads: adds the counts to the entry's tally.
  void count_into_tally();
  // At the file's end: the warnings of its end.
  void tell_file_end();
  Tallying tallying_ = Tallying::kFormAndCounts;

  // Which COD-form lines may be words.
  enum class CodLines {
    kAnyCode,         // as the conversion mode takes them
    kCharactersOnly,  // only those whose every byte stands for a character
  };
  CodLines codes_only_ = CodLines::kAnyCode;

  // What the lines so far hold, for the warning about a file that holds
  // lines but no word.
  enum class Seen { kNothing, kLinesButNoWord, kWord, kTold };
  Seen seen_ = Seen::kNothing;
  ReadEnd read_end_ = ReadEnd::kFileEnd;
  bool ended_at_ctrl_z_ = false;

  size_t buffer_size_;
  std::unique_ptr<InputFile> file_;
  TextReader* reader_ = nullptr;  // file_'s
  DictionaryForm src_form_ = DictionaryForm::kFullWidth;
  // The most bytes of a line that are kept: one more than a word's line
  // holds in its form tells a line too long for a word. A record shows such
  // a line cut to this length.
  size_t line_cap_ = kMaxLinePiece + 1;
  int64_t line_counter_ = 0;
  // For the entry's tally, which takes them at the file's end.
  int64_t words_read_ = 0;
  int64_t invalid_lines_ = 0;
  size_t length_ = 0;
  uint8_t line_[kLongestWordLine + 2];
};

}  // namespace termsift

#endif  // TERMSIFT_INPUT_WORD_READER_H_
