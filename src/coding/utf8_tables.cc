#include "coding/utf8_tables.h"

#include <cstring>

namespace termsift {

// What the tables and the UTF-8 line encoder build on.
static_assert([] {
  int read = 0;
  for (int code = 0; code < 256; ++code) {
    const uint16_t ch = code_set::char_of_code(static_cast<uint8_t>(code));
    const char32_t cp = utf8::unicode_of_sjis(ch);
    // Three bytes in UTF-8: utf8_code_chars has no room for more.
    if (cp < 0x800 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (ch == code_set::kNoCharacter) continue;
    // Every character of the code set is in the block the encoder reads,
    // and reads back as itself.
    if (cp < utf8::kBlockFirst || cp >= utf8::kBlockFirst + utf8::kBlockSize) return false;
    if (utf8::reading_sjis[cp - utf8::kBlockFirst] != ch) return false;
    ++read;
  }
  // ゔ ゕ ゖ are the only other characters read: with no Shift-JIS
  // character of their own, they are read as ヴ ヵ ヶ.
  int extra = 0;
  for (size_t i = 0; i < utf8::kBlockSize; ++i) {
    const uint16_t ch = utf8::reading_sjis[i];
    if (ch != 0 && utf8::unicode_of_sjis(ch) != utf8::kBlockFirst + i) ++extra;
  }
  return read == 171 && extra == 3;
}());

uint8_t* append_utf8(uint8_t* out, const uint8_t* codes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(out, utf8_code_chars[codes[i]].data(), kUtf8CharBytes);
    out += kUtf8CharBytes;
  }
  return out;
}

}  // namespace termsift
