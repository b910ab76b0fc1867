#include "base/utf8_sequence.h"

namespace termsift {

size_t utf8_sequence_length(const uint8_t* bytes, size_t available) {
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  // The range of the second byte depends on the lead byte, every later one
  // is a plain continuation byte.
  size_t size = 0;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) second_min = 0xA0;  // overlong below
    if (lead == 0xED) second_max = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) second_min = 0x90;  // overlong below
    if (lead == 0xF4) second_max = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;  // a continuation byte, or a lead byte never used
  }
  if (available < size) return 0;
  if (bytes[1] < second_min || bytes[1] > second_max) return 0;
  for (size_t k = 2; k < size; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
  }
  return size;
}

char32_t utf8_code_point(const uint8_t* bytes, size_t length) {
  static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = bytes[0] & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[k] & 0x3F);
  return code;
}

}  // namespace termsift
