// The two edges of the kana coding: telling which form a dictionary file is
// in, and writing a code word back as a line of one of the forms.
#ifndef TERMSIFT_CODING_FORMAT_H_
#define TERMSIFT_CODING_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/utf16_decoder.h"
#include "coding/dictionary_form.h"
#include "coding/dictionary_line.h"
#include "coding/form_rules.h"
#include "platform/text_file.h"

namespace termsift {

// Telling a file's form: the form under which its start reads as a
// dictionary. A file that begins with the UTF-8 byte-order mark is UTF-8,
// one that begins with a UTF-16 mark is UTF-16, read as UTF-8 once decoded;
// so is one without a mark whose start, read as UTF-16 units in one byte
// order, is all units of Japanese text (tabs, line ends, Latin-1 but the
// controls, punctuation, symbols, kana, ideographs, the half- and
// full-width forms) with a line end and a kana among them (a line end as a
// unit needs a NUL byte beside it, which no text of the other forms holds).
// Otherwise its word lines decide: its first line that is neither a comment
// nor blank, and the word lines after it, up to kDetectLook bytes of them
// (comments and blank lines say nothing of the form and are passed over).
//  - UTF-8 when the first word line is well-formed UTF-8 beginning with a
//    kana or ー, or when the word lines are well-formed UTF-8 and hold a
//    byte 0x81..0x83, as every kana and ー and many kanji do;
//  - else full-width when they hold a byte 0x81..0x83: the lead bytes of
//    the Shift-JIS symbol and kana rows, which are no COD code and never
//    appear in EUC-JP;
//  - else EUC-JP when they are well-formed EUC-JP and hold an EUC-JP kana
//    or ー;
//  - else COD form.
// A file that holds no word line contributes no words; its comment lines
// tell the encoding they are shown in (UTF-8 when well-formed UTF-8 beyond
// ASCII, EUC-JP when well-formed EUC-JP beyond ASCII and showing no byte
// 0x81..0x83, else Shift-JIS), and as the first input it makes the output
// full-width.
//
// Lines are looked at in pieces as they are read (kMaxLinePiece bytes): the
// second piece of a long comment does not begin with a backslash and so
// decides. The corners: a Shift-JIS line that begins with one of the kanji
// E381..E383 and happens to be well-formed UTF-8 is taken for UTF-8 (such a
// line is never a word, so only a file that begins with one is misjudged);
// a COD file whose word lines read as EUC-JP kana is taken for EUC-JP; a
// UTF-8 file whose word lines hold neither kana nor any other byte
// 0x81..0x83 (kanji alone, no word of it valid) is taken for COD form.

// What telling an input's form found.
struct DetectedForm {
  DictionaryForm form = DictionaryForm::kFullWidth;
  // Set for a UTF-16 file: its form is kUtf8, read once decoded.
  std::optional<Utf16Order> utf16;
  // Told by the comment lines alone, as the file holds no word line: the
  // form only says how they are shown. Such a file as the first input
  // makes a full-width output.
  bool from_comments = false;

  bool operator==(const DetectedForm&) const = default;
};

// The form of the file that `input` has open, told from the start of its
// stream without consuming anything, so that a FIFO or a pipe is then read
// whole. The first kDetectLook bytes are looked at; when they do not decide
// (the first word line or enough word lines lie beyond them), a regular
// file is read on from its start by position through the same descriptor,
// and a stream is looked at further, up to kStreamLook bytes for where its
// first word line begins (one that begins beyond is taken as none) and as
// far as needed to judge it.
// REQUIRES: `input` is open and nothing has been read from it yet.
DetectedForm detect_src_format(TextReader& input);

// The form of the file at `path`, read from its start; full-width when it
// cannot be opened or read.
DetectedForm detect_src_format(const std::string& path);

// How much of an input's start detection looks at: no input's read buffer
// is smaller, so the look does not make one grow.
inline constexpr size_t kDetectLook = 8 * 1024;
// How far into a stream that its first kDetectLook bytes do not decide its
// first word line may begin.
inline constexpr size_t kStreamLook = 256 * 1024;

// The line end of a file written in `form`: LF for UTF-8 and EUC-JP, CR LF
// for the Shift-JIS and COD forms.
inline LineEnd line_end_of(DictionaryForm form) { return form_rules(form).line_end; }

// Writes the `length` codes at `word` as one line in `form` (full-width
// kana, UTF-8 and EUC-JP write ■ for a code without a character).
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

// The same in EUC-JP: each code's Shift-JIS character as EUC-JP.
// REQUIRES: `out` is open.
void write_eucjp_word(TextWriter& out, const uint8_t* word, size_t length);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORMAT_H_
