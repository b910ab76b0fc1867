/*
 * Checks the compile-time code tables against a code set and conversion rules written out again
 * here as kana text, so that a slip in the numeric layout shows up as a wrong character. Codes are
 * turned back into characters through code_chars, which the first test therefore compares with the
 * code set itself. The later tests build on that to check the order of the codes, the kana tables
 * in the four modes, the agreement of the COD remap with the encoders, and the bulk conversion
 * back to full-width text.
 */
#include "coding/code_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "coding/encoders.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::sjis;

// Splits Shift-JIS text of full-width characters into its characters.
std::vector<std::string> sjis_chars(std::string_view utf8) {
  const std::string bytes = sjis(utf8);
  std::vector<std::string> chars;
  // Steps by two bytes without looking at lead bytes, so one single-byte character in the text
  // would shift every character after it.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) chars.push_back(bytes.substr(i, 2));
  return chars;
}

// Leaves out the NUL that ends each entry; a code without a character gives ■.
std::string char_of(uint8_t code) {
  return {static_cast<char>(code_chars[code][0]), static_cast<char>(code_chars[code][1])};
}

// The code set: each run of codes and the characters it stands for, in order.
struct CodeRun {
  int first_code;
  const char* chars;
};
// A character's code is first_code plus its place in the string, so the order within a string
// matters. The か run has 37 characters and ends at 0x5A, and the next starts at 0x61, which leaves
// 0x5C without a character.
const CodeRun kCodeSet[] = {
    {0x20, "　"},
    {0x22, "ー"},
    {0x23, "ぁ"},
    {0x25, "あ"},
    {0x27, "ぃ"},
    {0x2C, "い"},
    {0x30, "ぅうぇえぉお"},
    {0x36, "かがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとどなにぬねのは"},
    {0x61, "ばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろ"},
    {0xA1, "ゎわゐゑをん"},
    {0xA7,
     "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノ"
     "ハバパヒビピフブプヘベペホボポマミ"},
    {0xE6, "ムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶ"},
};

TEST(CodeTablesTest, CodeCharsHoldTheCodeSetAndBlackSquareElsewhere) {
  // Marks the codes the runs claim, so that the second loop can require ■ for all the others.
  std::array<bool, 256> has_char{};
  for (const CodeRun& run : kCodeSet) {
    const std::vector<std::string> chars = sjis_chars(run.chars);
    for (size_t i = 0; i < chars.size(); ++i) {
      const auto code = static_cast<uint8_t>(run.first_code + static_cast<int>(i));
      SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << int{code});
      EXPECT_EQ(char_of(code), chars[i]);
      EXPECT_EQ(code_chars[code][2], 0);
      has_char[code] = true;
    }
  }
  int with_char = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    if (has_char[code]) {
      ++with_char;
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << code);
    EXPECT_EQ(char_of(static_cast<uint8_t>(code)), sjis("■"));
  }
  // Also fails when two runs overlap, as a code claimed twice is counted once.
  EXPECT_EQ(with_char, 171);
  // The codes the rest of the program relies on having no character.
  for (int code : {0x00, 0x0A, 0x21, 0x5C, 0x80, 0x81, 0x82, 0x83, 0xFD, 0xFE, 0xFF}) {
    EXPECT_FALSE(has_char[code]) << code;
  }
}

TEST(CodeTablesTest, CodeOrderIsShiftJisOrder) {
  std::string previous;
  for (int code = 0; code < 256; ++code) {
    const std::string ch = char_of(static_cast<uint8_t>(code));
    // ■ is 0x81A1 and stands for codes all over the range: after あ (0x82A0) at 0x25, the ■ at 0x26
    // would break the rising order.
    if (ch == sjis("■")) continue;
    // Strictly less, so two codes with the same character fail too.
    EXPECT_LT(previous, ch) << "code " << code;  // std::string compares as unsigned char
    previous = ch;
  }
  EXPECT_EQ(previous, sjis("ヶ"));  // ヶ 0xFC is the greatest code
}

// Looks `ch` (one Shift-JIS kana) up in hira_table or kata_table.
uint8_t table_code(const std::string& ch, int mode) {
  const auto lead = static_cast<uint8_t>(ch[0]);
  const auto trail = static_cast<uint8_t>(ch[1]);
  // Modes 0 and 1 share the first row and modes 2 and 3 the second: ゃ is 0x75 (や) in mode 1 and
  // 0x74 (itself) in mode 2.
  if (lead == 0x82) return hira_table[mode >> 1][trail - 0x9F];
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(lead, 0x83);
  return kata_table[mode][trail - 0x40];
}

// Expected outcome per mode: the characters the row's characters encode as,
// "=" for themselves, "invalid" or "pending".
struct SummaryRow {
  const char* chars;
  // Mode 0 folds katakana to hiragana and crosses small and old kana to full-size ones, mode 1
  // only crosses, mode 2 only folds, and mode 3 does neither.
  std::array<const char*, 4> by_mode;
};
// The kana that neither folding nor crossing changes, and their katakana.
constexpr const char* kPlainHiragana =
    "あいうえおかがきぎくぐけげこごさざしじすずせぜそぞただちぢつづてでとどなにぬねのはばぱひびぴ"
    "ふぶぷへべぺほぼぽまみむめもやゆよらりるれろわをん";
constexpr const char* kPlainKatakana =
    "アイウエオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂツヅテデトドナニヌネノハバパヒビピ"
    "フブプヘベペホボポマミムメモヤユヨラリルレロワヲン";
const SummaryRow kSummary[] = {
    {kPlainHiragana, {"=", "=", "=", "="}},
    {"ぁぃぅぇぉっゃゅょ", {"あいうえおつやゆよ", "あいうえおつやゆよ", "=", "="}},
    {"ゐゑ", {"いえ", "いえ", "=", "="}},
    {"ゎ", {"invalid", "invalid", "=", "="}},
    {kPlainKatakana, {kPlainHiragana, "=", kPlainHiragana, "="}},
    {"ァィゥェォッャュョ", {"あいうえおつやゆよ", "アイウエオツヤユヨ", "ぁぃぅぇぉっゃゅょ", "="}},
    {"ヰヱ", {"いえ", "イエ", "ゐゑ", "="}},
    {"ヮ", {"invalid", "invalid", "ゎ", "="}},
    {"ヴ", {"pending", "pending", "invalid", "="}},
    {"ヵヶ", {"invalid", "invalid", "invalid", "="}},
};

TEST(CodeTablesTest, KanaTablesFollowTheSummaryInEveryMode) {
  std::set<std::string> seen;
  for (const SummaryRow& row : kSummary) {
    const std::vector<std::string> chars = sjis_chars(row.chars);
    for (int mode = 0; mode < 4; ++mode) {
      const std::string_view want = row.by_mode[mode];
      // For the three keywords the characters themselves serve as targets, which keeps the sizes
      // equal; "invalid" and "pending" never read them.
      const std::vector<std::string> targets =
          want == "=" || want == "invalid" || want == "pending" ? chars : sjis_chars(want);
      // Must stop the test here, since targets is indexed by the position in chars below.
      ASSERT_EQ(targets.size(), chars.size()) << row.chars;
      for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << mode << " char #" << i << " of " << row.chars);
        const uint8_t code = table_code(chars[i], mode);
        if (want == "invalid") {
          EXPECT_EQ(code, code_invalid);
        } else if (want == "pending") {
          EXPECT_EQ(code, code_vu_pending);
        } else {
          // Rules out both marker values first, as char_of() would show either as ■.
          ASSERT_LT(code, code_vu_pending);
          EXPECT_EQ(char_of(code), targets[i]);
        }
      }
    }
    seen.insert(chars.begin(), chars.end());
  }
  // The rows cover every kana of both rows, so no table entry goes unchecked.
  EXPECT_EQ(seen.size(), 83u + 86u);
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(kata_table[mode][0x7F - 0x40], code_invalid) << "mode " << mode;
  }
}

TEST(CodeTablesTest, NamedCodesOfKanaInEachMode) {
  struct Case {
    const char* kana;
    std::array<int, 4> by_mode;
  };
  const int x = code_invalid;
  const int vu = code_vu_pending;
  // ヰ takes a different path in each mode: folded to ゐ and crossed to い (0x2C), crossed to イ
  // (0xAA), folded to ゐ (0xA3), or kept (0xF6).
  const Case cases[] = {
      {"ゎ", {x, x, 0xA1, 0xA1}},       {"ヮ", {x, x, 0xA1, 0xF4}},
      {"ヴ", {vu, vu, x, 0xFA}},        {"ヵ", {x, x, x, 0xFB}},
      {"ヶ", {x, x, x, 0xFC}},          {"ヰ", {0x2C, 0xAA, 0xA3, 0xF6}},
      {"カ", {0x36, 0xB1, 0x36, 0xB1}}, {"ゃ", {0x75, 0x75, 0x74, 0x74}},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 4; ++mode) {
      EXPECT_EQ(table_code(sjis(c.kana), mode), c.by_mode[mode]) << c.kana << " mode " << mode;
    }
  }
}

// Re-coding a COD-form word must give what encoding its characters gives,
// or the same word would sort differently depending on the form it came in.
TEST(CodeTablesTest, CodeRemapAgreesWithTheKanaTablesAndTheEncoders) {
  // Three modes, as code_remap has no row for mode 3, which takes COD bytes unchanged.
  for (int mode = 0; mode < 3; ++mode) {
    for (int c = 0; c < 256; ++c) {
      const auto code = static_cast<uint8_t>(c);
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " code 0x" << std::hex << c);
      const std::string ch = char_of(code);
      // The space and ー have lead byte 0x81, which table_code() cannot look up, so they are
      // settled before it is called.
      if (code == 0x20 || code == 0x22) {
        EXPECT_EQ(code_remap[mode][code], code);
        continue;
      }
      if (ch == sjis("■")) {
        EXPECT_EQ(code_remap[mode][code], code_invalid);
        continue;
      }
      // Compares the markers as well: in mode 0 the code of ヴ, 0xFA, must give code_vu_pending.
      EXPECT_EQ(code_remap[mode][code], table_code(ch, mode));

      const std::string fw_line = ch + "\n";
      const uint8_t cod_line[] = {code, '\n', 0};
      uint8_t fw_out[256];
      uint8_t cod_out[256];
      const ConversionMode conversion = ConversionMode::of_table_index(mode);
      const int fw_n = encode_fullwidth_line(
          fw_out, reinterpret_cast<const uint8_t*>(fw_line.c_str()), conversion);
      const int cod_n = encode_cod_line(cod_out, cod_line, conversion);
      // A line that one encoder rejects must get the same result from the other; the output bytes
      // are compared just when the result is positive.
      ASSERT_EQ(cod_n, fw_n);
      if (fw_n > 0) {
        EXPECT_EQ(std::string(cod_out, cod_out + cod_n), std::string(fw_out, fw_out + fw_n));
      }
    }
  }
}

// Re-coding twice must equal re-coding once: in mode 0 the code of ヰ, 0xF6, becomes 0x2C, and 0x2C
// stays 0x2C.
TEST(CodeTablesTest, CodesAModeProducesRemapToThemselves) {
  for (int mode = 0; mode < 3; ++mode) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t mapped = code_remap[mode][c];
      // The markers are table values, not codes a mode produces, so they are not fed back in.
      if (mapped >= code_vu_pending) continue;
      EXPECT_EQ(code_remap[mode][mapped], mapped) << "mode " << mode << " code " << c;
    }
  }
}

TEST(CodeTablesTest, AppendFullwidthWritesTwoBytesPerCode) {
  // The last two codes have no character and must still take two bytes each, as ■.
  const uint8_t codes[] = {0x25, 0xA8, 0x22, 0x20, 0x24, 0xFF};
  uint8_t out[2 * sizeof codes + 1];
  out[sizeof out - 1] = 0x55;  // must stay untouched
  uint8_t* end = append_fullwidth(out, codes, sizeof codes);
  ASSERT_EQ(end, out + 2 * sizeof codes);
  EXPECT_EQ(std::string(out, end), sjis("あアー　■■"));
  EXPECT_EQ(out[sizeof out - 1], 0x55);
  // With no codes nothing is written and the end is the start.
  EXPECT_EQ(append_fullwidth(out, codes, 0), out);
}

}  // namespace
}  // namespace termsift
