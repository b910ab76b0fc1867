// Each dictionary form as one thing: how its lines read into code words,
// how code words are written in it, how its characters are cut, the
// encoding its text is in and its line end. (What tells the forms apart is
// detect_src_format, in format.h: the forms are told by comparing them.)
#ifndef TERMSIFT_CODING_FORM_RULES_H_
#define TERMSIFT_CODING_FORM_RULES_H_

#include <cstddef>
#include <cstdint>

#include "coding/dictionary_form.h"
#include "platform/text_file.h"

namespace termsift {

// The most bytes a word's line holds in any form, before its line end.
inline constexpr size_t kLongestWordLine = 762;

// What a NUL byte is to a line of a form.
enum class NulInLine {
  kEndsLine,    // the line ends there, as a DOS text's does
  kByteOfLine,  // one more byte of the line, which makes it no word
};

struct FormRules {
  // The line end a file of the form is written with.
  LineEnd line_end;
  // The form whose encoding the form's text is in: COD-form lines are
  // Shift-JIS text, as full-width ones are.
  DictionaryForm text_encoding;
  // The most bytes of a line that a word's line holds, before its line end.
  size_t max_word_line;
  // True when a line that is not a word is shown by the kana its bytes
  // stand for rather than as read.
  bool shown_as_kana;
  NulInLine nul;
  // Encodes a line of `size` bytes (its '\n' among them when it has one,
  // a NUL after them) into a NUL-terminated code word at `out`; the word's
  // length, or -1 when the line is not a word.
  // REQUIRES: `out` holds kMaxLinePiece + 1 bytes.
  int (*encode_line)(uint8_t* out, const uint8_t* line, size_t size, ConversionMode mode);
  // Encodes the `size` bytes of a line before its line end where they lie,
  // with no NUL after them, as encode_line encodes the line, or gives -1;
  // a line it gives -1 for is left to encode_line. Null for a form whose
  // lines only encode_line reads. REQUIRES: as encode_line's.
  int (*encode_in_place)(uint8_t* out, const uint8_t* bytes, size_t size, ConversionMode mode);
  // Encodes the word's line at the start of a reader's plain bytes, finding
  // its end as it goes, as encode_fullwidth_ahead and encode_utf8_ahead do,
  // or gives -1; a line it gives -1 for is left to the other ways. Null for
  // a form that has no such way. REQUIRES: as encode_fullwidth_ahead's.
  int (*encode_ahead)(uint8_t* out, const uint8_t* bytes, size_t max_content, ConversionMode mode,
                      size_t& line_size);
  // Writes a code word as one line of the form.
  // REQUIRES: `out` is open.
  void (*write_word)(TextWriter& out, const uint8_t* word, size_t length);
};

// The rules of `form`.
const FormRules& form_rules(DictionaryForm form);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORM_RULES_H_
