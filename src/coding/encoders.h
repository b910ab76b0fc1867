// Conversion of one dictionary line into a code word, from either file form,
// for a conversion mode.
//
// Both run once per input line, so they are a table lookup per character
// with no setup beyond the ヴ flag. A line that cannot be encoded is rejected
// as a whole: the result is -1 and the caller logs the line and goes on.
//
// Thread safety: any thread may call them at any time; their tables are built
// once, on first use, and constant after.
#ifndef TERMSIFT_CODING_ENCODERS_H_
#define TERMSIFT_CODING_ENCODERS_H_

#include <cstdint>

#include "coding/dictionary_form.h"
#include "coding/dictionary_line.h"

namespace termsift {

// Encodes a line of full-width Shift-JIS kana and ー. The line ends at its
// first '\n' or NUL. Writes the NUL-terminated code word to `out` and returns
// its length, or -1 when the line is not a word (after -1 `out` holds
// nothing of use). No more codes are written than half the bytes before the
// line's end, so kMaxLinePiece + 1 bytes take any line read from a file; the
// UTF-8 encoder hands longer lines over, with a larger buffer.
// REQUIRES: `line` is NUL-terminated; `out` holds kMaxLinePiece + 1 bytes,
// and one more byte than half the bytes before the line's first '\n' or NUL.
int encode_fullwidth_line(uint8_t* out, const uint8_t* line, ConversionMode mode);

// As encode_fullwidth_line, for a line of `size` bytes, its '\n' among them
// when it has one: the same result, found faster when the size is known.
// REQUIRES: as encode_fullwidth_line, with line[size] == 0.
int encode_fullwidth_sized(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode);

// The fast part of encode_fullwidth_sized, for the `size` bytes of a line
// before its line end, wherever they lie: reads no byte outside them and
// needs no NUL after them. Gives what encode_fullwidth_line gives when every
// two bytes are a character with a code of its own (ヴ has none: its code
// depends on what follows), and -1 for any other line, which only
// encode_fullwidth_line can tell. REQUIRES: `out` as encode_fullwidth_line's.
int encode_fullwidth_plain(uint8_t* out, const uint8_t* bytes, size_t size, ConversionMode mode);

// Encodes the full-width line at the start of `bytes` straight from a text
// reader's plain bytes (TextReader::plain_bytes), finding its end as it
// goes: when the line has no more than `max_content` bytes before its line
// end ("\n" or "\r\n") and every two of them are a character with a code
// of its own (as encode_fullwidth_plain takes), writes its code word, sets
// `line_size` to the bytes up to and including the '\n' and returns the
// word's length; else -1, and the line is to be read as it is.
// After -1 `out` holds nothing of use.
// REQUIRES: `bytes` holds at least max_content + 2 bytes, with no CR but
// right before a LF; `out` holds max_content / 2 + 1 bytes.
int encode_fullwidth_ahead(uint8_t* out, const uint8_t* bytes, size_t max_content,
                           ConversionMode mode, size_t& line_size);

// Ends a word read ahead of its line's end (encode_fullwidth_ahead,
// encode_utf8_ahead): `end` is the byte after its last character and
// `taken` the bytes before it. When a line end follows ("\n", or "\r\n", the
// only CR plain bytes hold), ends the `length` codes at `out` with a NUL,
// sets `line_size` to the bytes up to and including the '\n' and returns
// `length`; else -1.
inline int end_word_read_ahead(const uint8_t* end, size_t taken, uint8_t* out, size_t length,
                               size_t& line_size) {
  if (end[0] == '\n') {
    line_size = taken + 1;
  } else if (end[0] == '\r') {
    line_size = taken + 2;
  } else {
    return -1;
  }
  out[length] = 0;
  return static_cast<int>(length);
}

// Re-codes a COD-form line for `mode`, as encode_fullwidth_line would encode
// the same characters (with two differences after ヴ, see the .cc). When
// the mode converts nothing the bytes are taken as they are and no line is
// rejected.
// REQUIRES: `line` is NUL-terminated with at most kMaxLinePiece bytes before
// its first '\n' or NUL; `out` holds kMaxLinePiece + 1 bytes.
int encode_cod_line(uint8_t* out, const uint8_t* line, ConversionMode mode);

}  // namespace termsift

#endif  // TERMSIFT_CODING_ENCODERS_H_
