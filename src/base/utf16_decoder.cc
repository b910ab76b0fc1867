/*
 * Turns UTF-16 bytes into UTF-8 unit by unit. A first byte without its second and a high surrogate
 * without its partner stay in the decoder between decode() calls, so the input may be split
 * anywhere. finish() comes after the last decode() and flushes what still waits, leaving the
 * decoder empty.
 */
#include "base/utf16_decoder.h"

namespace termsift {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one to four bytes and checks nothing: the callers pass no surrogate and nothing above
// 0x10FFFF.
uint8_t* put_utf8(uint8_t* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<uint8_t>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
    *out++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
    *out++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
    *out++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

size_t Utf16Decoder::decode(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  const uint8_t* const end = in + size;
  while (in != end) {
    if (odd_byte_ < 0) {
      odd_byte_ = *in++;
      continue;
    }
    const auto first = static_cast<uint8_t>(odd_byte_);
    const uint8_t second = *in++;
    odd_byte_ = -1;
    const auto unit = static_cast<char16_t>(
        order_ == Utf16Order::kLittleEndian ? first | (second << 8) : (first << 8) | second);
    if (high_surrogate_ != 0) {
      const char16_t high = high_surrogate_;
      high_surrogate_ = 0;
      if (is_low_surrogate(unit)) {
        // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        o = put_utf8(o, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit that broke the pair is not dropped: it goes on below, where it may itself be a
      // high surrogate that waits.
      o = put_utf8(o, kReplacement);
    }
    if (is_high_surrogate(unit)) {
      high_surrogate_ = unit;
    } else {
      o = put_utf8(o, is_low_surrogate(unit) ? kReplacement : char32_t{unit});
    }
  }
  return static_cast<size_t>(o - out);
}

size_t Utf16Decoder::finish(uint8_t* out) {
  uint8_t* o = out;
  // A waiting surrogate and a waiting byte together still give one U+FFFD.
  if (high_surrogate_ != 0 || odd_byte_ >= 0) o = put_utf8(o, kReplacement);
  high_surrogate_ = 0;
  odd_byte_ = -1;
  return static_cast<size_t>(o - out);
}

}  // namespace termsift
