// Telling a UTF-8 dictionary from the Shift-JIS and COD forms by its bytes.
//
// A file is UTF-8 when it begins with the byte-order mark, or when its first
// word line is well-formed UTF-8 beginning with a kana or ー. No Shift-JIS
// or COD-form word line passes that test: every kana and ー is E3 followed
// by 81..83 in UTF-8, and 81..83 are the lead bytes of the Shift-JIS kana
// rows and no COD code. Only a Shift-JIS line that begins with one of the
// kanji E381..E383, which is never a word, can look like UTF-8 kana.
#ifndef TERMSIFT_CODING_UTF8_DETECT_H_
#define TERMSIFT_CODING_UTF8_DETECT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace termsift {

// The UTF-8 byte-order mark, U+FEFF; it is never part of a word.
inline constexpr std::array<uint8_t, 3> kUtf8Bom = {0xEF, 0xBB, 0xBF};

// True when the `length` bytes at `bytes` begin with kUtf8Bom.
bool starts_with_utf8_bom(const uint8_t* bytes, size_t length);

// True when the `length` bytes at `bytes` are well-formed UTF-8: no overlong
// form, no surrogate, nothing above U+10FFFF, no sequence cut short and no
// stray continuation byte. An empty text is well-formed.
bool is_well_formed_utf8(const uint8_t* bytes, size_t length);

// True when the line is well-formed UTF-8 and its first character is a kana
// or ー: U+3041..U+3096, U+30A1..U+30FA or U+30FC.
// REQUIRES: `line` has `length` readable bytes; it is the line without its
// line end.
bool is_utf8_kana_line(const uint8_t* line, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_CODING_UTF8_DETECT_H_
