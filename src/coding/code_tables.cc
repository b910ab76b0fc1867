#include "coding/code_tables.h"

namespace termsift {

// The properties the sort, the merges and the format detection build on.
static_assert([] {
  int with_char = 0;
  uint16_t previous = 0;
  for (int code = 0; code < 256; ++code) {
    const uint16_t ch = code_set::char_of_code(static_cast<uint8_t>(code));
    if (ch == code_set::kNoCharacter) continue;
    ++with_char;
    // Code order must be Shift-JIS order, or byte comparison is no longer
    // dictionary order.
    if (ch <= previous) return false;
    previous = ch;
    if (code == 0x00 || code == '\n' || code == '\\' ||
        (code >= 0x81 && code <= 0x83) || code >= code_vu_pending) {
      return false;
    }
  }
  return with_char == 171;
}());

uint8_t* append_fullwidth(uint8_t* out, const uint8_t* codes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const std::array<uint8_t, 3>& ch = code_chars[codes[i]];
    out[0] = ch[0];
    out[1] = ch[1];
    out += 2;
  }
  return out;
}

}  // namespace termsift
