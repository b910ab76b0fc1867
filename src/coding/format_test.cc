#include "coding/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace termsift {
namespace {

using testing::dos_text;
using testing::read_file;
using testing::sjis;
using testing::TempDir;
using testing::write_file;

struct DetectCase {
  const char* name;
  std::optional<std::string> content;  // nullopt: no such file
  DictionaryForm expected;
};

TEST(DetectFormatTest, JudgesTheFirstWordLine) {
  const std::string long_ascii_comment = "\\" + std::string(299, 'x') + "\r\n";
  const DetectCase cases[] = {
      {"full-width word", dos_text("あい\n"), DictionaryForm::kFullWidth},
      {"starts with the long-vowel mark", dos_text("ーあ\n"), DictionaryForm::kFullWidth},
      {"COD word", std::string("\x25\x2C\r\n"), DictionaryForm::kCod},
      {"COD word of katakana codes", std::string("\xA7\xFC\x20\x22\r\n"), DictionaryForm::kCod},
      {"Japanese comment above a COD word", dos_text("\\辞書のコメント\n") + "\x25\x2C\r\n",
       DictionaryForm::kCod},
      {"ASCII comments above a full-width word", dos_text("\\one\n\\two\nあい\n"),
       DictionaryForm::kFullWidth},
      {"empty first word line", dos_text("\nあい\n"), DictionaryForm::kCod},
      {"nine ASCII bytes, then a kana", dos_text("abcdefghiあ\n"), DictionaryForm::kFullWidth},
      {"ten ASCII bytes, then a kana", dos_text("abcdefghijあ\n"), DictionaryForm::kCod},
      {"the newline is one of the ten bytes", dos_text("abcdefghi\nあ\n"), DictionaryForm::kCod},
      {"a NUL ends the look", std::string("\0", 1) + dos_text("あ\n"), DictionaryForm::kCod},
      {"last line without a newline", sjis("あい"), DictionaryForm::kFullWidth},
      // A comment longer than a piece: its second piece does not start with
      // a backslash and so is the first word line.
      {"long comment, ASCII tail", long_ascii_comment + dos_text("あい\n"), DictionaryForm::kCod},
      {"long comment, next piece a comment too",
       "\\" + std::string(254, 'x') + "\\" + std::string(40, 'y') + "\r\n" + dos_text("あい\n"),
       DictionaryForm::kFullWidth},
      // No word line at all.
      {"no such file", std::nullopt, DictionaryForm::kFullWidth},
      {"empty file", std::string(), DictionaryForm::kFullWidth},
      {"only comments", dos_text("\\one\n\\two\n"), DictionaryForm::kFullWidth},
      {"only comments, the last without a newline", dos_text("\\one\n\\two"),
       DictionaryForm::kFullWidth},
      {"Ctrl-Z ends the file before the word", std::string("\\c\r\n\x1A\x25\x2C\r\n"),
       DictionaryForm::kFullWidth},
  };
  TempDir dir;
  int index = 0;
  for (const DetectCase& c : cases) {
    const std::string path = dir.file("in" + std::to_string(index++) + ".dic");
    if (c.content) write_file(path, *c.content);
    EXPECT_EQ(detect_src_format(path), c.expected) << c.name;
  }
}

TEST(DetectFormatTest, ReadErrorGivesFullWidth) {
  TempDir dir;
  // A directory opens for reading, but reading it fails.
  EXPECT_EQ(detect_src_format(dir.path()), DictionaryForm::kFullWidth);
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
    write_fullwidth_word(out, reinterpret_cast<const uint8_t*>(c.codes.data()),
                         c.codes.size());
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

}  // namespace
}  // namespace termsift
