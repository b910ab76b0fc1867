#include "coding/euc_jp.h"

#include <array>

#include "coding/code_tables.h"
#include "coding/encoders.h"

namespace termsift {

namespace {

// eucjp_code_chars[code]: the EUC-JP bytes of the code's Shift-JIS
// character.
using EucCodeChars = std::array<std::array<uint8_t, euc_jp::kCharBytes>, 256>;
constexpr EucCodeChars eucjp_code_chars = [] {
  EucCodeChars t{};
  for (int code = 0; code < 256; ++code) {
    const uint16_t euc = euc_jp::of_sjis(code_set::char_of_code(static_cast<uint8_t>(code)));
    t[static_cast<size_t>(code)] = {static_cast<uint8_t>(euc >> 8),
                                    static_cast<uint8_t>(euc & 0xFF)};
  }
  return t;
}();

// Every character of the code set, ■ included, is a JIS X 0208 character.
static_assert([] {
  for (const auto& ch : eucjp_code_chars) {
    if (!euc_jp::is_row_byte(ch[0]) || !euc_jp::is_row_byte(ch[1])) return false;
  }
  return true;
}());

}  // namespace

size_t euc_jp::sequence_length(const uint8_t* bytes, size_t available) {
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  if (lead == kHalfWidthLead) {
    return available >= 2 && bytes[1] >= 0xA1 && bytes[1] <= 0xDF ? 2 : 0;
  }
  if (lead == kSupplementLead) {
    return available >= 3 && is_row_byte(bytes[1]) && is_row_byte(bytes[2]) ? 3 : 0;
  }
  return available >= 2 && is_row_byte(lead) && is_row_byte(bytes[1]) ? 2 : 0;
}

int encode_eucjp_line(uint8_t* out, const uint8_t* line, size_t length, ConversionMode mode) {
  // Converted to Shift-JIS first, so that both forms cannot come to read
  // differently. Any byte that is not part of a JIS X 0208 character (ASCII,
  // half-width katakana, JIS X 0212) stands for a character that makes a
  // Shift-JIS line invalid too.
  uint8_t sjis[kMaxLinePiece + 1];
  uint8_t* s = sjis;
  const uint8_t* const end = line + length;
  for (const uint8_t* p = line; p != end; p += 2) {
    if (end - p < 2 || !euc_jp::is_row_byte(p[0]) || !euc_jp::is_row_byte(p[1])) return -1;
    const uint16_t ch = euc_jp::sjis_of(p[0], p[1]);
    *s++ = static_cast<uint8_t>(ch >> 8);
    *s++ = static_cast<uint8_t>(ch & 0xFF);
  }
  *s = 0;
  return encode_fullwidth_sized(out, sjis, static_cast<size_t>(s - sjis), mode);
}

uint8_t* append_eucjp(uint8_t* out, const uint8_t* codes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const std::array<uint8_t, euc_jp::kCharBytes>& ch = eucjp_code_chars[codes[i]];
    *out++ = ch[0];
    *out++ = ch[1];
  }
  return out;
}

}  // namespace termsift
