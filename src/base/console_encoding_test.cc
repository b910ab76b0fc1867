/*
 * Checks how many console columns a run of bytes takes, reading each entry of one table both as
 * Shift-JIS and as UTF-8.
 */
#include "base/console_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace termsift {
namespace {

TEST(ConsoleEncodingTest, ColumnsOfTheBytesBeforeACaret) {
  struct Case {
    const char* name;
    std::string bytes;
    // Equals the byte length in every case, whatever the bytes spell.
    size_t shift_jis;
    // Counts by character where the bytes are well formed: "かな辞書.txt" has four wide and four
    // narrow ones, 4 * 2 + 4 = 12.
    size_t utf8;
  };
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

}  // namespace
}  // namespace termsift
