// The well-formed UTF-8 sequences, which both the dictionary reader and
// the console's column count go by.
#ifndef TERMSIFT_BASE_UTF8_SEQUENCE_H_
#define TERMSIFT_BASE_UTF8_SEQUENCE_H_

#include <cstddef>
#include <cstdint>

namespace termsift {

// The length (1 to 4) of the well-formed UTF-8 sequence that the
// `available` bytes at `bytes` begin with, or 0 when they begin with none:
// an overlong form, a surrogate, a code above U+10FFFF, a sequence cut
// short or a stray continuation byte.
// REQUIRES: available > 0.
size_t utf8_sequence_length(const uint8_t* bytes, size_t available);

// The code point of a well-formed sequence of `length` bytes.
// REQUIRES: length == utf8_sequence_length(bytes, ...) and length > 0.
char32_t utf8_code_point(const uint8_t* bytes, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_BASE_UTF8_SEQUENCE_H_
