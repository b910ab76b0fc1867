// ctest labels for this file: posix
#include "coding/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::dos_text;
using testing::eucjp;
using testing::read_file;
using testing::repeated;
using testing::same_bytes;
using testing::sjis;
using testing::TempDir;
using testing::write_file;

struct DetectCase {
  const char* name;
  std::optional<std::string> content;  // nullopt: no such file
  DictionaryForm expected;
  // What a stream of the content gives, when that differs.
  std::optional<DictionaryForm> from_stream = std::nullopt;
};

// Reads what is left in `reader` as the DOS pieces the whole content gives.
std::string rest_of(TextReader& reader) {
  std::string rest;
  uint8_t piece[kMaxLinePiece + 1];
  while (size_t n = reader.read_line(piece, kMaxLinePiece))
    rest.append(reinterpret_cast<char*>(piece), n);
  return rest;
}

std::string all_pieces(const std::string& content) {
  std::string all;
  for (const std::string& piece : testing::dos_line_pieces(content, kMaxLinePiece)) all += piece;
  return all;
}

// The form told from a FIFO that a child process fills with `content`;
// every byte must still be read after the look.
DictionaryForm told_from_stream(const TempDir& dir, const std::string& content,
                                const std::string& context) {
  const std::string fifo = dir.file("fifo");
  ::unlink(fifo.c_str());
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    size_t at = 0;
    while (fd >= 0 && at < content.size()) {
      const ssize_t put = ::write(fd, content.data() + at, content.size() - at);
      if (put <= 0) _exit(1);
      at += static_cast<size_t>(put);
    }
    _exit(fd >= 0 ? 0 : 1);
  }
  TextReader reader;
  EXPECT_TRUE(reader.open(fifo));
  const DictionaryForm form = detect_src_format(reader).form;
  EXPECT_TRUE(same_bytes(rest_of(reader), all_pieces(content))) << context;
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << context;
  return form;
}

// The same from a regular file opened for reading.
DictionaryForm told_from_file(const std::string& path, const std::string& content,
                              const std::string& context) {
  TextReader reader;
  EXPECT_TRUE(reader.open(path));
  const DictionaryForm form = detect_src_format(reader).form;
  EXPECT_TRUE(same_bytes(rest_of(reader), all_pieces(content))) << context;
  return form;
}

TEST(DetectFormatTest, JudgesTheFirstWordLine) {
  const std::string long_ascii_comment = "\\" + std::string(299, 'x') + "\r\n";
  const std::string bom = "\xEF\xBB\xBF";
  // Comment lines of 100 bytes, enough of them to fill `bytes`.
  const auto comments = [](size_t bytes) {
    return repeated("\\" + std::string(97, 'c') + "\r\n", bytes / 100 + 1);
  };
  const DictionaryForm full = DictionaryForm::kFullWidth;
  const DictionaryForm cod = DictionaryForm::kCod;
  const DictionaryForm utf8 = DictionaryForm::kUtf8;
  const DictionaryForm eucjp_form = DictionaryForm::kEucJp;
  // Comment lines of exactly `bytes` bytes in all.
  const auto comments_of = [](size_t bytes) {
    std::string text = repeated("\\" + std::string(97, 'c') + "\r\n", bytes / 100 - 1);
    return text + "\\" + std::string(bytes - text.size() - 3, 'c') + "\r\n";
  };
  const DetectCase cases[] = {
      {"full-width word", dos_text("あい\n"), full},
      {"starts with the long-vowel mark", dos_text("ーあ\n"), full},
      {"COD word", std::string("\x25\x2C\r\n"), cod},
      {"COD word of katakana codes", std::string("\xA7\xFC\x20\x22\r\n"), cod},
      {"Japanese comment above a COD word", dos_text("\\辞書のコメント\n") + "\x25\x2C\r\n", cod},
      {"ASCII comments above a full-width word", dos_text("\\one\n\\two\nあい\n"), full},
      // A Shift-JIS kana anywhere in the word lines looked at: never COD.
      {"nine ASCII bytes, then a kana", dos_text("abcdefghiあ\n"), full},
      {"ten ASCII bytes, then a kana", dos_text("abcdefghijあ\n"), full},
      {"an ASCII line above a kana line", dos_text("abcdefghi\nあ\n"), full},
      {"a NUL before a kana", std::string("\0", 1) + dos_text("あ\n"), full},
      {"last line without a newline", sjis("あい"), full},
      // A comment longer than a piece is one comment: the bytes after its
      // first piece are not taken for the first word line.
      {"long comment, ASCII tail", long_ascii_comment + dos_text("あい\n"), full},
      {"long comment above a COD word", long_ascii_comment + "\x25\x2C\r\n", cod},
      {"long comment, next piece a comment too",
       "\\" + std::string(254, 'x') + "\\" + std::string(40, 'y') + "\r\n" + dos_text("あい\n"),
       full},
      // No word line at all.
      {"no such file", std::nullopt, full},
      {"empty file", std::string(), full},
      {"only comments", dos_text("\\one\n\\two\n"), full},
      {"only comments, the last without a newline", dos_text("\\one\n\\two"), full},
      // Comments alone tell how they are to be shown.
      {"only UTF-8 comments", std::string("\\ 辞書\n\n\\ かな\n"), utf8},
      {"only Shift-JIS comments", dos_text("\\ 辞書\n\\ かな\n"), full},
      {"only EUC-JP comments", eucjp("\\ 辞書\n\\ 漢字\n"), eucjp_form},
      {"Ctrl-Z ends the file before the word", std::string("\\c\r\n\x1A\x25\x2C\r\n"), full},
      // Blank lines say nothing of the form.
      {"blank first line above a full-width word", dos_text("\nあい\n"), full},
      {"blank lines, CR LF and LF, above a COD word", std::string("\r\n\n\r\n\x25\x2C\r\n"), cod},
      {"blank lines and comments above a UTF-8 word", "\n\\c\n\r\n\\d\nあい\n", utf8},
      {"only blank lines", std::string("\r\n\n"), full},
      // UTF-8: the byte-order mark, or a first word line of UTF-8 kana.
      {"byte-order mark above COD-looking bytes", bom + "\x25\x2C\r\n", utf8},
      {"byte-order mark alone", bom, utf8},
      {"byte-order mark, then a comment", bom + "\\c\n", utf8},
      {"byte-order mark later in the file is no mark", std::string("\x25\r\n") + bom, cod},
      {"UTF-8 hiragana", std::string("あい\nかき\n"), utf8},
      {"UTF-8 katakana, CR LF", std::string("カキ\r\n"), utf8},
      {"UTF-8 long-vowel mark first", std::string("ーあ\n"), utf8},
      {"UTF-8 small kana and ゔ first", std::string("ぁゔ\n"), utf8},
      {"UTF-8 kana then ASCII and kanji", std::string("かa漢\n"), utf8},
      {"UTF-8 last line without a newline", std::string("あい"), utf8},
      {"UTF-8 word of 127 kana, longer than a piece", repeated("あ", 127) + "\n", utf8},
      {"UTF-8 kana line of 200 characters", repeated("ア", 200) + "\n", utf8},
      // One malformed line is an invalid line: the words after it decide.
      {"UTF-8 kana line, malformed after a piece", repeated("あ", 100) + "\xE3\x81\n" + "あ\n",
       utf8},
      {"UTF-8 kana line with a stray continuation byte", std::string("あ\x81\n"), full},
      // Not UTF-8 kana first, but well-formed UTF-8 holding kana.
      {"UTF-8 kanji first", std::string("漢あ\n"), utf8},
      {"UTF-8 combining mark first", std::string("\xE3\x82\x99\xE3\x81\x82\n"), utf8},
      // No word, but UTF-8 text that no COD file is.
      {"UTF-8 kanji only", std::string("漢字\n"), utf8},
      {"comment in UTF-8 above Shift-JIS words", "\\ 辞書\n" + dos_text("あい\n"), full},
      {"Shift-JIS comment above UTF-8 words", dos_text("\\ 辞書\n") + "あい\n", utf8},
      // The known corner: Shift-JIS kanji E381 and half-width ｱ are the
      // UTF-8 bytes of ぱ.
      {"Shift-JIS kanji E381 that reads as UTF-8", std::string("\xE3\x81\xB1\r\n"), utf8},
      // The first word line far from the start: a regular file is read once
      // more; a stream is looked at further, and beyond that judged on what
      // was seen.
      {"UTF-8 word after 10 KiB of comments", comments(10 * 1024) + "あい\n", utf8},
      {"COD word after 10 KiB of comments", comments(10 * 1024) + "\x25\x2C\r\n", cod},
      {"UTF-8 word across the end of the first look",
       comments(kDetectLook - 150) + repeated("あ", 100) + "\n", utf8},
      {"UTF-8 word after 300 KiB of comments", comments(300 * 1024) + "あい\n", utf8},
      {"a 100 KiB line of UTF-8 kana is judged on its start",
       repeated("あ", 100 * 1024 / 3) + "\xFF\n", utf8},
      // A stream's first word line that begins just inside its look is
      // judged whole, however little of it lies inside.
      {"UTF-8 word one byte inside the stream look", comments_of(kStreamLook - 1) + "あい\n", utf8},
      {"UTF-8 word two bytes inside the stream look", comments_of(kStreamLook - 2) + "あい\n",
       utf8},
      {"Shift-JIS word whose kana lie past the stream look",
       comments_of(kStreamLook - 3) + dos_text("abcあい\n"), full},
      {"UTF-8 word just past the stream look", comments_of(kStreamLook) + "あい\n", utf8},
      // Real first lines above kana words: the word lines after them tell.
      {"UTF-8 kanji heading", std::string("林檎\nりんご\n"), utf8},
      {"UTF-8 ASCII heading", std::string("abc\nりんご\n"), utf8},
      {"UTF-8 half-width heading", std::string("ｱｲｳ\nりんご\n"), utf8},
      {"UTF-8 full-width digits", std::string("１２３\nりんご\n"), utf8},
      {"UTF-8 tab and blanks", std::string("\t\n   \r\nりんご\r\n"), utf8},
      {"Shift-JIS kanji heading", dos_text("林檎\nりんご\n"), full},
      {"Shift-JIS half-width heading", dos_text("ｱｲｳ\nりんご\n"), full},
      {"UTF-8 kanji heading after 10 KiB of comments",
       comments(10 * 1024) + "林檎\n" + repeated("りんご\n", 2000), utf8},
      {"UTF-8 ASCII lines filling the look, kana after them",
       repeated("abcdefgh\n", 1000) + "りんご\n", utf8},
      // EUC-JP: well-formed, with kana in it; never a byte 0x81..0x83.
      {"EUC-JP words", eucjp("りんご\nミカン\n"), eucjp_form},
      {"EUC-JP words, CR LF", eucjp("ーあ\r\n"), eucjp_form},
      {"EUC-JP kanji heading", eucjp("林檎\nりんご\n"), eucjp_form},
      {"EUC-JP half-width and ASCII heading", eucjp("ｱｲｳ abc\nりんご\n"), eucjp_form},
      {"EUC-JP kanji only", eucjp("林檎\n"), cod},
      {"EUC-JP words after 10 KiB of comments", comments(10 * 1024) + eucjp("りんご\n"),
       eucjp_form},
      {"COD words whose bytes pair up as EUC-JP but show no kana", std::string("\xA2\xA6\r\n"),
       cod},
      // As many lines read as EUC-JP kana as as COD words: the tie goes to
      // EUC-JP, the earlier form.
      {"COD words, one not EUC-JP", std::string("\xA4\xA5\r\n\x36\xA2\r\n"), eucjp_form},
  };
  TempDir dir;
  int index = 0;
  for (const DetectCase& c : cases) {
    const std::string path = dir.file("in" + std::to_string(index++) + ".dic");
    if (c.content) write_file(path, *c.content);
    EXPECT_EQ(detect_src_format(path).form, c.expected) << c.name;
    if (!c.content) continue;
    EXPECT_EQ(told_from_file(path, *c.content, c.name), c.expected) << c.name << ", opened";
    EXPECT_EQ(told_from_stream(dir, *c.content, c.name), c.from_stream.value_or(c.expected))
        << c.name << ", a stream";
  }
}

// How a form was settled, and when it is a guess: another form scoring at
// least three quarters of the best, or most counted lines no words in it.
TEST(DetectFormatTest, TellsHowSureItIs) {
  struct Case {
    const char* name;
    std::string content;
    DictionaryForm form;
    FormBasis basis;
    FormDoubt doubt;
  };
  using enum FormBasis;
  using enum FormDoubt;
  const Case cases[] = {
      {"Shift-JIS kana", dos_text("あい\nかき\n"), DictionaryForm::kFullWidth, kEvidence, kNone},
      {"half-width katakana, as well read as COD", sjis("ｻｸﾗ\nｱｲｳ\n"), DictionaryForm::kFullWidth,
       kEvidence, kCloseReading},
      // Sorted, with CR LF: the shape of a COD dictionary this program wrote.
      {"half-width katakana shaped as COD output", dos_text("ｱｲｳ\nｻｸﾗ\n"), DictionaryForm::kCod,
       kEvidence, kCloseReading},
      // Not as people write half-width katakana: ｱ as a COD code is ア.
      {"COD codes of ア first", std::string("\xA8\xB1\n\xA8\xB3\n"), DictionaryForm::kCod,
       kEvidence, kNone},
      // EUC-JP 4 against COD 3: just three quarters.
      {"EUC-JP, one line of three cut", "\xa4\xa2\n\xa4\xab\xa4\n\xa4\xb5\xa4\xaf\n",
       DictionaryForm::kEucJp, kEvidence, kCloseReading},
      // EUC-JP 8 against COD 5: four words of five lines.
      {"EUC-JP, one line of five cut", eucjp("あ\nか\nさ\nた\n") + "\xa4\n", DictionaryForm::kEucJp,
       kEvidence, kNone},
      {"Shift-JIS ASCII and kanji", dos_text("abc\n漢字\n"), DictionaryForm::kFullWidth, kEvidence,
       kMostLinesInvalid},
      {"COD of ASCII codes alone", std::string("\x25\x2c\r\n\x36\r\n"), DictionaryForm::kCod,
       kElimination, kNone},
      {"COD with わ and ん", std::string("\x25\xa6\r\n\x36\xa2\r\n"), DictionaryForm::kCod,
       kEvidence, kNone},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("in.txt");
    write_file(path, c.content);
    const DetectedForm detected = detect_src_format(path);
    EXPECT_EQ(detected.form, c.form) << c.name;
    EXPECT_EQ(detected.basis, c.basis) << c.name;
    EXPECT_EQ(detected.doubt, c.doubt) << c.name;
  }
}

TEST(DetectFormatTest, ReadErrorGivesFullWidth) {
  TempDir dir;
  // A directory opens for reading, but reading it fails.
  EXPECT_EQ(detect_src_format(dir.path()).form, DictionaryForm::kFullWidth);
  TextReader reader;
  ASSERT_TRUE(reader.open(dir.path()));
  EXPECT_EQ(detect_src_format(reader).form, DictionaryForm::kFullWidth);
  EXPECT_TRUE(reader.failed());
}

TEST(DetectFormatTest, Utf16ByItsMarkOrItsUnits) {
  struct Case {
    const char* name;
    std::string content;
    DetectedForm expected;
  };
  const DetectedForm little = {DictionaryForm::kUtf8, Utf16Order::kLittleEndian};
  const DetectedForm big = {DictionaryForm::kUtf8, Utf16Order::kBigEndian};
  const Case cases[] = {
      {"little-endian", "\xFF\xFE" + testing::convert("あい\r\n", "UTF-8", "UTF-16LE"), little},
      {"big-endian", "\xFE\xFF" + testing::convert("林檎\n", "UTF-8", "UTF-16BE"), big},
      {"the mark alone", "\xFF\xFE", little},
      // Without a mark: a line end and a kana as units, no U+0000.
      {"little-endian without a mark", testing::convert("林檎\r\nあい\r\n", "UTF-8", "UTF-16LE"),
       little},
      {"big-endian without a mark", testing::convert("ーあ\n", "UTF-8", "UTF-16BE"), big},
      // No kana is needed: the line end's NUL byte tells.
      {"kanji alone without a mark", testing::convert("林檎\n梨\n", "UTF-8", "UTF-16LE"), little},
      {"a surrogate pair without a mark", testing::convert("かき😀\n", "UTF-8", "UTF-16BE"), big},
      {"a lone surrogate without a mark",
       testing::convert("かき\n", "UTF-8", "UTF-16LE") + std::string("\x3D\xD8\x41\x00", 4),
       {DictionaryForm::kCod, std::nullopt}},
      {"without a mark or a line end",
       testing::convert("あい", "UTF-8", "UTF-16LE"),
       {DictionaryForm::kCod, std::nullopt}},
      {"without a mark, a control unit in it",
       testing::convert("あ\n", "UTF-8", "UTF-16LE") + std::string("\x01\0", 2),
       {DictionaryForm::kCod, std::nullopt}},
      // A NUL is a character of its line, which it makes invalid.
      {"without a mark, a U+0000 in it",
       testing::convert("林\n", "UTF-8", "UTF-16LE") + std::string(2, '\0'), little},
      {"Shift-JIS with a NUL after a line end",
       dos_text("あい\n") + std::string("\0\x82\xA0\n", 4),
       {DictionaryForm::kFullWidth, std::nullopt}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("in.txt");
    write_file(path, c.content);
    const DetectedForm detected = detect_src_format(path);
    EXPECT_EQ(detected.form, c.expected.form) << c.name;
    EXPECT_EQ(detected.utf16, c.expected.utf16) << c.name;
  }
}

// The start is read on through the descriptor the input was opened with:
// a file put in its place by name meanwhile changes nothing.
TEST(DetectFormatTest, ReadsOnThroughItsOwnDescriptor) {
  TempDir dir;
  const std::string path = dir.file("in.txt");
  const std::string comments = repeated("\\" + std::string(97, 'c') + "\r\n", 100);
  const std::string replacement = dir.file("new.txt");
  for (const auto& [content, other, expected] :
       {std::tuple{comments + "あい\n", comments + dos_text("あい\n"), DictionaryForm::kUtf8},
        std::tuple{comments + dos_text("あい\n"), comments + "あい\n",
                   DictionaryForm::kFullWidth}}) {
    write_file(path, content);
    TextReader reader;
    ASSERT_TRUE(reader.open(path));
    write_file(replacement, other);
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_EQ(detect_src_format(reader).form, expected);
    EXPECT_TRUE(same_bytes(rest_of(reader), all_pieces(content)));
  }
}

struct WriteCase {
  const char* name;
  std::string codes;
  std::string expected;  // on disk
};

// `n` codes taken in turn from `codes`, and the same characters on disk.
WriteCase cycling(const char* name, size_t n) {
  const std::string codes = "\x25\xA8\x22\xFE\xFC";
  const std::vector<std::string> chars = {sjis("あ"), sjis("ア"), sjis("ー"), sjis("■"),
                                          sjis("ヶ")};
  WriteCase w{name, "", ""};
  for (size_t i = 0; i < n; ++i) {
    w.codes += codes[i % codes.size()];
    w.expected += chars[i % chars.size()];
  }
  w.expected += "\r\n";
  return w;
}

TEST(FullwidthWriterTest, WritesEachWordAsOneLine) {
  std::string all_127;
  std::string all_127_expected;
  for (int i = 0; i < 127; ++i) {
    all_127 += '\x25';
    all_127_expected += sjis("あ");
  }
  const WriteCase cases[] = {
      {"empty word", "", "\r\n"},
      {"hiragana, katakana, long vowel", "\x25\xA8\x22", dos_text("あアー\n")},
      {"full-width space", "\x20\x25", dos_text("　あ\n")},
      {"codes without a character", "\x24\x21\x5C\x80\xFD\xFE\xFF", dos_text("■■■■■■■\n")},
      {"127 codes", all_127, all_127_expected + "\r\n"},
      cycling("128 codes", 128),
      cycling("255 codes", 255),
      cycling("600 codes", 600),
  };
  TempDir dir;
  for (const WriteCase& c : cases) {
    const std::string path = dir.file("out.dic");
    TextWriter out;
    ASSERT_TRUE(out.open(path, TextWriter::Mode::kTruncate));
    write_fullwidth_word(out, reinterpret_cast<const uint8_t*>(c.codes.data()), c.codes.size());
    EXPECT_FALSE(out.failed()) << c.name;
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_file(path), c.expected) << c.name;
  }
}

TEST(FullwidthWriterTest, WordsFollowEachOther) {
  TempDir dir;
  const std::string path = dir.file("out.dic");
  TextWriter out;
  ASSERT_TRUE(out.open(path, TextWriter::Mode::kTruncate));
  const uint8_t first[] = {0x25, 0x2C};
  const uint8_t second[] = {0x36};
  write_fullwidth_word(out, first, sizeof first);
  write_fullwidth_word(out, second, sizeof second);
  EXPECT_FALSE(out.failed());
  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_file(path), dos_text("あい\nか\n"));
}

TEST(FullwidthWriterTest, FailedWriteShowsInTheWriter) {
  // A buffer smaller than the line makes the write reach the device at once.
  TextWriter out(8);
  ASSERT_TRUE(out.open("/dev/full", TextWriter::Mode::kTruncate));
  const uint8_t word[] = {0x25, 0x2C, 0x36, 0x37, 0x38};
  write_fullwidth_word(out, word, sizeof word);
  EXPECT_TRUE(out.failed());
}

TEST(WordWriterTest, WritesEachFormWithItsLineEnd) {
  struct Case {
    DictionaryForm form;
    std::string expected;  // of the words あアー■, 　, and 200 × ヶ
  };
  const std::string codes[] = {"\x25\xA8\x22\xFE", "\x20", std::string(200, '\xFC')};
  std::string long_sjis;
  std::string long_utf8;
  for (int i = 0; i < 200; ++i) {
    long_sjis += sjis("ヶ");
    long_utf8 += "ヶ";
  }
  const Case cases[] = {
      {DictionaryForm::kFullWidth, dos_text("あアー■\n　\n") + long_sjis + "\r\n"},
      {DictionaryForm::kCod, "\x25\xA8\x22\xFE\r\n\x20\r\n" + codes[2] + "\r\n"},
      {DictionaryForm::kUtf8, "あアー■\n　\n" + long_utf8 + "\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // A buffer smaller than a line makes the writer take it in pieces.
    for (size_t buffer : {size_t{8}, TextWriter::kDefaultBufferSize}) {
      const std::string path = dir.file("out.dic");
      TextWriter out(buffer, line_end_of(c.form));
      ASSERT_TRUE(out.open(path, TextWriter::Mode::kTruncate));
      for (const std::string& word : codes) {
        write_word(out, c.form, reinterpret_cast<const uint8_t*>(word.data()), word.size());
      }
      ASSERT_TRUE(out.close());
      EXPECT_EQ(read_file(path), c.expected) << static_cast<int>(c.form) << ", buffer " << buffer;
    }
  }
}

}  // namespace
}  // namespace termsift
