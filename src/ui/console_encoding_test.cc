/*
 * Checks column counts and character lengths of console text in both encodings, with a table of
 * cases for each test. The first test runs whole strings through display_columns, and the second
 * looks at a single step of it, first_console_character. Both pass the encoding as an argument, so
 * neither sets nor depends on the global one.
 */
#include "ui/console_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace termsift {
namespace {

TEST(ConsoleEncodingTest, ColumnsOfTheBytesBeforeACaret) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t shift_jis;
    size_t utf8;
  };
  // Under Shift-JIS a two-byte character counts two columns and a single byte one, so the expected
  // value is the byte count even for UTF-8 input. The combining mark case has 9 bytes there, while
  // UTF-8 gives 2 + 0 + 2 = 4.
  const std::vector<Case> cases = {
      {"empty", "", 0, 0},
      {"ASCII", "a.txt+b", 7, 7},
      {"kana and kanji are wide", "かな辞書.txt", 16, 12},
      {"full-width letters and ー are wide", "ＡＢー", 9, 6},
      {"half-width katakana are narrow", "ｶﾅ.txt", 10, 6},
      {"a combining voiced mark takes no column", "か\u3099な", 9, 4},
      {"two-byte characters are narrow", "é", 2, 1},
      {"a four-byte CJK character is wide", "\U00020B9F", 4, 2},
      {"Shift-JIS bytes: one column each", "\x82\xa0\x82\xa2", 4, 4},
      {"a sequence cut short: one column a byte", "a\xE3\x81", 3, 3},
      {"an overlong form: one column a byte", "\xC0\xAF", 2, 2},
      {"a surrogate: one column a byte", "\xED\xA0\x80", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_columns(c.bytes, ConsoleEncoding::kShiftJis), c.shift_jis) << c.name;
    EXPECT_EQ(display_columns(c.bytes, ConsoleEncoding::kUtf8), c.utf8) << c.name;
  }
}

TEST(ConsoleEncodingTest, CharactersAreCutWhereTheConsoleSplitsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    ConsoleEncoding encoding;
    size_t length;
    size_t columns;
  };
  // The first two-byte literal is split because \xa0a would be read as one hex escape. In \xe0\x40
  // the second byte is also ASCII @, yet it belongs to the character.
  const std::vector<Case> cases = {
      {"ASCII", "ab", ConsoleEncoding::kShiftJis, 1, 1},
      {"a Shift-JIS lead byte takes the next",
       "\x82\xa0"
       "a",
       ConsoleEncoding::kShiftJis, 2, 2},
      {"the other lead range", "\xe0\x40", ConsoleEncoding::kShiftJis, 2, 2},
      {"half-width katakana are one byte", "\xb6\xc5", ConsoleEncoding::kShiftJis, 1, 1},
      {"a lead byte at the end stands alone", "\x82", ConsoleEncoding::kShiftJis, 1, 1},
      {"a kana in UTF-8", "かa", ConsoleEncoding::kUtf8, 3, 2},
      {"a combining mark", "\u3099", ConsoleEncoding::kUtf8, 3, 0},
      {"a byte of no character", "\xff", ConsoleEncoding::kUtf8, 1, 1},
  };
  for (const Case& c : cases) {
    const ConsoleCharacter character = first_console_character(c.bytes, c.encoding);
    EXPECT_EQ(character.length, c.length) << c.name;
    EXPECT_EQ(character.columns, c.columns) << c.name;
  }
}

}  // namespace
}  // namespace termsift
