// The two edges of the kana coding: telling which form a dictionary file is
// in, and writing a code word back as a line of one of the forms.
#ifndef TERMSIFT_CODING_FORMAT_H_
#define TERMSIFT_CODING_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/dictionary_form.h"
#include "coding/dictionary_line.h"
#include "platform/text_file.h"

namespace termsift {

// Telling a file's form: a file that begins with the UTF-8 byte-order mark
// is UTF-8; otherwise its first line that is neither a comment nor blank
// decides. When that whole line is well-formed UTF-8 beginning with a kana
// or ー the file is UTF-8; else it is full-width when a Shift-JIS kana
// lead byte is among its first ten bytes, COD form when none is. A file
// that holds no such line is taken as full-width: it contributes no words,
// and as the first input it makes the output a readable form.
//
// Lines are looked at in pieces as they are read (kMaxLinePiece bytes): the
// second piece of a long comment does not begin with a backslash and so
// decides. A Shift-JIS line that begins with one of the kanji E381..E383 and
// happens to be well-formed UTF-8 as a whole is taken for UTF-8; such a line
// is never a word, so only a file that begins with one is misjudged.

// The form of the file that `input` has open (named `path`), told from the
// start of its stream without consuming anything, so that a FIFO or a pipe
// is then read whole. The first kDetectLook bytes are looked at; when they
// do not decide, a regular file is read once more from its start by name,
// and a stream is looked at further, up to kStreamLook bytes, which are then
// judged as if they were the whole file.
// REQUIRES: `input` is open and nothing has been read from it yet.
DictionaryForm detect_src_format(TextReader& input, const std::string& path);

// The form of the file at `path`, read from its start; full-width when it
// cannot be opened or read.
DictionaryForm detect_src_format(const std::string& path);

// How much of an input's start detection looks at: no input's read buffer
// is smaller, so the look does not make one grow.
inline constexpr size_t kDetectLook = 8 * 1024;
// How far a stream that its first kDetectLook bytes do not decide is looked
// at.
inline constexpr size_t kStreamLook = 256 * 1024;

// The line end of a file written in `form`: LF for UTF-8, CR LF for the
// Shift-JIS and COD forms.
constexpr LineEnd line_end_of(DictionaryForm form) {
  return form == DictionaryForm::kUtf8 ? LineEnd::kLf : LineEnd::kCrLf;
}

// Writes the `length` codes at `word` as one line in `form` (full-width
// kana and UTF-8 write ■ for a code without a character).
// REQUIRES: `out` is open.
void write_word(TextWriter& out, DictionaryForm form, const uint8_t* word, size_t length);

// Writes the `length` codes at `word` as full-width kana (■ for a code
// without a character) and a line end. A failed write shows in
// out.failed(), which callers check after each word whatever its form.
// REQUIRES: `out` is open.
void write_fullwidth_word(TextWriter& out, const uint8_t* word, size_t length);

// The same in UTF-8: each code's Shift-JIS character as UTF-8 (U+3000 for
// the full-width space, ■ U+25A0 for a code without a character).
// REQUIRES: `out` is open.
void write_utf8_word(TextWriter& out, const uint8_t* word, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORMAT_H_
