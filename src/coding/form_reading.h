// Reading the word lines of an input's start under every dictionary form,
// to tell which form reads them best.
//
// Threads: called on whichever thread opens an input, a reading thread
// among them; it keeps no state between calls.
#ifndef TERMSIFT_CODING_FORM_READING_H_
#define TERMSIFT_CODING_FORM_READING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "coding/dictionary_form.h"
#include "platform/text_file.h"

namespace termsift {

// How well the lines seen read under each form, indexed by DictionaryForm.
// A line that a text form (Shift-JIS, UTF-8, EUC-JP) reads as a word
// scores 2 for it, and so does a UTF-8 or EUC-JP line of kana that is no
// word; a line that is no word but plainly text of the form (half-width
// katakana, kanji or other well-formed characters that no COD file is made
// of) scores 1; a line of COD codes that all have a character scores 1 for
// the COD form. A line of ASCII alone is not counted at all:
// it reads alike in every form. Nor is a line too long for a word, and a
// line that holds a NUL scores nothing. What decides is the highest score, the forms in the
// order UTF-8, full-width, EUC-JP, COD breaking a tie.
struct FormReading {
  static constexpr size_t kForms = 4;
  std::array<int64_t, kForms> score{};
  // The lines each form reads as words.
  std::array<int64_t, kForms> words{};
  // The lines counted: neither comments, blank, ASCII alone nor too long.
  int64_t word_lines = 0;
  // Whether every word line so far ends in CR LF and none is less in its
  // bytes than the one before, as in a sorted dictionary this program
  // wrote in COD form.
  enum class Shape { kSortedCrLf, kOther };
  Shape shape = Shape::kSortedCrLf;
  std::string last_line;  // the word line before, for `shape`

  // The form that wins: the best-reading one, but COD form where a
  // Shift-JIS reading of half-width katakana ties with it on lines of the
  // shape of this program's own COD output; nullopt when no form scores.
  std::optional<DictionaryForm> winner() const;

  // The best-reading form; nullopt when no form scores at all.
  std::optional<DictionaryForm> best() const;
  // The score closest to the best one's among the other forms.
  int64_t runner_up(DictionaryForm best) const;
};

// Adds the word lines of `reader` from where it stands to `reading`, until
// it stands `limit` bytes or more into the file or the file ends; when the
// bytes are only the start of a file (kCutByLook), a last line without its
// line end is left out, as its end is not known.
enum class LookEnd { kFileEnds, kCutByLook };
enum class LookStop { kLimit, kFileEnded };
LookStop read_forms(TextReader& reader, size_t limit, LookEnd look_end, FormReading& reading);

// True when every byte of the line before its '\n' or NUL is a COD code
// that stands for a character.
bool is_cod_text(const uint8_t* line);

}  // namespace termsift

#endif  // TERMSIFT_CODING_FORM_READING_H_
