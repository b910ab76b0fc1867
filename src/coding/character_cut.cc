#include "coding/character_cut.h"

namespace termsift {

namespace {

constexpr bool is_shift_jis_lead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

size_t cut_at_character(const uint8_t* bytes, size_t size, DictionaryForm form) {
  if (form == DictionaryForm::kCod) return size;
  size_t at = 0;
  while (at < size) {
    const size_t width = is_shift_jis_lead(bytes[at]) ? 2 : 1;
    if (at + width > size) break;
    at += width;
  }
  return at;
}

}  // namespace termsift
