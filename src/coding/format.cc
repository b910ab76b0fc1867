#include "coding/format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "coding/character_cut.h"
#include "coding/code_tables.h"
#include "coding/utf8_detect.h"
#include "coding/utf8_tables.h"

namespace termsift {

namespace {

// How far into the first word line a Shift-JIS lead byte is looked for.
constexpr int kDetectSpan = 10;
// How much of the first word line the UTF-8 test reads: far more than any
// word (kMaxUtf8LineChars characters), so a file of UTF-8 words is told
// even when it begins with a long line that is none.
constexpr size_t kUtf8LineLook = 64 * 1024;

// The rows of the symbols, hiragana and katakana. No COD code with a
// character is one of them, so a COD-form line never shows one.
constexpr bool is_kana_lead(uint8_t byte) { return byte >= 0x81 && byte <= 0x83; }

// What the bytes a judgement reads are.
enum class Extent {
  kWholeFile,     // all of the file
  kStart,         // its start: a line that may go on past them is undecided
  kStartAsWhole,  // its start, judged as if it were the whole file
};

// Whether the first word line, of which `piece` (`length` bytes, NUL
// after them) is the first piece, read from `reader`, is UTF-8 kana; nullopt when
// the bytes end before the line does and so cannot tell.
std::optional<bool> is_utf8_first_line(TextReader& reader, const uint8_t* piece, size_t length,
                                       Extent extent) {
  const bool ended = piece[length - 1] == '\n';
  if (ended) return is_utf8_kana_line(piece, length - 1);
  if (length < kMaxLinePiece) {
    // The end of the bytes: of the file, or only of the look at its start.
    if (extent == Extent::kStart) return std::nullopt;
    return is_utf8_kana_line(piece, extent == Extent::kWholeFile
                                        ? length
                                        : cut_at_character(piece, length, DictionaryForm::kUtf8));
  }
  // A line longer than a piece: its start alone may already rule UTF-8 out.
  if (!is_utf8_kana_line(piece, cut_at_character(piece, length, DictionaryForm::kUtf8)))
    return false;
  std::unique_ptr<uint8_t[]> line(new uint8_t[kUtf8LineLook + 1]);
  std::memcpy(line.get(), piece, length);
  const TextReader::WholeLine rest =
      reader.read_whole_line(line.get() + length, kUtf8LineLook - length);
  size_t size = length + rest.size;
  if (size > 0 && line[size - 1] == '\n') return is_utf8_kana_line(line.get(), size - 1);
  // A line longer than the look is judged on the look's bytes.
  if (!rest.cut && extent == Extent::kStart) return std::nullopt;
  if (rest.cut || extent == Extent::kStartAsWhole) {
    size = cut_at_character(line.get(), size, DictionaryForm::kUtf8);
  }
  return is_utf8_kana_line(line.get(), size);
}

// Reads `reader` up to its first word line and judges it; nullopt when
// `extent` is kStart and the bytes do not decide.
std::optional<DictionaryForm> judge_first_word_line(TextReader& reader, Extent extent) {
  uint8_t piece[kMaxLinePiece + 1];
  size_t length = 0;
  for (;;) {
    length = reader.read_line(piece, kMaxLinePiece);
    if (length == 0) {
      // The end of the bytes, or a read error.
      if (extent == Extent::kStart) return std::nullopt;
      return DictionaryForm::kFullWidth;
    }
    // A blank line says nothing of the form. A comment is one line whatever
    // its length: the rest of a long one is no word line either.
    if (piece[0] == '\n') continue;
    if (piece[0] != kCommentMark) break;
    if (piece[length - 1] != '\n') reader.skip_rest_of_line();
  }
  const std::optional<bool> utf8 = is_utf8_first_line(reader, piece, length, extent);
  if (!utf8) return std::nullopt;
  if (*utf8) return DictionaryForm::kUtf8;
  // The newline counts among the bytes looked at; a NUL ends the look.
  for (int i = 0; i < kDetectSpan && piece[i] != 0; ++i) {
    if (is_kana_lead(piece[i])) return DictionaryForm::kFullWidth;
  }
  return DictionaryForm::kCod;
}

// Judges the `look` bytes that begin a file.
std::optional<DictionaryForm> judge_start(std::span<const uint8_t> look, Extent extent) {
  if (starts_with_utf8_bom(look.data(), look.size())) return DictionaryForm::kUtf8;
  TextReader reader(1);
  reader.open_bytes(look);
  return judge_first_word_line(reader, extent);
}

}  // namespace

DictionaryForm detect_src_format(TextReader& input, const std::string& path) {
  const std::span<const uint8_t> look = input.peek(kDetectLook);
  const Extent extent = look.size() < kDetectLook ? Extent::kWholeFile : Extent::kStart;
  if (const std::optional<DictionaryForm> form = judge_start(look, extent)) return *form;
  // A regular file is read from its start once more, as far as it takes.
  if (input.reads_regular_file()) return detect_src_format(path);
  const std::span<const uint8_t> further = input.peek(kStreamLook);
  return *judge_start(further,
                      further.size() < kStreamLook ? Extent::kWholeFile : Extent::kStartAsWhole);
}

DictionaryForm detect_src_format(const std::string& path) {
  TextReader reader(kDetectLook);
  if (!reader.open(path)) return DictionaryForm::kFullWidth;
  const std::span<const uint8_t> start = reader.peek(kUtf8Bom.size());
  if (starts_with_utf8_bom(start.data(), start.size())) return DictionaryForm::kUtf8;
  return *judge_first_word_line(reader, Extent::kWholeFile);
}

void write_word(TextWriter& out, DictionaryForm form, const uint8_t* word, size_t length) {
  switch (form) {
    case DictionaryForm::kCod: out.write_line(word, length); return;
    case DictionaryForm::kFullWidth: write_fullwidth_word(out, word, length); return;
    case DictionaryForm::kUtf8: write_utf8_word(out, word, length); return;
  }
}

namespace {

// Writes the `length` codes at `word` as characters of `kCharBytes` bytes
// each, which `append` makes, and a line end.
template <size_t kCharBytes, uint8_t* (*append)(uint8_t*, const uint8_t*, size_t)>
void write_characters(TextWriter& out, const uint8_t* word, size_t length) {
  if (uint8_t* space = out.line_space(kCharBytes * length)) {
    out.end_line(append(space, word, length));
    return;
  }
  // A writer with a buffer too small for the whole line takes it in pieces
  // of a line piece's worth of codes.
  uint8_t buffer[kCharBytes * kMaxLinePiece];
  for (;;) {
    const size_t piece = std::min(length, kMaxLinePiece);
    const uint8_t* end = append(buffer, word, piece);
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

}  // namespace

void write_fullwidth_word(TextWriter& out, const uint8_t* word, size_t length) {
  write_characters<2, append_fullwidth>(out, word, length);
}

void write_utf8_word(TextWriter& out, const uint8_t* word, size_t length) {
  write_characters<kUtf8CharBytes, append_utf8>(out, word, length);
}

}  // namespace termsift
