// Conversion of one line of UTF-8 kana into a code word, for a conversion
// mode.
//
// A line reads as its Shift-JIS conversion reads with encode_fullwidth_line:
// the same folding, cross conversion, ヴ rules and invalid characters in
// every mode, so a UTF-8 dictionary and its Shift-JIS conversion give the
// same code words. On top of that, the characters Shift-JIS has no form for:
// ゔ ゕ ゖ read as ヴ ヵ ヶ, and a combining voiced or semi-voiced mark
// (U+3099, U+309A) composes with the kana before it (か + U+3099 is が).
//
// Thread safety: any thread may call it at any time; its tables are constant.
#ifndef TERMSIFT_CODING_UTF8_ENCODER_H_
#define TERMSIFT_CODING_UTF8_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "coding/dictionary_form.h"
#include "coding/dictionary_line.h"

namespace termsift {

// Encodes the `length` bytes at `line`, a whole line without its line end.
// Writes the NUL-terminated code word to `out` and returns its length, or
// -1 when the line is not a word: malformed UTF-8, a character other than
// kana and ー (a CR or a BOM included), a combining mark that does not
// compose with the character before it, a character the mode does not
// accept, or more than kMaxUtf8LineChars characters (after composition):
// the most a Shift-JIS line holds, so both forms carry the same words.
// After -1 `out` holds nothing of use. Reads no byte outside the line and
// writes no byte past kMaxUtf8LineChars + 1.
// REQUIRES: `line` has `length` readable bytes; `out` holds
// kMaxUtf8LineChars + 1 bytes.
int encode_utf8_line(uint8_t* out, const uint8_t* line, size_t length, ConversionMode mode);

// Encodes the UTF-8 line at the start of `bytes` straight from a text
// reader's plain bytes, finding its end as it goes: when the line has no
// more than `max_content` bytes before its line end ("\n" or "\r\n") and
// each character has a code of its own (no combining mark, no ゔ), writes
// the code word encode_utf8_line gives, sets `line_size` to the bytes up to
// and including the '\n' and returns the word's length; else -1, and the
// line is to be read as it is. After -1 `out` holds nothing of use.
// REQUIRES: `bytes` holds at least max_content + 2 bytes, with no CR but
// right before a LF; `out` as encode_utf8_line's.
int encode_utf8_ahead(uint8_t* out, const uint8_t* bytes, size_t max_content, ConversionMode mode,
                      size_t& line_size);

}  // namespace termsift

#endif  // TERMSIFT_CODING_UTF8_ENCODER_H_
