// Conversion of one dictionary line into a code word, from either file form,
// for a conversion mode (2 * no_cross + no_kana_fold, 0..3).
//
// Both run once per input line, so they are a table lookup per character
// with no setup beyond the ヴ flag. A line that cannot be encoded is rejected
// as a whole: the result is -1 and the caller logs the line and goes on.
#ifndef TERMSIFT_CODING_ENCODERS_H_
#define TERMSIFT_CODING_ENCODERS_H_

#include <cstdint>

namespace termsift {

// The buffer size the encoders need: a code word of at most 255 codes and
// its NUL.
inline constexpr int kCodeWordBuffer = 256;

// Encodes a line of full-width Shift-JIS kana and ー. The line ends at its
// first '\n' or NUL. Writes the NUL-terminated code word to `out` and returns
// its length, or -1 when the line is not a word (after -1 `out` holds
// nothing of use). No more codes are written than half the bytes before the
// line's end, so kCodeWordBuffer bytes take any line read from a file; the
// UTF-8 encoder gives longer lines, with a larger buffer.
// REQUIRES: `line` is NUL-terminated; `out` holds kCodeWordBuffer bytes, and
// one more byte than half the bytes before the line's first '\n' or NUL;
// 0 <= conv_mode <= 3.
int encode_fullwidth_line(uint8_t* out, const uint8_t* line, int conv_mode);

// Re-codes a COD-form line for `conv_mode`, as encode_fullwidth_line would
// encode the same characters (with two differences after ヴ, see the .cc).
// In mode 3 the bytes are taken as they are and no line is rejected.
// REQUIRES: `line` is NUL-terminated with at most 255 bytes before its first
// '\n' or NUL; `out` holds kCodeWordBuffer bytes; 0 <= conv_mode <= 3.
int encode_cod_line(uint8_t* out, const uint8_t* line, int conv_mode);

}  // namespace termsift

#endif  // TERMSIFT_CODING_ENCODERS_H_
