/*
 * Classifies raw bytes as UTF-8 by a leading byte-order mark, by well-formedness, or by a first
 * character that is a kana or ー. The kana test reuses the well-formedness scan for the rest of the
 * line.
 */
#include "coding/utf8_detect.h"

#include <algorithm>

#include "base/utf8_sequence.h"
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
    const size_t size = utf8_sequence_length(p, static_cast<size_t>(end - p));
    if (size == 0) return false;
    p += size;
  }
  return true;
}

bool is_utf8_kana_line(const uint8_t* line, size_t length) {
  // The length test comes first because three bytes are read below. The remainder is scanned from
  // byte 3, so it may be empty.
  if (length < 3 || line[0] != utf8::kBlockLead) return false;
  const int index = utf8::block_index(line[1], line[2]);
  return index >= 0 && starts_word(index) && is_well_formed_utf8(line + 3, length - 3);
}

}  // namespace termsift
