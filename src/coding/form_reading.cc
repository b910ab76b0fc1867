#include "coding/form_reading.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "coding/code_tables.h"
#include "coding/dictionary_line.h"
#include "coding/euc_jp.h"
#include "coding/form_rules.h"
#include "coding/utf8_detect.h"

namespace termsift {

namespace {

constexpr size_t index_of(DictionaryForm form) { return static_cast<size_t>(form); }

// kHasCharacter[code]: whether the COD code stands for a character; a table,
// as every byte of the look is looked up.
constexpr std::array<bool, 256> kHasCharacter = [] {
  std::array<bool, 256> table{};
  for (size_t code = 0; code < table.size(); ++code) {
    table[code] = code_set::char_of_code(static_cast<uint8_t>(code)) != code_set::kNoCharacter;
  }
  return table;
}();

// The order that breaks a tie between equal scores.
constexpr std::array<DictionaryForm, FormReading::kForms> kTieOrder = {
    DictionaryForm::kUtf8, DictionaryForm::kFullWidth, DictionaryForm::kEucJp,
    DictionaryForm::kCod};

// Every form's encoder accepts the most lines with nothing converted: a
// word of any kana reads as a word.
constexpr ConversionMode kAcceptingMode{true, true};

constexpr bool is_sjis_lead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
constexpr bool is_sjis_trail(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
constexpr bool is_halfwidth_kana(uint8_t byte) { return byte >= 0xA6 && byte <= 0xDF; }

// Half-width katakana as people write them, each as its Shift-JIS byte
// 0xA6..0xDF: no line begins with a small kana, ｰ or a voiced mark; ﾞ
// follows only ｳ, ｶ..ﾄ or ﾊ..ﾎ, ﾟ only ﾊ..ﾎ; ｬ ｭ ｮ follow only a kana of
// the i row (its mark between). COD form reads the same bytes as katakana
// codes, ア イ ウ エ オ among the first of them, in any order, so only text
// that keeps these rules is a sign of half-width katakana.
bool is_halfwidth_text(const uint8_t* chars, size_t count) {
  constexpr uint8_t kSmallA = 0xA7, kLongVowel = 0xB0, kVoiced = 0xDE, kSemiVoiced = 0xDF;
  const auto voices = [](uint8_t base) {
    return base == 0xB3 || (base >= 0xB6 && base <= 0xC4) || (base >= 0xCA && base <= 0xCE);
  };
  const auto semi_voices = [](uint8_t base) { return base >= 0xCA && base <= 0xCE; };
  const auto i_row = [](uint8_t base) {
    return base == 0xB7 || base == 0xBC || base == 0xC1 || base == 0xC6 || base == 0xCB ||
           base == 0xD0 || base == 0xD8;
  };
  if (count == 0 || !std::all_of(chars, chars + count, is_halfwidth_kana)) return false;
  if ((chars[0] >= kSmallA && chars[0] <= kLongVowel) || chars[0] >= kVoiced) return false;
  // Not only ｦ, which is also the COD code of ん.
  bool beyond_wo = false;
  uint8_t base = 0;  // the last kana that is no mark
  for (size_t at = 0; at < count; ++at) {
    const uint8_t c = chars[at];
    beyond_wo = beyond_wo || c != 0xA6;
    if (c == kVoiced || c == kSemiVoiced) {
      if (chars[at - 1] != base || !(c == kVoiced ? voices(base) : semi_voices(base))) return false;
      continue;
    }
    if (c >= 0xAC && c <= 0xAE && !i_row(base)) return false;
    base = c;
  }
  return beyond_wo;
}

// A line of half-width katakana text in Shift-JIS.
bool is_shift_jis_halfwidth(const uint8_t* line, size_t size) {
  return is_halfwidth_text(line, size);
}

// Well-formed Shift-JIS holding a character whose lead byte is 0x81..0x9F,
// which no COD code is.
bool is_shift_jis_text(const uint8_t* line, size_t size) {
  bool low_lead = false;
  for (size_t at = 0; at < size;) {
    const uint8_t byte = line[at];
    if (is_sjis_lead(byte)) {
      if (at + 1 >= size || !is_sjis_trail(line[at + 1])) return false;
      low_lead = low_lead || byte <= 0x9F;
      at += 2;
      continue;
    }
    if (byte >= 0xFD || byte == 0x80 || byte == 0xA0) return false;
    ++at;
  }
  return low_lead;
}

// A line of half-width katakana text in UTF-8: U+FF61..U+FF9F, read as
// their Shift-JIS bytes.
bool is_utf8_halfwidth(const uint8_t* line, size_t size) {
  if (size == 0 || size % 3 != 0 || size / 3 > kMaxLinePiece) return false;
  uint8_t chars[kMaxLinePiece];
  for (size_t at = 0; at < size; at += 3) {
    const uint8_t second = line[at + 1];
    const uint8_t third = line[at + 2];
    const bool in_bd = second == 0xBD && third >= 0xA1 && third <= 0xBF;
    const bool in_be = second == 0xBE && third >= 0x80 && third <= 0x9F;
    if (line[at] != 0xEF || !(in_bd || in_be)) return false;
    // U+FF61 is Shift-JIS 0xA1, and on in step.
    chars[at / 3] = static_cast<uint8_t>(in_bd ? third : third + 0x40);
  }
  return is_halfwidth_text(chars, size / 3);
}

// A line of half-width katakana alone in EUC-JP: 0x8E and a byte
// 0xA1..0xDF each, which Shift-JIS would read as rare kanji.
bool is_eucjp_halfwidth(const uint8_t* line, size_t size) {
  if (size == 0 || size % 2 != 0) return false;
  for (size_t at = 0; at < size; at += 2) {
    if (line[at] != euc_jp::kHalfWidthLead || line[at + 1] < 0xA1 || line[at + 1] > 0xDF) {
      return false;
    }
  }
  return true;
}

bool is_eucjp_well_formed(const uint8_t* line, size_t size) {
  for (size_t at = 0; at < size;) {
    const size_t length = euc_jp::sequence_length(line + at, size - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Well-formed EUC-JP holding a half-width katakana or a JIS X 0212
// character, whose lead bytes no COD code is.
bool is_eucjp_text(const uint8_t* line, size_t size) {
  return std::any_of(line, line + size,
                     [](uint8_t b) {
                       return b == euc_jp::kHalfWidthLead || b == euc_jp::kSupplementLead;
                     }) &&
         is_eucjp_well_formed(line, size);
}

// Kana in a multibyte structure that other bytes seldom make by chance:
// UTF-8 U+3041..U+30FF (E3 81..83 and a continuation byte), EUC-JP rows 4
// and 5 and ー. A line of such kana that is no word (the SKK lexicon's
// readings with their okurigana letter, a kana and a kanji) is as plainly
// text of the form as a word is. Shift-JIS has no such structure: the
// bytes of UTF-8 and EUC-JP kana often pair up as Shift-JIS kana.
bool holds_utf8_kana(const uint8_t* line, size_t size) {
  for (size_t at = 0; at + 1 < size; ++at) {
    if (line[at] == 0xE3 && line[at + 1] >= 0x81 && line[at + 1] <= 0x83) return true;
  }
  return false;
}
bool holds_eucjp_kana(const uint8_t* line, size_t size) {
  for (size_t at = 0; at < size;) {
    const size_t length = euc_jp::sequence_length(line + at, size - at);
    if (length == 2 && euc_jp::is_kana(line[at], line[at + 1])) return true;
    at += length == 0 ? 1 : length;
  }
  return false;
}

// What a line that is no word of `form` scores for it as plain text: 2 for
// kana text of UTF-8 or EUC-JP, 1 for other text that no COD file is made
// of, or for half-width katakana (a COD file of the same bytes reads about
// as well); 0 otherwise: any other text a COD line happens to be is no sign
// against COD form.
int text_score(DictionaryForm form, const uint8_t* line, size_t size, bool cod_text) {
  switch (form) {
    case DictionaryForm::kUtf8:
      if (!is_well_formed_utf8(line, size)) return 0;
      if (holds_utf8_kana(line, size)) return 2;
      return is_utf8_halfwidth(line, size) || !cod_text ? 1 : 0;
    case DictionaryForm::kFullWidth:
      return is_shift_jis_halfwidth(line, size) ||
                     (!cod_text && !is_eucjp_halfwidth(line, size) && is_shift_jis_text(line, size))
                 ? 1
                 : 0;
    case DictionaryForm::kEucJp:
      if (holds_eucjp_kana(line, size) && is_eucjp_well_formed(line, size)) return 2;
      return is_eucjp_text(line, size) ? 1 : 0;
    case DictionaryForm::kCod: break;
  }
  return 0;
}

// Scores one word line of `size` bytes, its '\n' among them.
void read_line_forms(const uint8_t* line, size_t size, FormReading& reading) {
  const size_t content = size - (line[size - 1] == '\n' ? 1 : 0);
  // A line of ASCII alone reads alike in every form and is a word of none
  // but COD form; it tells nothing.
  if (std::all_of(line, line + content, [](uint8_t b) { return b < 0x80; })) return;
  ++reading.word_lines;
  // A NUL ends a line in some forms and is a byte of it in others: a line
  // that holds one tells nothing of the form either.
  if (std::memchr(line, 0, content) != nullptr) return;
  // Within a word's length, as a COD line's bytes are codes one by one.
  const bool cod_text = content <= kMaxLinePiece && is_cod_text(line);
  uint8_t word[kMaxLinePiece + 1];
  for (const DictionaryForm form : kTieOrder) {
    const size_t k = index_of(form);
    if (form == DictionaryForm::kCod) {
      if (cod_text) {
        ++reading.words[k];
        reading.score[k] += 1;
      }
      continue;
    }
    const FormRules& rules = form_rules(form);
    if (content <= rules.max_word_line &&
        rules.encode_line(word, line, size, kAcceptingMode) >= 0) {
      ++reading.words[k];
      reading.score[k] += 2;
    } else if (const int text = text_score(form, line, content, cod_text); text > 0) {
      reading.score[k] += text;
    }
  }
}

// Notes whether the word line of `size` bytes, `consumed` of the file's
// (its CR among them), keeps the shape of a sorted COD dictionary.
void note_shape(const uint8_t* line, size_t size, size_t consumed, FormReading& reading) {
  if (reading.shape == FormReading::Shape::kOther) return;
  const bool crlf = line[size - 1] == '\n' && consumed == size + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(line), size - 1);
  // Compared as unsigned bytes, as code words are.
  if (!crlf || bytes.compare(reading.last_line) < 0) {
    reading.shape = FormReading::Shape::kOther;
    return;
  }
  reading.last_line.assign(bytes);
}

}  // namespace

std::optional<DictionaryForm> FormReading::winner() const {
  const std::optional<DictionaryForm> form = best();
  if (form == DictionaryForm::kFullWidth && shape == Shape::kSortedCrLf &&
      score[index_of(DictionaryForm::kCod)] == score[index_of(DictionaryForm::kFullWidth)]) {
    return DictionaryForm::kCod;
  }
  return form;
}

std::optional<DictionaryForm> FormReading::best() const {
  std::optional<DictionaryForm> best;
  int64_t best_score = 0;
  for (const DictionaryForm form : kTieOrder) {
    if (score[index_of(form)] > best_score) {
      best = form;
      best_score = score[index_of(form)];
    }
  }
  return best;
}

int64_t FormReading::runner_up(DictionaryForm best) const {
  int64_t second = 0;
  for (const DictionaryForm form : kTieOrder) {
    if (form != best) second = std::max(second, score[index_of(form)]);
  }
  return second;
}

bool is_cod_text(const uint8_t* line) {
  for (const uint8_t* p = line; *p != '\n' && *p != 0; ++p) {
    if (!kHasCharacter[*p]) return false;
  }
  return true;
}

LookStop read_forms(TextReader& reader, size_t limit, LookEnd look_end, FormReading& reading) {
  uint8_t line[kLongestWordLine + 2];
  while (reader.offset() < limit) {
    const size_t start = reader.offset();
    const size_t size = reader.read_line(line, kLongestWordLine + 1);
    if (size == 0) return LookStop::kFileEnded;
    const bool ended = line[size - 1] == '\n';
    if (!ended && size > kLongestWordLine) {
      // Too long for a word in any form: it tells nothing.
      reader.skip_rest_of_line();
      continue;
    }
    if (!ended && look_end == LookEnd::kCutByLook) return LookStop::kFileEnded;
    if (line[0] == '\n' || line[0] == kCommentMark) continue;
    note_shape(line, size, reader.offset() - start, reading);
    read_line_forms(line, size, reading);
  }
  return LookStop::kLimit;
}

}  // namespace termsift
