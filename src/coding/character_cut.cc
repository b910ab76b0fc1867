#include "coding/character_cut.h"

#include "coding/euc_jp.h"

namespace termsift {

namespace {

constexpr bool is_shift_jis_lead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The UTF-8 case: a character is its lead byte and the continuation bytes
// after it, so only the last character can straddle the cut.
size_t cut_utf8(const uint8_t* bytes, size_t size) {
  size_t at = size;
  while (at > 0 && size - at < 3 && (bytes[at - 1] & 0xC0) == 0x80) --at;
  if (at == 0 || bytes[at - 1] < 0xC0) return size;  // no lead byte there
  const size_t lead = at - 1;
  const size_t width = bytes[lead] >= 0xF0 ? 4 : bytes[lead] >= 0xE0 ? 3 : 2;
  return lead + width <= size ? size : lead;
}

// The width a character of `form` takes that begins with `lead`.
size_t width_of(uint8_t lead, DictionaryForm form) {
  if (form == DictionaryForm::kEucJp) {
    if (lead == euc_jp::kSupplementLead) return 3;
    return lead == euc_jp::kHalfWidthLead || euc_jp::is_row_byte(lead) ? 2 : 1;
  }
  return is_shift_jis_lead(lead) ? 2 : 1;
}

}  // namespace

size_t cut_at_character(const uint8_t* bytes, size_t size, DictionaryForm form) {
  if (form == DictionaryForm::kCod) return size;
  if (form == DictionaryForm::kUtf8) return cut_utf8(bytes, size);
  size_t at = 0;
  while (at < size) {
    const size_t width = width_of(bytes[at], form);
    if (at + width > size) break;
    at += width;
  }
  return at;
}

}  // namespace termsift
