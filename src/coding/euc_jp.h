// The EUC-JP side of the kana coding. EUC-JP holds the characters of
// JIS X 0208 as two bytes 0xA1..0xFE, the same characters that Shift-JIS
// holds as its double-byte characters below lead byte 0xF0, so each one has
// its Shift-JIS counterpart by arithmetic alone; the half-width katakana
// are 0x8E and a byte, the characters of JIS X 0212 0x8F and two bytes.
//
// An EUC-JP line reads as its Shift-JIS conversion reads: the same words,
// the same folding and cross conversion, the same invalid lines.
#ifndef TERMSIFT_CODING_EUC_JP_H_
#define TERMSIFT_CODING_EUC_JP_H_

#include <cstddef>
#include <cstdint>

#include "coding/dictionary_form.h"

namespace termsift {

namespace euc_jp {

// The byte range of a JIS X 0208 character's two bytes.
constexpr bool is_row_byte(uint8_t byte) { return byte >= 0xA1 && byte <= 0xFE; }
inline constexpr uint8_t kHalfWidthLead = 0x8E;
inline constexpr uint8_t kSupplementLead = 0x8F;

// The length (1 to 3) of the well-formed EUC-JP character that the
// `available` bytes at `bytes` begin with, or 0 when they begin with none.
// REQUIRES: available > 0.
size_t sequence_length(const uint8_t* bytes, size_t available);

// The Shift-JIS character of the JIS X 0208 character `lead` `trail`.
// REQUIRES: is_row_byte(lead) && is_row_byte(trail).
constexpr uint16_t sjis_of(uint8_t lead, uint8_t trail) {
  const int row = lead - 0xA0;  // 1..94
  const int cell = trail - 0xA0;
  const int s1 = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  const int s2 = row % 2 == 1 ? cell + (cell < 64 ? 0x3F : 0x40) : cell + 0x9E;
  return static_cast<uint16_t>((s1 << 8) | s2);
}

// The EUC-JP bytes of the Shift-JIS double-byte character `ch` (lead byte
// in the high half), or 0 when it has none (lead byte 0xF0 and above, or
// no valid trail byte).
constexpr uint16_t of_sjis(uint16_t ch) {
  const int s1 = ch >> 8;
  const int s2 = ch & 0xFF;
  if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF))) return 0;
  if (s2 < 0x40 || s2 == 0x7F || s2 > 0xFC) return 0;
  const int pair = s1 < 0xE0 ? s1 - 0x80 : s1 - 0xC0;  // rows 2 * pair - 1, 2 * pair
  int row = 2 * pair - 1;
  int cell = 0;
  if (s2 >= 0x9F) {
    ++row;
    cell = s2 - 0x9E;
  } else {
    cell = s2 - (s2 < 0x80 ? 0x3F : 0x40);
  }
  return static_cast<uint16_t>(((row + 0xA0) << 8) | (cell + 0xA0));
}

// True when `lead` `trail` is a kana or ー: a character a word line may hold.
constexpr bool is_kana(uint8_t lead, uint8_t trail) {
  return (lead == 0xA4 && trail >= 0xA1 && trail <= 0xF3) ||
         (lead == 0xA5 && trail >= 0xA1 && trail <= 0xF6) || (lead == 0xA1 && trail == 0xBC);
}

// Every character a code is written as takes two bytes in EUC-JP.
inline constexpr size_t kCharBytes = 2;

}  // namespace euc_jp

// Encodes the `length` bytes of an EUC-JP line of kana and ー (without its
// line end) as encode_fullwidth_line encodes its Shift-JIS conversion; a
// NUL among them is a byte of no character, as in UTF-8. The result and the
// rules of `out` are encode_fullwidth_line's.
// REQUIRES: `line` has `length` readable bytes, at most kMaxLinePiece;
// `out` holds kMaxLinePiece + 1 bytes.
int encode_eucjp_line(uint8_t* out, const uint8_t* line, size_t length, ConversionMode mode);

// Writes the EUC-JP characters of the `n` codes at `codes` (■ for a code
// without one) to `out` and returns the end of what it wrote.
// REQUIRES: `out` has room for euc_jp::kCharBytes * n bytes.
uint8_t* append_eucjp(uint8_t* out, const uint8_t* codes, size_t n);

}  // namespace termsift

#endif  // TERMSIFT_CODING_EUC_JP_H_
