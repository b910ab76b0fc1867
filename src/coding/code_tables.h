// The COD code set and the constant tables that convert kana to codes and
// codes back to kana.
//
// A COD code is one byte per full-width kana. The codes rise in the order of
// the Shift-JIS codes of their characters, so comparing code words byte by
// byte as unsigned numbers is dictionary order; the sort and the merges rely
// on that and on nothing else. No code with a character is 0x00, '\n', the
// comment mark '\\' or a Shift-JIS lead byte 0x81..0x83, which is what lets
// the form of a file be told from its first word line.
//
// Every table is computed here at compile time from the layout of the code
// set and the folding rules, so that the tables cannot drift from the rules.
#ifndef TERMSIFT_CODING_CODE_TABLES_H_
#define TERMSIFT_CODING_CODE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "coding/dictionary_form.h"

namespace termsift {

// Table values only; neither is ever stored in a code word.
// ヴ in the modes that spell it with the ば row: the next character decides.
inline constexpr uint8_t code_vu_pending = 0xFE;
// A character or code the mode does not accept: the whole line is rejected.
inline constexpr uint8_t code_invalid = 0xFF;

// Index ranges of the encoding tables: trail bytes after lead byte 0x82
// (hiragana) and 0x83 (katakana).
inline constexpr uint8_t kHiraLead = 0x82;
inline constexpr uint8_t kKataLead = 0x83;
inline constexpr uint8_t kHiraTrailFirst = 0x9F;
inline constexpr uint8_t kHiraTrailLast = 0xF1;
inline constexpr uint8_t kKataTrailFirst = 0x40;
inline constexpr uint8_t kKataTrailLast = 0x96;
inline constexpr size_t kHiraCount = kHiraTrailLast - kHiraTrailFirst + 1;  // 83
inline constexpr size_t kKataCount = kKataTrailLast - kKataTrailFirst + 1;  // 87

// Codes the encoders write themselves rather than look up.
inline constexpr uint8_t kCodeSpace = 0x20;      // full-width space 0x8140
inline constexpr uint8_t kCodeLongVowel = 0x22;  // ー 0x815B

namespace code_set {

// Shift-JIS characters named by the rules, lead byte in the high half.
inline constexpr uint16_t kNoCharacter = 0x81A1;     // ■, shown for a code without one
inline constexpr uint16_t kSmallWa = 0x82EC;         // ゎ
inline constexpr uint16_t kOldWi = 0x82EE;           // ゐ
inline constexpr uint16_t kOldWe = 0x82EF;           // ゑ
inline constexpr uint16_t kKataFirst = 0x8340;       // ァ
inline constexpr uint16_t kKataLastPaired = 0x8393;  // ン, the last with a hiragana
inline constexpr uint16_t kKataVu = 0x8394;          // ヴ
inline constexpr uint16_t kKataLast = 0x8396;        // ヶ
inline constexpr uint16_t kKataGap = 0x837F;         // no character in the row

// Runs of codes that advance together with their Shift-JIS characters. The
// gaps between runs leave room in the order and are codes without a
// character.
struct Run {
  uint8_t first_code;
  uint16_t first_char;
  uint8_t count;
};

inline constexpr std::array<Run, 12> kRuns = {{
    {0x20, 0x8140, 1},   // full-width space
    {0x22, 0x815B, 1},   // ー
    {0x23, 0x829F, 1},   // ぁ
    {0x25, 0x82A0, 1},   // あ
    {0x27, 0x82A1, 1},   // ぃ
    {0x2C, 0x82A2, 1},   // い
    {0x30, 0x82A3, 6},   // ぅ う ぇ え ぉ お
    {0x36, 0x82A9, 37},  // か .. は
    {0x61, 0x82CE, 30},  // ば .. ろ
    {0xA1, 0x82EC, 6},   // ゎ わ ゐ ゑ を ん
    {0xA7, 0x8340, 63},  // ァ .. ミ
    {0xE6, 0x8380, 23},  // ム .. ヶ
}};

// The character of `code`, or kNoCharacter.
constexpr uint16_t char_of_code(uint8_t code) {
  for (const Run& run : kRuns) {
    if (code >= run.first_code && code < run.first_code + run.count) {
      return static_cast<uint16_t>(run.first_char + (code - run.first_code));
    }
  }
  return kNoCharacter;
}

// The identity code of the Shift-JIS character `ch`, or code_invalid.
constexpr uint8_t code_of_char(uint16_t ch) {
  for (const Run& run : kRuns) {
    if (ch >= run.first_char && ch < run.first_char + run.count) {
      return static_cast<uint8_t>(run.first_code + (ch - run.first_char));
    }
  }
  return code_invalid;
}

constexpr bool is_hiragana(uint16_t ch) { return ch >= 0x829F && ch <= 0x82F1; }
constexpr bool is_katakana(uint16_t ch) {
  return ch >= kKataFirst && ch <= kKataLast && ch != kKataGap;
}

// The katakana row has a gap at 0x837F that the hiragana row does not, so the
// distance between partners changes there.
constexpr uint16_t hiragana_of(uint16_t kata) {
  return static_cast<uint16_t>(kata < kKataGap ? kata - 0xA1 : kata - 0xA2);
}
constexpr uint16_t katakana_of(uint16_t hira) {
  return static_cast<uint16_t>(hira < 0x82DE ? hira + 0xA1 : hira + 0xA2);
}

// Cross conversion on a hiragana: the full-size kana that a small or an old
// kana counts as in a crossword grid, or 0 for ゎ, which is not accepted.
constexpr uint16_t crossed_hiragana(uint16_t hira) {
  switch (hira) {
    case 0x829F:
    case 0x82A1:
    case 0x82A3:
    case 0x82A5:
    case 0x82A7:  // ぁぃぅぇぉ
    case 0x82C1:  // っ
    case 0x82E1:
    case 0x82E3:
    case 0x82E5:  // ゃゅょ
      return static_cast<uint16_t>(hira + 1);
    case kOldWi: return 0x82A2;  // い
    case kOldWe: return 0x82A6;  // え
    case kSmallWa: return 0;
    default: return hira;
  }
}

// The code of kana `ch` in `mode`.
constexpr uint8_t encode_kana(uint16_t ch, ConversionMode mode) {
  const bool fold = !mode.no_kana_fold;
  const bool cross = !mode.no_cross;
  if (is_katakana(ch) && ch > kKataLastPaired) {  // ヴ ヵ ヶ: no hiragana
    if (ch == kKataVu && cross) return code_vu_pending;
    if (fold || cross) return code_invalid;
    return code_of_char(ch);
  }
  if (fold && is_katakana(ch)) ch = hiragana_of(ch);
  if (cross) {
    const bool kata = is_katakana(ch);
    const uint16_t crossed = crossed_hiragana(kata ? hiragana_of(ch) : ch);
    if (crossed == 0) return code_invalid;
    ch = kata ? katakana_of(crossed) : crossed;
  }
  return code_of_char(ch);
}

}  // namespace code_set

using HiraTable = std::array<std::array<uint8_t, kHiraCount>, 2>;
using KataTable = std::array<std::array<uint8_t, kKataCount>, ConversionMode::kCount>;
using CodeRemap = std::array<std::array<uint8_t, 256>, ConversionMode::kCount - 1>;
using CodeChars = std::array<std::array<uint8_t, 3>, 256>;

// hira_table[mode.table_index() / 2][trail - 0x9F] for hiragana
// 0x829F..0x82F1. Folding leaves hiragana alone, so the cross choice alone
// picks the row.
inline constexpr HiraTable hira_table = [] {
  HiraTable t{};
  for (size_t row = 0; row < t.size(); ++row) {
    for (size_t i = 0; i < kHiraCount; ++i) {
      const auto ch = static_cast<uint16_t>((kHiraLead << 8) + kHiraTrailFirst + i);
      t[row][i] = code_set::encode_kana(ch, ConversionMode::of_table_index(2 * row));
    }
  }
  return t;
}();

// kata_table[mode.table_index()][trail - 0x40] for katakana 0x8340..0x8396.
inline constexpr KataTable kata_table = [] {
  KataTable t{};
  for (size_t mode = 0; mode < ConversionMode::kCount; ++mode) {
    for (size_t i = 0; i < kKataCount; ++i) {
      const auto ch = static_cast<uint16_t>((kKataLead << 8) + kKataTrailFirst + i);
      t[mode][i] = code_set::is_katakana(ch)
                       ? code_set::encode_kana(ch, ConversionMode::of_table_index(mode))
                       : code_invalid;
    }
  }
  return t;
}();

// code_remap[mode.table_index()][code] re-codes a COD-form byte so that it
// matches what the mode makes of the code's character. The last mode (see
// ConversionMode::converts_nothing) takes COD bytes as they are and has no
// table.
inline constexpr CodeRemap code_remap = [] {
  CodeRemap t{};
  for (size_t mode = 0; mode < t.size(); ++mode) {
    for (int code = 0; code < 256; ++code) {
      const uint16_t ch = code_set::char_of_code(static_cast<uint8_t>(code));
      uint8_t mapped = code_invalid;
      if (code == kCodeSpace || code == kCodeLongVowel) {
        mapped = static_cast<uint8_t>(code);
      } else if (code_set::is_hiragana(ch) || code_set::is_katakana(ch)) {
        mapped = code_set::encode_kana(ch, ConversionMode::of_table_index(mode));
      }
      t[mode][code] = mapped;
    }
  }
  return t;
}();

// code_chars[code]: the two Shift-JIS bytes of the code's character (■ for a
// code without one) and a NUL. Readers copy the two bytes only.
inline constexpr CodeChars code_chars = [] {
  CodeChars t{};
  for (int code = 0; code < 256; ++code) {
    const uint16_t ch = code_set::char_of_code(static_cast<uint8_t>(code));
    t[code] = {static_cast<uint8_t>(ch >> 8), static_cast<uint8_t>(ch & 0xFF), 0};
  }
  return t;
}();

// Writes the full-width characters of the `n` codes at `codes` to `out` and
// returns the end of what it wrote.
// REQUIRES: `out` has room for 2 * n bytes.
uint8_t* append_fullwidth(uint8_t* out, const uint8_t* codes, size_t n);

}  // namespace termsift

#endif  // TERMSIFT_CODING_CODE_TABLES_H_
