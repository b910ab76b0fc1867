// Where a line too long to be kept whole is cut when a record shows it: never
// inside a character, so the record holds whole characters of the line's form.
#ifndef TERMSIFT_CODING_CHARACTER_CUT_H_
#define TERMSIFT_CODING_CHARACTER_CUT_H_

#include <cstddef>
#include <cstdint>

#include "coding/dictionary_form.h"

namespace termsift {

// The length of the longest start of bytes[0, size) that ends between two
// characters of `form`: `size` itself unless a character straddles it. In
// the full-width form a Shift-JIS lead byte (0x81..0x9F, 0xE0..0xFC) and the
// byte after it are one character; in the COD form every byte is one; in
// UTF-8 a lead byte and its continuation bytes are one (bytes that are no
// well-formed character are left as they are); in EUC-JP 0x8F and the two
// bytes after it, or a byte 0x8E or 0xA1..0xFE and the byte after it.
// REQUIRES: `bytes` has `size` readable bytes.
size_t cut_at_character(const uint8_t* bytes, size_t size, DictionaryForm form);

}  // namespace termsift

#endif  // TERMSIFT_CODING_CHARACTER_CUT_H_
