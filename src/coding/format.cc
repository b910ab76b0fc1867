#include "coding/format.h"

#include <algorithm>

#include "coding/code_tables.h"

namespace termsift {

namespace {

// How far into the first word line a Shift-JIS lead byte is looked for.
constexpr int kDetectSpan = 10;

// The rows of the symbols, hiragana and katakana. No COD code with a
// character is one of them, so a COD-form line never shows one.
constexpr bool is_kana_lead(uint8_t byte) { return byte >= 0x81 && byte <= 0x83; }

}  // namespace

DictionaryForm detect_src_format(const std::string& path) {
  // Only the first word line is wanted, so a small buffer does.
  TextReader reader(4096);
  if (!reader.open(path)) return DictionaryForm::kFullWidth;
  uint8_t line[kMaxLinePiece + 1];
  size_t length = 0;
  do {
    // A comment longer than a piece goes on in the next piece, which is then
    // judged as a line of its own.
    length = reader.read_line(line, kMaxLinePiece);
  } while (length > 0 && line[0] == kCommentMark);
  if (length == 0) return DictionaryForm::kFullWidth;  // end of file or a read error
  // The newline counts among the bytes looked at; a NUL ends the look.
  for (int i = 0; i < kDetectSpan && line[i] != 0; ++i) {
    if (is_kana_lead(line[i])) return DictionaryForm::kFullWidth;
  }
  return DictionaryForm::kCod;
}

void write_fullwidth_word(TextWriter& out, const uint8_t* word, size_t length) {
  if (uint8_t* space = out.line_space(2 * length)) {
    out.end_line(append_fullwidth(space, word, length));
    return;
  }
  // A writer with a buffer too small for the whole line takes it in pieces
  // of a line piece's worth of codes.
  uint8_t buffer[2 * kMaxLinePiece];
  for (;;) {
    const size_t piece = std::min(length, kMaxLinePiece);
    const uint8_t* end = append_fullwidth(buffer, word, piece);
    const auto size = static_cast<size_t>(end - buffer);
    word += piece;
    length -= piece;
    if (length == 0) {
      out.write_line(buffer, size);
      break;
    }
    out.write(buffer, size);
  }
}

}  // namespace termsift
