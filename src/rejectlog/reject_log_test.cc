// ctest labels for this file: posix
#include "rejectlog/reject_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "ui/fatal_error.h"

namespace termsift {
namespace {

using testing::dos_text;
using testing::eucjp;
using testing::file_exists;
using testing::read_file;
using testing::repeated;
using testing::sjis;
using testing::TempDir;
using testing::write_file;

// The pointer borrows from `s`; a temporary built in the call lives until log_reject returns,
// which is long enough. c_str() supplies the NUL that log_reject requires, and a NUL inside `s`
// would end the line early.
const uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.c_str());
}

// The arguments of one log_reject call. The line is owned here, so its bytes outlive the call.
struct Record {
  const char* file_name;
  std::string line;
  int64_t line_no;
  RejectReason reason;
  RecordText text;
};

// One run of the log: its records go into a single RejectLog in order. `out_form` comes last with
// a default, so a case that leaves it out expects a Shift-JIS log with CR LF.
struct LogCase {
  const char* name;
  std::vector<Record> records;
  std::string expected;                                  // the log on disk
  DictionaryForm out_form = DictionaryForm::kFullWidth;  // the run's output form
};

TEST(RejectLogTest, WritesRecordsAsTheyShouldReadOnDisk) {
  const auto invalid = RejectReason::kInvalidWord;
  const LogCase cases[] = {
      {"line as read",
       {{"WORDS.TXT", sjis("あ1\n"), 12, invalid, RecordText::kAsReadShiftJis}},
       sjis("WORDS.TXT      12 : Invalid word : あ1\r\n")},
      {"converted code word, a code without a character as a black square",
       {{"????????.???", "\x25\x2C\x24", 0, RejectReason::kDeleted, RecordText::kAsKana}},
       sjis("????????.???       0 : Deleted      : あい■\r\n")},
      {"converted line stops at its newline",
       {{"COD.DIC", "\x25\n\x2C", 3, invalid, RecordText::kAsKana}},
       sjis("COD.DIC       3 : Invalid word : あ\r\n")},
      {"seven-digit line number is not cut",
       {{"BIG.DIC", "\x25", 1234567, RejectReason::kNotFound, RecordText::kAsKana}},
       sjis("BIG.DIC  1234567 : Not found    : あ\r\n")},
      {"a line number past 2^32 stays right",
       {{"HUGE.DIC", "\x25", 5000000000, RejectReason::kNotFound, RecordText::kAsKana}},
       sjis("HUGE.DIC  5000000000 : Not found    : あ\r\n")},
      {"a line without a newline gets a line end of its own",
       {{"A.DIC", "abc", 3, RejectReason::kComment, RecordText::kAsReadShiftJis},
        {"A.DIC", "\\x\n", 4, RejectReason::kComment, RecordText::kAsReadShiftJis}},
       "A.DIC       3 : Comment      : abc\r\nA.DIC       4 : Comment      : \\x\r\n"},
      {"as-read bytes are not interpreted",
       {{"100%s.DIC", sjis("ｱa ") + "\x01\n", 2, invalid, RecordText::kAsReadShiftJis}},
       "100%s.DIC       2 : Invalid word : " + sjis("ｱa ") + "\x01\r\n"},
      {"a converted 200-code line is written whole",
       {{"LONG.DIC", repeated("\x25\xA8", 100) + "\n", 9, invalid, RecordText::kAsKana}},
       "LONG.DIC       9 : Invalid word : " + repeated(sjis("あア"), 100) + "\r\n"},
      {"a converted 255-code line is written whole",
       {{"LONG.DIC", std::string(255, '\xFC'), 10, invalid, RecordText::kAsKana}},
       "LONG.DIC      10 : Invalid word : " + repeated(sjis("ヶ"), 255) + "\r\n"},
      // The log of a COD-form output is as readable as any other.
      {"COD-form output: Shift-JIS kana",
       {{"????????.???", "\x25\x2C\x24", 0, RejectReason::kDeleted, RecordText::kAsKana}},
       sjis("????????.???       0 : Deleted      : あい■\r\n"),
       DictionaryForm::kCod},
      // A UTF-8 output: kana in UTF-8, LF line ends, lines as read untouched.
      {"UTF-8 output: converted words in UTF-8",
       {{"????????.???", "\x25\x2C\x24\x20", 0, RejectReason::kDeleted, RecordText::kAsKana},
        {"D.DIC", "\xA8\x22", 7, RejectReason::kNotFound, RecordText::kAsKana}},
       "????????.???       0 : Deleted      : あい■　\n"
       "D.DIC       7 : Not found    : アー\n",
       DictionaryForm::kUtf8},
      {"UTF-8 output: lines as read converted from their encoding, LF ends",
       {{"U.TXT", "あ1\n", 2, invalid, RecordText::kAsReadUtf8},
        {"S.TXT", sjis("\\かな漢字ｶﾅ\n"), 1, RejectReason::kComment, RecordText::kAsReadShiftJis},
        {"E.TXT", eucjp("林檎ｶﾅ\n"), 4, invalid, RecordText::kAsReadEucJp},
        {"C.DIC", "\x25\n", 3, invalid, RecordText::kAsKana}},
       "U.TXT       2 : Invalid word : あ1\n"
       "S.TXT       1 : Comment      : \\かな漢字ｶﾅ\n"
       "E.TXT       4 : Invalid word : 林檎ｶﾅ\n"
       "C.DIC       3 : Invalid word : あ\n",
       DictionaryForm::kUtf8},
      // An EUC-JP output: an EUC-JP log with LF line ends.
      {"EUC-JP output: kana and lines of every encoding in EUC-JP",
       {{"????????.???", "\x25\x2C\x24", 0, RejectReason::kDeleted, RecordText::kAsKana},
        {"S.TXT", sjis("\\かな漢字ｶﾅ\n"), 1, RejectReason::kComment, RecordText::kAsReadShiftJis},
        {"U.TXT", "林檎\n", 2, invalid, RecordText::kAsReadUtf8},
        {"E.TXT", eucjp("りんご1\n"), 3, invalid, RecordText::kAsReadEucJp}},
       eucjp("????????.???       0 : Deleted      : あい■\n"
             "S.TXT       1 : Comment      : \\かな漢字ｶﾅ\n"
             "U.TXT       2 : Invalid word : 林檎\n"
             "E.TXT       3 : Invalid word : りんご1\n"),
       DictionaryForm::kEucJp},
      // What the log's encoding lacks, or what is no character at all.
      {"characters the log cannot show, and bytes that are none, as '?'",
       {{"U.TXT", "😀a\xFF\xE3\x81\n", 1, invalid, RecordText::kAsReadUtf8},
        {"S.TXT", "\xF0\x40\x82\n", 2, invalid, RecordText::kAsReadShiftJis},
        {"E.TXT", "\x8F\xB0\xA1\xA4\n", 3, invalid, RecordText::kAsReadEucJp}},
       "U.TXT       1 : Invalid word : ?a???\r\n"
       "S.TXT       2 : Invalid word : \xF0\x40\x82\r\n"
       "E.TXT       3 : Invalid word : ??\r\n"},
      {"a Shift-JIS user character has no EUC-JP or UTF-8 form",
       {{"S.TXT", "\xF0\x40\x82\n", 2, invalid, RecordText::kAsReadShiftJis}},
       "S.TXT       2 : Invalid word : ??\n",
       DictionaryForm::kEucJp},
  };
  for (const LogCase& c : cases) {
    TempDir dir;
    const std::string path = dir.file("DEL_WORD.!!!");
    RejectLog log(path, c.out_form);
    // The records of a case share one log, so a change of file name between them also exercises
    // the converted name that log_reject keeps from the record before.
    for (const Record& r : c.records) {
      log.log_reject(r.file_name, bytes_of(r.line), r.line_no, r.reason, r.text);
    }
    // The records reach the path only here: close() writes out the buffer and puts the new file
    // under its name, so the read has to come after it.
    log.close();
    EXPECT_EQ(read_file(path), c.expected) << c.name;
  }
}

// The old text survives until a log with at least one record is closed; the new file then replaces
// it whole, with nothing of the old one in it.
TEST(RejectLogTest, FirstRecordEmptiesTheOldLogAndNoRecordLeavesIt) {
  TempDir dir;
  const std::string path = dir.file("DEL_WORD.!!!");
  const std::string old_log = dos_text("OLD.DIC       1 : Comment      : \\old\n");
  write_file(path, old_log);
  {
    RejectLog untouched(path);
    EXPECT_FALSE(untouched.is_open());
    // With no record, prepare_commit() returns at its is_open() check, and publish() runs with
    // nothing prepared: it must leave the path alone.
    untouched.close();
  }
  EXPECT_EQ(read_file(path), old_log);

  RejectLog log(path);
  log.log_reject("NEW.DIC", bytes_of("\\new\n"), 1, RejectReason::kComment,
                 RecordText::kAsReadShiftJis);
  EXPECT_TRUE(log.is_open());
  log.close();
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(read_file(path), "NEW.DIC       1 : Comment      : \\new\r\n");
}

TEST(RejectLogTest, RecordAfterCloseIsAppended) {
  TempDir dir;
  const std::string path = dir.file("DEL_WORD.!!!");
  RejectLog log(path);
  log.log_reject("A", bytes_of("\x25"), 1, RejectReason::kDeleted, RecordText::kAsKana);
  log.close();
  // The first close() set created_, so this record reopens the committed log for appending. Going
  // through a new file again would replace the log and lose record A.
  log.log_reject("B", bytes_of("\x2C"), 2, RejectReason::kDeleted, RecordText::kAsKana);
  log.close();
  EXPECT_EQ(read_file(path), sjis("A       1 : Deleted      : あ\r\n"
                                  "B       2 : Deleted      : い\r\n"));
}

TEST(RejectLogTest, DefaultLogIsInTheCurrentDirectoryAndCreatedLazily) {
  TempDir dir;
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    RejectLog log;
    // The constructor only keeps the name; the file is opened by the first record.
    EXPECT_FALSE(file_exists("DEL_WORD.!!!"));
    log.log_reject("X.DIC", bytes_of("a\n"), 1, RejectReason::kInvalidWord,
                   RecordText::kAsReadShiftJis);
    log.close();
  }
  // Done after the log is closed, since its path is relative, and before `dir` goes away. Reading
  // by the full path then proves which directory the log was made in.
  std::filesystem::current_path(saved);
  EXPECT_EQ(read_file(dir.file("DEL_WORD.!!!")), "X.DIC       1 : Invalid word : a\r\n");
}

// The message a FatalError carries, or "" when none is thrown.
template <typename F>
std::string fatal_text(F&& action) {
  try {
    action();
  } catch (const FatalError& e) {
    // Checked here, so that each test of a message tests the exit status as well. Exceptions of
    // other types pass through and fail the test.
    EXPECT_EQ(e.status(), kExitFatal);
    return e.text();
  }
  // Equals none of the expected messages, so a caller's comparison fails when the action ends
  // without an error.
  return "";
}

TEST(RejectLogTest, LogThatCannotBeCreatedIsFatal) {
  TempDir dir;
  const std::string path = dir.file("missing/DEL_WORD.!!!");
  // Does not fail although the folder is missing: the error comes out of the first log_reject,
  // through open_log().
  RejectLog log(path);
  EXPECT_EQ(fatal_text([&] {
              log.log_reject("A.DIC", bytes_of("a\n"), 1, RejectReason::kInvalidWord,
                             RecordText::kAsReadShiftJis);
            }),
            sjis("\nファイルがオープンできません。 FILE = ") + path + "\n");
}

TEST(RejectLogTest, FullDiskIsFatal) {
  // /dev/full opens normally but answers each write with ENOSPC, so both parts below get past
  // open_log() and fail at a write, with the same message.
  const std::string disk_full = sjis("\nディスクがいっぱいです。 FILE = /dev/full\n");
  {
    // Records fit in the log's buffer, so the failure shows when it is closed.
    RejectLog log("/dev/full");
    log.log_reject("A.DIC", bytes_of("a\n"), 1, RejectReason::kInvalidWord,
                   RecordText::kAsReadShiftJis);
    // prepare_commit() takes the descriptor from the writer, which has to write the buffered
    // record out first; that fails, and write_failed() ends the run.
    EXPECT_EQ(fatal_text([&] { log.close(); }), disk_full);
  }
  {
    // Once the buffer has to go to the device, the record that failed says so.
    RejectLog log("/dev/full");
    // Each code becomes a two-byte kana, so a record takes about 31 + 510 = 541 bytes before its
    // line end. Eight of them pass the 4096 that log_ is built with, and 100 go far beyond it.
    const std::string line = std::string(255, '\x25');
    EXPECT_EQ(fatal_text([&] {
                // The loop is not meant to finish: log_reject checks log_.failed() after each
                // record and throws out of it at the first one that could not be written.
                for (int i = 1; i <= 100; ++i) {
                  log.log_reject("A.DIC", bytes_of(line), i, RejectReason::kDeleted,
                                 RecordText::kAsKana);
                }
              }),
              disk_full);
  }
}

}  // namespace
}  // namespace termsift
