#include "coding/utf8_detect.h"

#include <algorithm>

#include "coding/utf8_tables.h"

namespace termsift {

namespace {

// The characters a UTF-8 word line may begin with, as block indexes.
constexpr bool starts_word(int index) {
  const char32_t cp = utf8::kBlockFirst + static_cast<char32_t>(index);
  return (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) ||
         cp == utf8::kLongVowelMark;
}

}  // namespace

bool starts_with_utf8_bom(const uint8_t* bytes, size_t length) {
  return length >= kUtf8Bom.size() && std::equal(kUtf8Bom.begin(), kUtf8Bom.end(), bytes);
}

bool is_well_formed_utf8(const uint8_t* bytes, size_t length) {
  const uint8_t* p = bytes;
  const uint8_t* const end = bytes + length;
  while (p != end) {
    const uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The well-formed sequences: the range of the second byte depends on
    // the lead byte, every later one is a plain continuation byte.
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
      return false;  // a continuation byte, or a lead byte never used
    }
    if (static_cast<size_t>(end - p) < size) return false;
    if (p[1] < second_min || p[1] > second_max) return false;
    for (size_t k = 2; k < size; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += size;
  }
  return true;
}

bool is_utf8_kana_line(const uint8_t* line, size_t length) {
  if (length < 3 || line[0] != utf8::kBlockLead) return false;
  const int index = utf8::block_index(line[1], line[2]);
  return index >= 0 && starts_word(index) && is_well_formed_utf8(line + 3, length - 3);
}

}  // namespace termsift
