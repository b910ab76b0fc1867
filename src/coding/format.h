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
#include "coding/input_form.h"
#include "platform/text_file.h"

namespace termsift {

// Telling a file's form: the form under which its start reads as a
// dictionary. A file that begins with the UTF-8 byte-order mark is UTF-8,
// one that begins with a UTF-16 mark is UTF-16, read as UTF-8 once decoded;
// so is one without a mark whose start, read as UTF-16 units in one byte
// order, is all units of Japanese text (tabs, line ends, Latin-1 but the
// controls, the other alphabets, punctuation, symbols, kana, ideographs,
// the half- and full-width forms, surrogate pairs, U+0000) with a line end among
// them (a line end as a unit needs a NUL byte beside it, which no text of
// the other forms holds).
// Otherwise every form reads the word lines of its start (kFormLook bytes
// of a regular file, read on while no form reads one; of a stream what
// its start holds): the form that reads them best wins, as FormReading
// scores them, so that a malformed byte, a character cut short or a stray
// line of another encoding makes one line invalid and never the whole file
// another form. A close second, or most word lines still no words, makes
// the form a guess (FormDoubt), which the reader tells the user of.
// Where no form reads any of them (ASCII lines alone, bytes of no form),
// the first word lines decide: its first line that is neither a comment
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
//  - else COD form, by elimination.
// A file that holds no word line contributes no words; its comment lines
// tell the encoding they are shown in (UTF-8 when well-formed UTF-8 beyond
// ASCII, EUC-JP when well-formed EUC-JP beyond ASCII and showing no byte
// 0x81..0x83, else Shift-JIS), and as the first input it makes the output
// full-width.
//
// Lines are looked at in pieces as they are read (kMaxLinePiece bytes): the
// second piece of a long comment does not begin with a backslash and so
// decides. The corner: a COD file of few lines, each of them EUC-JP kana
// or half-width katakana in Shift-JIS, reads as well in those forms, which
// win the tie, with a warning.

// What settled an input's form.
enum class FormBasis {
  kEvidence,     // its lines read best in it, or a byte-order mark says so
  kElimination,  // COD form, as no form reads its lines: its lines are words
                 // only where every byte is the code of a character
  kStated,       // the user named it
};

// Whether a form told from the lines is a guess worth telling the user.
enum class FormDoubt {
  kNone,
  kCloseReading,      // another form reads the look nearly as well
  kMostLinesInvalid,  // most of the word lines looked at are no words in it
};

// What telling an input's form found.
struct DetectedForm {
  DictionaryForm form = DictionaryForm::kFullWidth;
  // Set for a UTF-16 file: its form is kUtf8, read once decoded.
  std::optional<Utf16Order> utf16;
  // Told by the comment lines alone, as the file holds no word line: the
  // form only says how they are shown. Such a file as the first input
  // makes a full-width output.
  bool from_comments = false;
  FormBasis basis = FormBasis::kEvidence;
  FormDoubt doubt = FormDoubt::kNone;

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

// The form `named` says the file that `input` has open is in; for kUtf16
// the byte order is told from the file as detection tells it, little
// endian when it cannot be. REQUIRES: as detect_src_format.
DetectedForm stated_src_format(TextReader& input, NamedForm named);

// The form of the file at `path`, read from its start; full-width when it
// cannot be opened or read.
DetectedForm detect_src_format(const std::string& path);

// How much of an input's start detection looks at: no input's read buffer
// is smaller, so the look does not make one grow.
inline constexpr size_t kDetectLook = 8 * 1024;
// How much of a regular file's start the forms are all read over: the word
// lines of a list that opens with headings, a title or a licence lie within
// it. Read on, doubling, up to kFormLookMost while no form reads a line.
inline constexpr size_t kFormLook = 64 * 1024;
inline constexpr size_t kFormLookMost = 1024 * 1024;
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
