#include "coding/format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "coding/character_cut.h"
#include "coding/code_tables.h"
#include "coding/euc_jp.h"
#include "coding/form_reading.h"
#include "coding/utf8_detect.h"
#include "coding/utf8_tables.h"

namespace termsift {

namespace {

// How much of the first word line the UTF-8 test reads: far more than any
// word (kMaxUtf8LineChars characters), so a file of UTF-8 words is told
// even when it begins with a long line that is none.
constexpr size_t kUtf8LineLook = 64 * 1024;
// How many bytes of word lines the look holds at most.
constexpr size_t kWordLook = kDetectLook;
// Fewer bytes of word lines than this in a start that the file goes on
// past do not decide: a heading or two tell little, the lines after them
// are looked at too.
constexpr size_t kWordLookEnough = kWordLook / 2;
// How far past kStreamLook a stream is looked at, so that a first word line
// that begins inside it is judged as the same line of a regular file.
constexpr size_t kStreamTail = kUtf8LineLook + kWordLook;

// The rows of the symbols, hiragana and katakana in Shift-JIS, and bytes of
// every kana and ー in UTF-8. No COD code with a character is one of them,
// and EUC-JP has none of them, so a COD-form or EUC-JP line never shows one.
constexpr bool is_kana_lead(uint8_t byte) { return byte >= 0x81 && byte <= 0x83; }

// What the bytes a judgement reads are.
enum class Extent {
  kWholeFile,     // all of the file
  kStart,         // its start: a line that may go on past them is undecided
  kStartAsWhole,  // its start, judged as if it were the whole file
};

// What a look at a start found.
struct Look {
  size_t first_at = 0;     // the raw offset where the first word line begins
  std::string words;       // word lines from the first one on, at most kWordLook bytes
  bool words_cut = false;  // the bytes ended before the words filled the look
  // The words end where the look does, perhaps inside a character, rather
  // than where the file does.
  bool cut_by_look = false;
};

// Whether the first word line, of which `piece` (`length` bytes, NUL
// after them) is the first piece, read from `reader`, is UTF-8 kana; nullopt when
// the bytes end before the line does and so cannot tell. What it reads of
// the line beyond the piece is added to `words`.
std::optional<bool> is_utf8_first_line(TextReader& reader, const uint8_t* piece, size_t length,
                                       Extent extent, std::string& words) {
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
  words.append(reinterpret_cast<const char*>(line.get()) + length,
               std::min(size, kWordLook) - std::min(length, kWordLook));
  // The rest of a line longer than the look has been consumed: what follows
  // is a new line.
  if (rest.cut && words.size() < kWordLook) words.push_back('\n');
  if (size > 0 && line[size - 1] == '\n') return is_utf8_kana_line(line.get(), size - 1);
  // A line longer than the look is judged on the look's bytes.
  if (!rest.cut && extent == Extent::kStart) return std::nullopt;
  if (rest.cut || extent == Extent::kStartAsWhole) {
    size = cut_at_character(line.get(), size, DictionaryForm::kUtf8);
  }
  return is_utf8_kana_line(line.get(), size);
}

// Adds the word lines that follow to look.words, up to kWordLook bytes.
void read_word_lines(TextReader& reader, Extent extent, Look& look) {
  std::string& words = look.words;
  uint8_t piece[kMaxLinePiece + 1];
  while (words.size() < kWordLook) {
    const bool at_line_start = words.empty() || words.back() == '\n';
    const size_t length = reader.read_line(piece, kMaxLinePiece);
    if (length == 0) {
      look.words_cut = extent == Extent::kStart;
      look.cut_by_look = extent != Extent::kWholeFile;
      return;
    }
    const bool ended = piece[length - 1] == '\n';
    if (at_line_start && (piece[0] == '\n' || piece[0] == kCommentMark)) {
      if (!ended) reader.skip_rest_of_line();
      continue;
    }
    words.append(reinterpret_cast<const char*>(piece), std::min(length, kWordLook - words.size()));
  }
}

// The form that the word lines of `look` read as, apart from the first
// line's own UTF-8 test.
DictionaryForm judge_word_lines(const Look& look) {
  const std::string& words = look.words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  // A character cut by the end of the look says nothing.
  const auto size_in = [&](DictionaryForm form) {
    return look.cut_by_look ? cut_at_character(bytes, words.size(), form) : words.size();
  };
  const size_t utf8_size = size_in(DictionaryForm::kUtf8);
  const size_t euc_size = size_in(DictionaryForm::kEucJp);
  const bool kana_bytes = std::any_of(bytes, bytes + words.size(), is_kana_lead);
  if (kana_bytes) {
    return is_well_formed_utf8(bytes, utf8_size) ? DictionaryForm::kUtf8
                                                 : DictionaryForm::kFullWidth;
  }
  bool euc_kana = false;
  for (size_t at = 0; at < euc_size;) {
    const size_t size = euc_jp::sequence_length(bytes + at, euc_size - at);
    if (size == 0) return DictionaryForm::kCod;
    euc_kana = euc_kana || (size == 2 && euc_jp::is_kana(bytes[at], bytes[at + 1]));
    at += size;
  }
  return euc_kana ? DictionaryForm::kEucJp : DictionaryForm::kCod;
}

// The encoding comment lines (`comments`, perhaps cut inside a character
// when `cut`) are written in: UTF-8 when they are well-formed UTF-8 holding
// a character beyond ASCII, else Shift-JIS when they show a byte
// 0x81..0x83, else EUC-JP when they are well-formed EUC-JP holding a
// character beyond ASCII, else Shift-JIS.
DictionaryForm judge_comments(const std::string& comments, bool cut) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(comments.data());
  const auto size_in = [&](DictionaryForm form) {
    return cut ? cut_at_character(bytes, comments.size(), form) : comments.size();
  };
  if (std::all_of(bytes, bytes + comments.size(), [](uint8_t b) { return b < 0x80; })) {
    return DictionaryForm::kFullWidth;
  }
  if (is_well_formed_utf8(bytes, size_in(DictionaryForm::kUtf8))) return DictionaryForm::kUtf8;
  if (std::any_of(bytes, bytes + comments.size(), is_kana_lead)) return DictionaryForm::kFullWidth;
  const size_t euc_size = size_in(DictionaryForm::kEucJp);
  for (size_t at = 0; at < euc_size;) {
    const size_t size = euc_jp::sequence_length(bytes + at, euc_size - at);
    if (size == 0) return DictionaryForm::kFullWidth;
    at += size;
  }
  return DictionaryForm::kEucJp;
}

DetectedForm told(DictionaryForm form) { return {form, std::nullopt, false}; }

// Reads `reader` up to its first word line and judges it and the word lines
// after it; nullopt when `extent` is kStart and the bytes do not decide. A
// first word line that begins at `first_limit` or later counts as none.
std::optional<DetectedForm> judge_start(TextReader& reader, Extent extent,
                                        size_t first_limit = SIZE_MAX) {
  uint8_t piece[kMaxLinePiece + 1];
  size_t length = 0;
  Look look;
  std::string comments;  // the comment lines, up to kWordLook bytes of them
  std::unique_ptr<uint8_t[]> rest;
  for (;;) {
    look.first_at = reader.offset();
    length = reader.read_line(piece, kMaxLinePiece);
    if (length == 0) {
      // The end of the bytes, or a read error.
      if (extent == Extent::kStart) return std::nullopt;
      // No word line: the comments tell how to show themselves.
      const bool cut = extent != Extent::kWholeFile || comments.size() >= kWordLook;
      return DetectedForm{judge_comments(comments, cut), std::nullopt, true};
    }
    // A blank line says nothing of the form. A comment is one line whatever
    // its length: the rest of a long one is no word line either.
    if (piece[0] == '\n') continue;
    if (piece[0] != kCommentMark) break;
    const size_t room = kWordLook - std::min(comments.size(), kWordLook);
    comments.append(reinterpret_cast<const char*>(piece), std::min(length, room));
    if (piece[length - 1] == '\n') continue;
    if (room <= length) {
      reader.skip_rest_of_line();
      continue;
    }
    if (!rest) rest.reset(new uint8_t[kWordLook + 1]);
    const TextReader::WholeLine line = reader.read_whole_line(rest.get(), room - length);
    comments.append(reinterpret_cast<const char*>(rest.get()), line.size);
  }
  if (look.first_at >= first_limit) return told(DictionaryForm::kFullWidth);
  look.words.assign(reinterpret_cast<const char*>(piece), length);
  const std::optional<bool> utf8 = is_utf8_first_line(reader, piece, length, extent, look.words);
  if (!utf8) return std::nullopt;
  if (*utf8) return told(DictionaryForm::kUtf8);
  read_word_lines(reader, extent, look);
  if (look.words_cut && look.words.size() < kWordLookEnough) return std::nullopt;
  look.cut_by_look = look.cut_by_look || look.words.size() >= kWordLook;
  return told(judge_word_lines(look));
}

// Judges the `look` bytes that begin a file.
std::optional<DetectedForm> judge_bytes(std::span<const uint8_t> look, Extent extent,
                                        size_t first_limit = SIZE_MAX) {
  TextReader reader(1);
  reader.open_bytes(look);
  return judge_start(reader, extent, first_limit);
}

bool starts_with(std::span<const uint8_t> bytes, const uint8_t (&mark)[2]) {
  return bytes.size() >= 2 && bytes[0] == mark[0] && bytes[1] == mark[1];
}

// The units Japanese text in UTF-16 is made of: tabs, line ends, Latin-1
// but the controls, the other alphabets, general punctuation and symbols,
// the CJK symbols, kana and ideographs, the compatibility ideographs and
// the half- and full-width forms; and U+0000, a character of its line as
// in UTF-8, which makes the line invalid rather than the file another form.
constexpr bool is_text_unit(char16_t unit) {
  return unit == 0 || unit == u'\t' || unit == u'\n' || unit == u'\r' ||
         (unit >= 0x20 && unit <= 0x1FFF) || (unit >= 0x2000 && unit <= 0x9FFF) ||
         (unit >= 0xF900 && unit <= 0xFAFF) || (unit >= 0xFF00 && unit <= 0xFFEF);
}

constexpr bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The order a UTF-16 text without a byte-order mark is in, when `look` is
// one: read in that order every unit is one of Japanese text or half of a
// surrogate pair (an emoji, a rare kanji), and a line end is among them. A
// line end as a unit needs a NUL byte beside it, which no text of the other
// forms holds, so a list of kanji alone is told as well as one of kana.
std::optional<Utf16Order> unmarked_utf16(std::span<const uint8_t> look) {
  for (const Utf16Order order : {Utf16Order::kLittleEndian, Utf16Order::kBigEndian}) {
    const auto unit_at = [&](size_t i) {
      return static_cast<char16_t>(order == Utf16Order::kLittleEndian
                                       ? look[i] | (look[i + 1] << 8)
                                       : (look[i] << 8) | look[i + 1]);
    };
    bool line_end = false;
    bool text = true;
    for (size_t i = 0; i + 1 < look.size() && text; i += 2) {
      const char16_t unit = unit_at(i);
      line_end = line_end || unit == u'\n';
      if (is_high_surrogate(unit)) {
        // A pair cut by the end of the look says nothing against it.
        text = i + 3 >= look.size() || is_low_surrogate(unit_at(i + 2));
        i += 2;
        continue;
      }
      text = is_text_unit(unit);
    }
    if (line_end && text) return order;
  }
  return std::nullopt;
}

// The order of a UTF-16 file that `look`, its start, shows: by its
// byte-order mark, or by its units read as Japanese text.
std::optional<Utf16Order> utf16_order(std::span<const uint8_t> look) {
  if (starts_with(look, kUtf16LittleEndianMark)) return Utf16Order::kLittleEndian;
  if (starts_with(look, kUtf16BigEndianMark)) return Utf16Order::kBigEndian;
  return unmarked_utf16(look);
}

// The form that the first word lines of a file tell, by the rules that
// decide where no form reads any of them.
DetectedForm first_lines_form(TextReader& input, std::span<const uint8_t> look) {
  const Extent extent = look.size() < kDetectLook ? Extent::kWholeFile : Extent::kStart;
  if (const std::optional<DetectedForm> form = judge_bytes(look, extent)) return *form;
  if (input.reads_regular_file()) {
    // Read on by position through the descriptor the input has: the file
    // at its name may be another one by now.
    TextReader again(kDetectLook);
    again.open_start_of(input);
    return *judge_start(again, Extent::kWholeFile);
  }
  const std::span<const uint8_t> further = input.peek(kStreamLook + kStreamTail);
  const Extent further_extent =
      further.size() < kStreamLook + kStreamTail ? Extent::kWholeFile : Extent::kStartAsWhole;
  return *judge_bytes(further, further_extent, kStreamLook);
}

// Reads the word lines of the file's start under every form: kFormLook
// bytes of a regular file, read on while no form reads a line; of a stream
// what it holds at its start, as far as its buffer may grow.
FormReading read_start_forms(TextReader& input) {
  FormReading reading;
  if (input.reads_regular_file()) {
    TextReader again(kDetectLook);
    again.open_start_of(input);
    for (size_t limit = kFormLook; limit <= kFormLookMost; limit *= 2) {
      if (read_forms(again, limit, LookEnd::kFileEnds, reading) == LookStop::kFileEnded ||
          reading.best()) {
        break;
      }
    }
    return reading;
  }
  for (const size_t amount : {kFormLook, kStreamLook + kStreamTail}) {
    const std::span<const uint8_t> look = input.peek(amount);
    reading = FormReading{};
    TextReader bytes(1);
    bytes.open_bytes(look);
    const LookEnd end = look.size() < amount ? LookEnd::kFileEnds : LookEnd::kCutByLook;
    read_forms(bytes, SIZE_MAX, end, reading);
    if (end == LookEnd::kFileEnds || reading.best()) break;
  }
  return reading;
}

// The fraction of the best score at which another form's reading counts as
// about as good: 3/4.
constexpr int64_t kCloseNumerator = 3;
constexpr int64_t kCloseDenominator = 4;

}  // namespace

DetectedForm detect_src_format(TextReader& input) {
  const std::span<const uint8_t> look = input.peek(kDetectLook);
  if (starts_with_utf8_bom(look.data(), look.size())) return told(DictionaryForm::kUtf8);
  if (const std::optional<Utf16Order> order = utf16_order(look)) {
    return {DictionaryForm::kUtf8, *order, false};
  }
  DetectedForm detected = first_lines_form(input, look);
  if (detected.from_comments) return detected;
  const FormReading reading = read_start_forms(input);
  const std::optional<DictionaryForm> best = reading.winner();
  if (best) {
    detected.form = *best;
    const int64_t score = reading.score[static_cast<size_t>(*best)];
    if (reading.runner_up(*best) * kCloseDenominator >= score * kCloseNumerator) {
      detected.doubt = FormDoubt::kCloseReading;
    }
  } else if (detected.form == DictionaryForm::kCod) {
    detected.basis = FormBasis::kElimination;
  }
  if (detected.doubt == FormDoubt::kNone &&
      reading.words[static_cast<size_t>(detected.form)] * 2 < reading.word_lines) {
    detected.doubt = FormDoubt::kMostLinesInvalid;
  }
  return detected;
}

DetectedForm stated_src_format(TextReader& input, NamedForm named) {
  DetectedForm stated;
  stated.basis = FormBasis::kStated;
  switch (named) {
    case NamedForm::kShiftJis: stated.form = DictionaryForm::kFullWidth; break;
    case NamedForm::kCod: stated.form = DictionaryForm::kCod; break;
    case NamedForm::kUtf8: stated.form = DictionaryForm::kUtf8; break;
    case NamedForm::kEucJp: stated.form = DictionaryForm::kEucJp; break;
    case NamedForm::kUtf16:
      stated.form = DictionaryForm::kUtf8;
      stated.utf16 = utf16_order(input.peek(kDetectLook)).value_or(Utf16Order::kLittleEndian);
      break;
    case NamedForm::kUtf16Le:
      stated.form = DictionaryForm::kUtf8;
      stated.utf16 = Utf16Order::kLittleEndian;
      break;
    case NamedForm::kUtf16Be:
      stated.form = DictionaryForm::kUtf8;
      stated.utf16 = Utf16Order::kBigEndian;
      break;
  }
  return stated;
}

DetectedForm detect_src_format(const std::string& path) {
  TextReader reader(kDetectLook);
  if (!reader.open(path)) return told(DictionaryForm::kFullWidth);
  return detect_src_format(reader);
}

void write_word(TextWriter& out, DictionaryForm form, const uint8_t* word, size_t length) {
  form_rules(form).write_word(out, word, length);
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

void write_eucjp_word(TextWriter& out, const uint8_t* word, size_t length) {
  write_characters<euc_jp::kCharBytes, append_eucjp>(out, word, length);
}

}  // namespace termsift
