#include "coding/code_tables.h"

#include <bit>
#include <cstring>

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
    if (code == 0x00 || code == '\n' || code == '\\' || (code >= 0x81 && code <= 0x83) ||
        code >= code_vu_pending) {
      return false;
    }
  }
  return with_char == 171;
}());

namespace {

// code_chars as the two bytes of each character in one 16-bit unit, in
// memory order, so that a character is one load and one store.
constexpr std::array<uint16_t, 256> kCharPairs = [] {
  std::array<uint16_t, 256> pairs{};
  for (size_t c = 0; c < 256; ++c) {
    const uint16_t first = code_chars[c][0];
    const uint16_t second = code_chars[c][1];
    pairs[c] = std::endian::native == std::endian::little
                   ? static_cast<uint16_t>(first | (second << 8))
                   : static_cast<uint16_t>((first << 8) | second);
  }
  return pairs;
}();

}  // namespace

uint8_t* append_fullwidth(uint8_t* out, const uint8_t* codes, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const uint16_t pair[2] = {kCharPairs[codes[i]], kCharPairs[codes[i + 1]]};
    std::memcpy(out, pair, 4);
    out += 4;
  }
  if (i < n) {
    std::memcpy(out, &kCharPairs[codes[i]], 2);
    out += 2;
  }
  return out;
}

}  // namespace termsift
