// The UTF-8 side of the kana coding: which Unicode character each Shift-JIS
// character of the code set is, the per-mode codes of UTF-8 kana, and the
// UTF-8 bytes a code is written as.
//
// Every table here is computed at compile time from the Shift-JIS code set
// and its conversion tables (code_tables.h), so that a UTF-8 dictionary and
// its Shift-JIS conversion cannot come to be read differently.
#ifndef TERMSIFT_CODING_UTF8_TABLES_H_
#define TERMSIFT_CODING_UTF8_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "coding/code_tables.h"

namespace termsift {

namespace utf8 {

// Every character a kana line may hold lies in U+3000..U+30FF, whose UTF-8
// form is the lead byte E3, a second byte 80..83 and a continuation byte.
inline constexpr char32_t kBlockFirst = 0x3000;
inline constexpr size_t kBlockSize = 256;
inline constexpr uint8_t kBlockLead = 0xE3;

// The index in the block of the character E3 `second` `third`, or -1 when
// those bytes are no character of the block.
constexpr int block_index(uint8_t second, uint8_t third) {
  if ((second & 0xFC) != 0x80 || (third & 0xC0) != 0x80) return -1;
  return ((second & 0x03) << 6) | (third & 0x3F);
}

// Combining marks: they compose with the kana before them.
inline constexpr char32_t kVoicedMark = 0x3099;
inline constexpr char32_t kSemiVoicedMark = 0x309A;

// Unicode keeps the Shift-JIS order of the kana rows; only the katakana row
// of Shift-JIS has a gap (0x837F), which Unicode does not.
inline constexpr char32_t kFirstHiragana = 0x3041;  // ぁ
inline constexpr char32_t kFirstKatakana = 0x30A1;  // ァ
inline constexpr char32_t kLongVowelMark = 0x30FC;  // ー
inline constexpr char32_t kIdeographicSpace = 0x3000;
inline constexpr char32_t kBlackSquare = 0x25A0;  // ■

// The Unicode character of the Shift-JIS character `ch` of the code set or
// of ■, or 0 for any other character.
constexpr char32_t unicode_of_sjis(uint16_t ch) {
  constexpr auto first_hiragana = static_cast<uint16_t>((kHiraLead << 8) | kHiraTrailFirst);
  if (code_set::is_hiragana(ch)) return kFirstHiragana + (ch - first_hiragana);
  if (code_set::is_katakana(ch)) {
    return kFirstKatakana + (ch - code_set::kKataFirst) - (ch > code_set::kKataGap ? 1 : 0);
  }
  if (ch == code_set::char_of_code(kCodeLongVowel)) return kLongVowelMark;
  if (ch == code_set::char_of_code(kCodeSpace)) return kIdeographicSpace;
  if (ch == code_set::kNoCharacter) return kBlackSquare;
  return 0;
}

// reading_sjis[i]: the Shift-JIS character that block character i reads as,
// or 0 when it has none. The inverse of unicode_of_sjis over the code set,
// and the hiragana ゔ ゕ ゖ, which Shift-JIS lacks, read as ヴ ヵ ヶ (in
// Unicode they stand where the hiragana partners of those three would).
inline constexpr std::array<uint16_t, kBlockSize> reading_sjis = [] {
  std::array<uint16_t, kBlockSize> t{};
  for (int code = 0; code < 256; ++code) {
    const uint16_t ch = code_set::char_of_code(static_cast<uint8_t>(code));
    const char32_t cp = unicode_of_sjis(ch);
    if (cp >= kBlockFirst && cp < kBlockFirst + kBlockSize) t[cp - kBlockFirst] = ch;
  }
  constexpr size_t kata_vu = unicode_of_sjis(code_set::kKataVu) - kBlockFirst;
  constexpr size_t hira_vu = kata_vu - (kFirstKatakana - kFirstHiragana);
  for (size_t i = 0; i < 3; ++i) t[hira_vu + i] = t[kata_vu + i];  // ゔゕゖ
  return t;
}();

}  // namespace utf8

// utf8_block_codes[mode.table_index()][i]: what block character i gives in a mode,
// as kata_table and hira_table give it for the Shift-JIS character it reads
// as: its code, code_invalid, or code_vu_pending when its code depends on
// its neighbours (ヴ, and the combining marks, which compose with the
// character before them).
using Utf8BlockCodes = std::array<std::array<uint8_t, utf8::kBlockSize>, ConversionMode::kCount>;
inline constexpr Utf8BlockCodes utf8_block_codes = [] {
  Utf8BlockCodes t{};
  for (size_t mode = 0; mode < ConversionMode::kCount; ++mode) {
    for (size_t i = 0; i < utf8::kBlockSize; ++i) {
      const char32_t cp = utf8::kBlockFirst + static_cast<char32_t>(i);
      const uint16_t ch = utf8::reading_sjis[i];
      uint8_t code = code_invalid;
      if (cp == utf8::kVoicedMark || cp == utf8::kSemiVoicedMark) {
        code = code_vu_pending;
      } else if (ch == code_set::char_of_code(kCodeLongVowel)) {
        code = kCodeLongVowel;
      } else if (code_set::is_hiragana(ch) || code_set::is_katakana(ch)) {
        code = code_set::encode_kana(ch, ConversionMode::of_table_index(mode));
      }
      t[mode][i] = code;
    }
  }
  return t;
}();

// Every character a code is written as takes three bytes in UTF-8.
inline constexpr size_t kUtf8CharBytes = 3;

// utf8_code_chars[code]: the UTF-8 bytes of the code's Shift-JIS character
// (U+3000 for the full-width space, ■ U+25A0 for a code without one).
using Utf8CodeChars = std::array<std::array<uint8_t, kUtf8CharBytes>, 256>;
inline constexpr Utf8CodeChars utf8_code_chars = [] {
  Utf8CodeChars t{};
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = utf8::unicode_of_sjis(code_set::char_of_code(static_cast<uint8_t>(code)));
    t[static_cast<size_t>(code)] = {static_cast<uint8_t>(0xE0 | (cp >> 12)),
                                    static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                                    static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  }
  return t;
}();

// Writes the UTF-8 characters of the `n` codes at `codes` to `out` and
// returns the end of what it wrote.
// REQUIRES: `out` has room for kUtf8CharBytes * n bytes.
uint8_t* append_utf8(uint8_t* out, const uint8_t* codes, size_t n);

}  // namespace termsift

#endif  // TERMSIFT_CODING_UTF8_TABLES_H_
