/*
 * Checks the three UTF-8 detection functions, first with tables of named byte strings and then by
 * exhaustive search. The searches build lines from codes and characters that the COD table and the
 * full-width encoder accept, and expect none to pass as a UTF-8 kana line. A last sweep over
 * Shift-JIS double-byte characters records which of them can begin a line that does pass.
 */
#include "coding/utf8_detect.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "coding/code_tables.h"
#include "coding/encoders.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::sjis;

// The pointer borrows the string's storage, so it is good only while `s` lives and is unchanged.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool well_formed(const std::string& s) { return is_well_formed_utf8(bytes_of(s), s.size()); }
bool kana_line(const std::string& s) { return is_utf8_kana_line(bytes_of(s), s.size()); }

// `name` is printed when a case fails, since the bytes may not be readable text. A literal given
// for `bytes` ends at its first zero byte, so a case with an embedded zero needs an explicit
// length.
struct ByteCase {
  const char* name;
  std::string bytes;
  bool expected;
};

TEST(Utf8DetectTest, ByteOrderMark) {
  const ByteCase cases[] = {
      {"mark alone", "\xEF\xBB\xBF", true},
      {"mark and a word",
       "\xEF\xBB\xBF"
       "あい\n",
       true},
      {"mark cut short", "\xEF\xBB", false},
      {"empty", "", false},
      {"UTF-8 word", "あい", false},
      {"Shift-JIS word", sjis("あい"), false},
      {"mark later", "a\xEF\xBB\xBF", false},
  };
  for (const ByteCase& c : cases) {
    EXPECT_EQ(starts_with_utf8_bom(bytes_of(c.bytes), c.bytes.size()), c.expected) << c.name;
  }
}

TEST(Utf8DetectTest, WellFormedUtf8) {
  // Many cases sit in pairs on either side of a limit: E0 9F BF is overlong while E0 A0 80 is the
  // first valid three-byte form, and F4 8F BF BF is U+10FFFF while F4 90 80 80 is one past it.
  const ByteCase cases[] = {
      {"empty", "", true},
      {"ASCII", "abc\r", true},
      {"two bytes", "\xC2\x80\xDF\xBF", true},
      {"three bytes", "\xE0\xA0\x80あ\xEF\xBF\xBF", true},
      {"just below the surrogates", "\xED\x9F\xBF", true},
      {"just above the surrogates", "\xEE\x80\x80", true},
      {"four bytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"continuation byte first", "\x80", false},
      {"continuation byte after ASCII", "a\xBF", false},
      {"overlong two bytes", "\xC0\x80", false},
      {"overlong two bytes, highest", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"two bytes cut short", "\xC2", false},
      {"three bytes cut short", "あ\xE3\x81", false},
      {"four bytes cut short", "\xF0\x9F\x98", false},
      {"ASCII in place of a continuation byte", "\xE3\x81\x41", false},
      {"lead byte in place of a continuation byte", "\xE3\xE3\x81\x82", false},
      {"Shift-JIS kana", sjis("あい"), false},
  };
  for (const ByteCase& c : cases) EXPECT_EQ(well_formed(c.bytes), c.expected) << c.name;
}

TEST(Utf8DetectTest, KanaLine) {
  // The edges of each accepted range are tested from both sides: U+3041 passes and U+3040 fails,
  // U+3096 passes and U+3097 fails. ー is accepted alone, between the rejected middle dot U+30FB
  // and iteration mark U+30FD.
  const ByteCase cases[] = {
      {"hiragana", "あい", true},
      {"first hiragana", "ぁ", true},
      {"small ke, the last hiragana", "ゖ", true},
      {"first katakana", "ァ", true},
      {"ヺ, the last katakana", "ヺ", true},
      {"long-vowel mark", "ーあ", true},
      {"kana, then anything well-formed", "あ漢字abc\r", true},
      {"kana, then a malformed byte", "あ\xFF", false},
      {"kana, then a character cut short", "あ\xE3\x81", false},
      {"empty", "", false},
      {"ASCII", "abc", false},
      {"kanji", "漢字", false},
      {"full-width space first", "　あ", false},
      {"U+3040", "\xE3\x81\x80", false},
      {"U+3097", "\xE3\x82\x97", false},
      {"combining mark", "\u3099", false},
      {"spacing voiced mark", "゛", false},
      {"iteration mark ゝ", "ゝ", false},
      {"double hyphen U+30A0", "\u30A0", false},
      {"middle dot", "・", false},
      {"iteration mark ヽ", "ヽ", false},
      {"U+30FF", "\u30FF", false},
      {"byte-order mark first",
       "\xEF\xBB\xBF"
       "あ",
       false},
      {"kana cut short", "\xE3\x81", false},
      {"Shift-JIS kana", sjis("あい"), false},
      // The one way Shift-JIS text can pass: a kanji E382 followed by the
      // full-width space gives the bytes E3 82 81 40, "め@" in UTF-8.
      {"Shift-JIS kanji E382", "\xE3\x82\x81\x40", true},
  };
  for (const ByteCase& c : cases) EXPECT_EQ(kana_line(c.bytes), c.expected) << c.name;
}

// Every line the Shift-JIS and COD readers accept keeps its form. A COD
// word line of up to three codes with characters never passes, and neither
// does any line of two characters the full-width encoder accepts.
TEST(Utf8DetectTest, NoCodOrShiftJisWordLinePasses) {
  std::vector<uint8_t> codes;
  for (int code = 0; code < 256; ++code) {
    if (code_set::char_of_code(static_cast<uint8_t>(code)) != code_set::kNoCharacter) {
      codes.push_back(static_cast<uint8_t>(code));
    }
  }
  // The exact count keeps the loops below from passing on an empty or shortened list. With 171
  // codes they try 171 × 171 × 171, about five million, three-code lines.
  ASSERT_EQ(codes.size(), 171u);
  for (const uint8_t a : codes) {
    for (const uint8_t b : codes) {
      for (const uint8_t c : codes) {
        const uint8_t line[] = {a, b, c};
        // Two bytes fail on length alone, as a kana takes three in UTF-8.
        ASSERT_FALSE(is_utf8_kana_line(line, 2)) << int{a} << " " << int{b};
        ASSERT_FALSE(is_utf8_kana_line(line, 3)) << int{a} << " " << int{b} << " " << int{c};
      }
    }
  }

  // The Shift-JIS characters a word line may hold, as the full-width
  // encoder finds them.
  std::vector<std::string> chars;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0x40; trail < 0x100; ++trail) {
      // The encoder is given no length, so the zero byte ends the line.
      const uint8_t line[] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), 0};
      uint8_t out[kMaxLinePiece + 1];
      // A result of 1 means the two bytes together became a single code. Pairs that are refused or
      // give another count are left out.
      if (encode_fullwidth_line(out, line, ConversionMode{true, true}) == 1) {
        chars.push_back({static_cast<char>(lead), static_cast<char>(trail)});
      }
    }
  }
  ASSERT_EQ(chars.size(), 170u);
  for (const std::string& first : chars) {
    for (const std::string& second : chars) {
      // The bytes are Shift-JIS, so a failure prints them through PrintToString, which escapes
      // what it cannot show.
      ASSERT_FALSE(kana_line(first + second)) << ::testing::PrintToString(first + second);
    }
  }
}

// Of all lines that begin with a Shift-JIS double-byte character, only
// those beginning with one of the kanji E381..E383 can pass, whatever
// follows; those are never word lines.
TEST(Utf8DetectTest, OnlyThreeShiftJisKanjiCanBeginALineThatPasses) {
  // The follower supplies the third byte of the would-be kana. After E3 81, the full-width space
  // (81 40) gives E3 81 81 and '@', which passes. あ (82 A0) completes a kana too, but leaves A0 as
  // a stray continuation byte and fails, so several followers are needed.
  const std::vector<std::string> followers = {sjis("あ"), sjis("ア"), sjis("ー"), sjis("　"),
                                              sjis("亜"), "A",        ""};
  std::set<int> passing;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;  // single-byte characters
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      // 0x7F is not a trail byte in Shift-JIS.
      if (trail == 0x7F) continue;
      const std::string first = {static_cast<char>(lead), static_cast<char>(trail)};
      for (const std::string& follower : followers) {
        // The character is stored as one number, lead byte high: E3 and 81 become 0xE381. The set
        // keeps it once however many followers let it pass.
        if (kana_line(first + follower)) passing.insert(lead << 8 | trail);
      }
    }
  }
  // Equality checks both directions: no other character passes, and each of these three does with
  // at least one follower.
  EXPECT_EQ(passing, (std::set<int>{0xE381, 0xE382, 0xE383}));
}

}  // namespace
}  // namespace termsift
