// Fuzzes whole runs of the program, in-process, against an in-memory model.
//
// The input bytes choose the options (/ND, /NS, /NK, /NX, /TC, /C, /NC, /U
// or /E), a pool of 2 to 4 blocks (so that batches fill and several runs are
// merged), and 1 to 4 input files, each '+' or '-' (the first always '+'),
// each in full-width, COD, UTF-8 (perhaps with the byte-order mark), EUC-JP
// or UTF-16 form (with its mark, either byte order), with CR LF or LF line
// ends, perhaps a last line without its line end and (but in UTF-8 and
// UTF-16) a Ctrl-Z followed by junk. Their lines are words
// of full-size hiragana and the long-vowel mark (short, long, and generated
// in bulk, duplicates likely), comment lines, empty words, invalid lines,
// and comment and other lines too long for a word.
// With /NS every input is sorted first, as that path requires.
//
// Such words need no encoder in the model: their COD codes rise with their
// Shift-JIS codes (and so with their Unicode ones) and no mode changes them.
// The one mode-dependent case is an invalid COD-form line, which mode 3
// (/NX /NK) takes byte for byte as a word. The output and the log are in the
// output's form: a log after a UTF-8 or EUC-JP output is in that encoding
// with LF line ends, and lines of inputs in another encoding are converted
// to it. An input the detection model (fuzz_support.h) tells another form
// than it was made in (a COD file whose lines pair up as EUC-JP kana) is
// a corner the run is not made for; under /NK /NX a COD file taken for COD
// only by elimination makes words only of lines of character codes.
//
// Each run happens in an emptied scratch directory, with TMP pointing to
// another one, and must not end fatally. Then:
//  - the output is exactly the model's: the sorted set of the words of the
//    '+' inputs minus the words of the '-' inputs (with /ND: every word of
//    the '+' inputs, sorted, duplicates kept), in the form of the first input
//    unless /C, /NC or /U fixes it, one word per line (LF in UTF-8, else
//    CR LF); with /TC and a single input, after the comment lines above its
//    first other line;
//  - the reject log: on the sort path it is exactly the model's (invalid and
//    comment lines of each input in order, with file name, line number and
//    text, a long line cut at a character, every record with a line end),
//    then one Deleted / Not found record per deletion word group); on
//    the /NS path it holds the same records and counts, in whatever order
//    the merge meets them; with nothing rejected it does not exist;
//  - the inputs are unchanged and no run file is left in TMP.
// The longest input worth generating (scripts/fuzz.sh): -max_len=2048
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "coding/format.h"
#include "driver/driver.h"
#include "fuzz_support.h"
#include "ui/fatal_error.h"

namespace {

using fuzz::model::render;
using fuzz::model::render_utf8;

// The forms of an input or the output, as the model numbers them.
constexpr int kFullWidthForm = 0;
constexpr int kCodForm = 1;
constexpr int kUtf8Form = 2;
constexpr int kEucJpForm = 3;
// Written as UTF-16 with its mark, read as UTF-8: the model keeps its lines
// in UTF-8.
constexpr int kUtf16Form = 4;

// A code word as a line's bytes in `form` (without the line end).
std::string render_in(const std::string& codes, int form) {
  switch (form) {
    case kCodForm: return codes;
    case kUtf8Form:
    case kUtf16Form: return render_utf8(codes);
    case kEucJpForm: return fuzz::model::render_eucjp(codes);
    default: return render(codes);
  }
}
// The line end of a file written in `form`.
std::string line_end_of(int form) {
  return form == kFullWidthForm || form == kCodForm ? "\r\n" : "\n";
}
// The form whose text encoding a line of `form` is in, as its records show
// it: UTF-16 lines are read as UTF-8, COD-form text is Shift-JIS.
int text_form(int form) {
  if (form == kUtf16Form) return kUtf8Form;
  return form == kCodForm ? kFullWidthForm : form;
}

// Full-size hiragana and the long-vowel mark: no small kana, no old kana, no
// katakana, so every mode gives their identity codes.
std::vector<std::string> make_alphabet() {
  std::vector<uint16_t> chars = {0x815B, 0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8};
  for (uint16_t c = 0x82A9; c <= 0x82C0; ++c) chars.push_back(c);  // ka .. di
  for (uint16_t c = 0x82C2; c <= 0x82E0; ++c) chars.push_back(c);  // tsu .. mo
  for (uint16_t c : {0x82E2, 0x82E4}) chars.push_back(c);          // ya yu
  for (uint16_t c = 0x82E6; c <= 0x82EB; ++c) chars.push_back(c);  // yo .. ro
  for (uint16_t c : {0x82ED, 0x82F0, 0x82F1}) chars.push_back(c);  // wa wo n
  std::vector<std::string> codes;                                  // one COD code per letter
  for (const uint16_t c : chars) {
    const uint8_t code = fuzz::model::code_of_char(c);
    fuzz::check(code != 0xFF, "alphabet: a letter without a code");
    codes.emplace_back(1, static_cast<char>(code));
  }
  return codes;
}

const std::vector<std::string>& alphabet() {
  static const std::vector<std::string> letters = make_alphabet();
  return letters;
}

// Codes without a character: an invalid COD-form line in modes 0..2. None is
// '\\', '\n', '\r', Ctrl-Z or a Shift-JIS lead byte 0x81..0x83.
constexpr uint8_t kNoCharCodes[] = {0x21, 0x24, 0x26, 0x28, 0x5B, 0x60, 0x7F, 0x90};

// Bytes of a comment or an invalid full-width line: no ':' (the log's field
// separator), no line end, no Ctrl-Z.
constexpr char kTextChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,_#";

enum class Kind {
  kWord,
  kComment,
  kInvalid,
  kTooLong,  // more bytes than a word's line holds: invalid in every mode
};

struct Line {
  Kind kind;
  std::string codes;  // kWord: the code word
  std::string bytes;  // the others: the line without its line end
  // kComment, kTooLong: the length a record cuts the line to.
  size_t shown = 0;
};

// The most bytes of a line a record shows: one more than a word's line
// holds, in Shift-JIS and COD form 255 bytes, in UTF-8 127 characters of a
// kana and a combining mark each.
constexpr size_t kShownLimit = 256;
constexpr size_t kUtf8ShownLimit = 2 * 127 * 3 + 1;
size_t shown_limit(int form) {
  return text_form(form) == kUtf8Form ? kUtf8ShownLimit : kShownLimit;
}

struct Input {
  std::string path;  // as in the input list and the log
  std::string name_in_list;
  bool subtracted = false;
  int form = 0;             // kFullWidthForm .. kUtf16Form
  bool big_endian = false;  // a UTF-16 input's byte order
  bool crlf = false;
  bool bom = false;  // a UTF-8 input that begins with the byte-order mark
  bool last_without_newline = false;
  std::string junk_after_ctrl_z;  // empty: no Ctrl-Z
  std::vector<Line> lines;
  std::string content;  // as written to disk
  // Taken for COD form by elimination: under /NK /NX only a line whose
  // every byte is a character's code is a word.
  bool cod_by_elimination = false;
};

struct Options {
  bool no_dup = false;
  bool no_sort = false;
  bool no_kana_fold = false;
  bool no_cross = false;
  bool top_comments = false;  // /TC
  int out_option = 0;         // 0 none, 1 /C, 2 /NC, 3 /U, 4 /E
  size_t pool_blocks = 2;
  int mode() const { return 2 * no_cross + no_kana_fold; }
};

struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
};

std::string random_word(Lcg& lcg, size_t length) {
  std::string w;
  for (size_t i = 0; i < length; ++i) w += alphabet()[lcg.next() % alphabet().size()];
  return w;
}

// The most codes a word of the input's form may have on one line piece: 255
// bytes with the newline; a UTF-8 line holds as many kana as a Shift-JIS one.
size_t max_codes(int form) { return form == kCodForm ? 254 : 127; }

// The line as it stands in its file, without the line end.
std::string line_bytes(const Line& line, int form) {
  return line.kind == Kind::kWord ? render_in(line.codes, form) : line.bytes;
}

// The bytes of a line before its line end that may still make a word.
constexpr size_t kMaxWordLine = 255;

// Random text of one-byte characters and, in the full-width form, kana: at
// least min_bytes, and at most max_bytes and a kana.
std::string text_line(FuzzedDataProvider& fdp, int form, size_t min_bytes, size_t max_bytes) {
  std::string text;
  const size_t length = fdp.ConsumeIntegralInRange<size_t>(min_bytes, max_bytes);
  while (text.size() < length) {
    if (form != kCodForm && fdp.ConsumeIntegralInRange(0, 3) == 0) {
      text +=
          render_in(alphabet()[fdp.ConsumeIntegralInRange<size_t>(0, alphabet().size() - 1)], form);
    } else {
      text += kTextChars[fdp.ConsumeIntegralInRange<size_t>(0, sizeof kTextChars - 2)];
    }
  }
  return text;
}

// Where a record cuts a line: after shown_limit() bytes, but never inside a
// character. The model knows its characters: in full-width text made here a
// byte from 0x81 on is the first byte of a kana, in UTF-8 text one from 0xE0
// on is the first of three.
void set_shown(Line& line, int form) {
  const std::string& b = line.bytes;
  const size_t limit = shown_limit(form);
  if (form == kCodForm || b.size() <= limit) {
    line.shown = std::min(b.size(), limit);
    return;
  }
  // In EUC-JP text made here a byte from 0xA1 on is the first of a kana.
  const bool utf8 = text_form(form) == kUtf8Form;
  const uint8_t lead = utf8 ? 0xE0 : form == kEucJpForm ? 0xA1 : 0x81;
  const size_t lead_width = utf8 ? 3 : 2;
  size_t at = 0;
  while (at < b.size()) {
    const size_t width = static_cast<uint8_t>(b[at]) >= lead ? lead_width : 1;
    if (at + width > limit) break;
    at += width;
  }
  line.shown = at;
}

// What the program is to make of a line of `in` in `mode`: a word (its
// codes), or not.
bool effective_word(const Line& line, const Input& in, int mode, std::string* codes) {
  if (line.kind == Kind::kWord) {
    *codes = line.codes;
    return true;
  }
  if (line.kind == Kind::kInvalid && in.form == 1 && mode == 3 &&
      (!in.cod_by_elimination || fuzz::model::cod_text(line.bytes))) {
    *codes = line.bytes;  // mode 3 takes a COD-form line as it is
    return true;
  }
  return false;
}

// UTF-8 text (of ASCII and three-byte characters, as made here) as UTF-16
// with its byte-order mark.
std::string utf16_of(const std::string& utf8, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = b;
    size_t n = 1;
    if (b >= 0xE0 && i + 2 < utf8.size()) {
      cp = ((b & 0x0F) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3F) << 6) |
           (static_cast<uint8_t>(utf8[i + 2]) & 0x3F);
      n = 3;
    }
    const auto high = static_cast<char>(cp >> 8);
    const auto low = static_cast<char>(cp & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
    i += n;
  }
  return out;
}

// Text made here (ASCII and letters of the alphabet) in the encoding of the
// form `from`, as the same characters in that of `to`.
std::string convert_text(const std::string& text, int from, int to) {
  if (text_form(from) == text_form(to)) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    bool found = false;
    for (const std::string& letter : alphabet()) {
      const std::string bytes = render_in(letter, from);
      if (text.compare(i, bytes.size(), bytes) == 0) {
        out += render_in(letter, to);
        i += bytes.size();
        found = true;
        break;
      }
    }
    if (!found) fuzz::fail("the model met a character it did not make", fuzz::hex(text));
  }
  return out;
}

// The form detection is to tell for the input, as fuzz_support.h models it
// on the start the program looks at.
fuzz::model::Told told_of(termsift::DictionaryForm form) {
  switch (form) {
    case termsift::DictionaryForm::kCod: return fuzz::model::Told::kCod;
    case termsift::DictionaryForm::kUtf8: return fuzz::model::Told::kUtf8;
    case termsift::DictionaryForm::kEucJp: return fuzz::model::Told::kEucJp;
    case termsift::DictionaryForm::kFullWidth: break;
  }
  return fuzz::model::Told::kFullWidth;
}

fuzz::model::Told told_form(int form) {
  switch (form) {
    case kCodForm: return fuzz::model::Told::kCod;
    case kUtf8Form: return fuzz::model::Told::kUtf8;
    case kEucJpForm: return fuzz::model::Told::kEucJp;
    case kUtf16Form: return fuzz::model::Told::kUtf16;
    default: return fuzz::model::Told::kFullWidth;
  }
}

void generate_input(FuzzedDataProvider& fdp, const Options& opt, size_t index, size_t& word_budget,
                    Input& in) {
  const bool bracketed = fdp.ConsumeBool();
  in.path = (bracketed ? "d-" : "w") + std::to_string(index) + ".dic";
  in.name_in_list = bracketed ? "[" + in.path + "]" : in.path;
  in.subtracted = index > 0 && fdp.ConsumeBool();
  in.form = fdp.ConsumeIntegralInRange(kFullWidthForm, kUtf16Form);
  in.crlf = fdp.ConsumeBool();
  in.bom = in.form == kUtf8Form && fdp.ConsumeBool();
  in.big_endian = in.form == kUtf16Form && fdp.ConsumeBool();
  const size_t items = fdp.ConsumeIntegralInRange<size_t>(0, 16);
  bool seen_non_comment = false;
  for (size_t item = 0; item < items && word_budget > 0; ++item) {
    int kind = fdp.ConsumeIntegralInRange(0, 17);
    if (kind >= 15) kind = 0;  // short words are the common case
    // The first line that is neither a comment nor blank decides the file's
    // form, so it is a word with at least one letter; and no long comment
    // stands before it.
    const bool invalid = kind == 8 || kind == 12 || kind == 13 || kind == 14;
    const bool empty = kind == 9 || kind == 10;
    if (!seen_non_comment && invalid) kind = 0;
    if (empty && opt.no_sort && in.form != kCodForm) kind = 0;  // see below
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a short word
        const size_t length = fdp.ConsumeIntegralInRange<size_t>(1, 6);
        std::string w;
        for (size_t i = 0; i < length; ++i) {
          w += alphabet()[fdp.ConsumeIntegralInRange<size_t>(0, alphabet().size() - 1)];
        }
        in.lines.push_back({Kind::kWord, w, ""});
        --word_budget;
        break;
      }
      case 4: {  // a long word
        Lcg lcg{fdp.ConsumeIntegral<uint16_t>()};
        const size_t length =
            fdp.ConsumeIntegralInRange<size_t>(max_codes(in.form) - 90, max_codes(in.form));
        in.lines.push_back({Kind::kWord, random_word(lcg, length), ""});
        --word_budget;
        break;
      }
      case 5:
      case 6: {  // many words at once: long ones fill text blocks,
                 // short ones pointer blocks, and repeat
        Lcg lcg{fdp.ConsumeIntegral<uint16_t>() + (uint64_t{index} << 20)};
        const bool short_words = kind == 6;
        // Mostly a few hundred; now and then enough for a full pointer block.
        const size_t scale = fdp.ConsumeIntegral<uint8_t>();
        const size_t wanted =
            short_words ? 20 + scale * scale * 5000 / (255 * 255) : 10 + scale * 290 / 255;
        const size_t count = std::min(word_budget, wanted);
        const size_t longest =
            short_words ? 2 : fdp.ConsumeIntegralInRange<size_t>(1, max_codes(in.form));
        for (size_t i = 0; i < count; ++i) {
          in.lines.push_back({Kind::kWord, random_word(lcg, 1 + lcg.next() % longest), ""});
        }
        word_budget -= count;
        break;
      }
      case 7:
      case 11:
      case 13: {  // a comment line; a long one holds more than a word's line
        const bool long_line = kind == 13;
        const size_t min_bytes = long_line ? kMaxWordLine + 1 : 0;
        const size_t max_bytes = long_line ? 4 * shown_limit(in.form) : 60;
        in.lines.push_back(
            {Kind::kComment, "", "\\" + text_line(fdp, in.form, min_bytes, max_bytes)});
        set_shown(in.lines.back(), in.form);
        break;
      }
      case 14: {  // a line too long for a word, of characters that could
                  // otherwise make one
        Lcg lcg{fdp.ConsumeIntegral<uint16_t>()};
        std::string text;
        // A UTF-8 line of more than 127 characters is too long, whatever
        // its bytes.
        const size_t shortest = text_form(in.form) == kUtf8Form ? 3 * 127 + 1 : kMaxWordLine + 1;
        const size_t length =
            fdp.ConsumeIntegralInRange<size_t>(shortest, 3 * shown_limit(in.form));
        while (text.size() < length) {
          const std::string& code = alphabet()[lcg.next() % alphabet().size()];
          text += render_in(code, in.form);
          if (in.form != kCodForm && lcg.next() % 8 == 0) text += kTextChars[lcg.next() % 26];
        }
        in.lines.push_back({Kind::kTooLong, "", text});
        set_shown(in.lines.back(), in.form);
        break;
      }
      case 8:
      case 12: {  // an invalid line
        std::string text;
        const size_t length = fdp.ConsumeIntegralInRange<size_t>(1, 8);
        for (size_t i = 0; i < length; ++i) {
          text += in.form != kCodForm
                      ? kTextChars[fdp.ConsumeIntegralInRange<size_t>(0, sizeof kTextChars - 2)]
                      : static_cast<char>(kNoCharCodes[fdp.ConsumeIntegralInRange<size_t>(
                            0, sizeof kNoCharCodes - 1)]);
        }
        in.lines.push_back({Kind::kInvalid, "", text});
        break;
      }
      default:  // an empty word, which detection passes over as blank; not
                // in a sorted full-width or UTF-8 input, where it would come
                // first and leave an invalid line to decide the form
        in.lines.push_back({Kind::kWord, "", ""});
        --word_budget;
        break;
    }
    if (kind <= 6) seen_non_comment = true;
  }

  if (opt.no_sort) {
    // Sort the words in place: the comment and invalid lines stay where they
    // are, the sorted words fill the places of the words.
    std::vector<std::string> words;
    std::vector<size_t> places;
    for (size_t i = 0; i < in.lines.size(); ++i) {
      std::string codes;
      if (effective_word(in.lines[i], in, opt.mode(), &codes)) {
        words.push_back(codes);
        places.push_back(i);
      }
    }
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
    });
    for (size_t k = 0; k < places.size(); ++k) {
      Line& line = in.lines[places[k]];
      if (line.kind == Kind::kWord) {
        line.codes = words[k];
      } else {
        line.bytes = words[k];  // an invalid COD-form line, a word in mode 3
      }
    }
  }

  in.last_without_newline =
      !in.lines.empty() && !line_bytes(in.lines.back(), in.form).empty() && fdp.ConsumeBool();
  // In UTF-8 text, and UTF-16 read as UTF-8, a Ctrl-Z is a byte of its
  // line, and ends nothing.
  if (in.form != kUtf8Form && in.form != kUtf16Form && fdp.ConsumeBool()) {
    in.junk_after_ctrl_z = "\x1A" + fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange(0, 20));
  }
  const std::string newline = in.crlf ? "\r\n" : "\n";
  if (in.bom) in.content = "\xEF\xBB\xBF";
  for (size_t i = 0; i < in.lines.size(); ++i) {
    in.content += line_bytes(in.lines[i], in.form);
    if (i + 1 < in.lines.size() || !in.last_without_newline) in.content += newline;
  }
  if (in.form == kUtf16Form) {
    in.content = utf16_of(in.content, in.big_endian);
    return;
  }
  in.content += in.junk_after_ctrl_z;
}

bool code_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

struct CodeLess {
  bool operator()(const std::string& a, const std::string& b) const { return code_less(a, b); }
};

// One record of the reject log.
struct Record {
  std::string name;
  long line_no = 0;
  std::string reason;  // the 12-character text
  std::string text;    // the line, as read or converted, with its line end
  std::string str() const {
    char number[32];
    std::snprintf(number, sizeof number, "%6ld", line_no);
    return name + "  " + number + " : " + reason + " : " + text;
  }
  auto key() const { return std::tie(name, line_no, reason, text); }
  bool operator<(const Record& o) const { return key() < o.key(); }
};

constexpr const char* kInvalidText = "Invalid word";
constexpr const char* kCommentText = "Comment     ";
constexpr const char* kDeletedText = "Deleted     ";
constexpr const char* kNotFoundText = "Not found   ";

struct Expected {
  std::string output;
  std::vector<Record> build_records;  // in input and line order
  std::vector<Record> merge_records;  // in word order
  size_t invalid = 0;
  size_t comments = 0;
};

// The output form: the option, else the first input's form; a first input
// without any line but comments and blank ones counts as full-width, unless
// the byte-order mark makes it UTF-8.
int output_form(const std::vector<Input>& inputs, const Options& opt) {
  if (opt.out_option == 1) return kCodForm;
  if (opt.out_option == 2) return kFullWidthForm;
  if (opt.out_option == 3) return kUtf8Form;
  if (opt.out_option == 4) return kEucJpForm;
  const Input& first = inputs.front();
  const bool has_word_line = std::any_of(first.lines.begin(), first.lines.end(), [](const Line& l) {
    return l.kind != Kind::kComment && !(l.kind == Kind::kWord && l.codes.empty());
  });
  const bool marked = first.bom || first.form == kUtf16Form;
  // A UTF-16 first input makes a UTF-8 output.
  const int form = first.form == kUtf16Form ? kUtf8Form : first.form;
  return has_word_line || marked ? form : kFullWidthForm;
}

Expected model(const std::vector<Input>& inputs, const Options& opt) {
  Expected e;
  const int out_form = output_form(inputs, opt);
  // The log follows a UTF-8 or EUC-JP output; after any other it is
  // Shift-JIS.
  const int log_form = text_form(out_form);
  const std::string log_end = line_end_of(log_form);
  std::vector<std::string> keep;
  std::vector<std::string> drop;
  // /TC counts for a single input only: its comment lines above the first
  // other line go to the output as read, ahead of the words.
  bool copying = opt.top_comments && inputs.size() == 1;
  std::string top;
  for (const Input& in : inputs) {
    for (size_t i = 0; i < in.lines.size(); ++i) {
      const Line& line = in.lines[i];
      const long line_no = static_cast<long>(i + 1);
      const bool has_newline = i + 1 < in.lines.size() || !in.last_without_newline;
      if (line.kind != Kind::kComment) copying = false;
      if (copying) {
        top += line.bytes + (has_newline ? line_end_of(out_form) : "");
        continue;
      }
      std::string codes;
      if (effective_word(line, in, opt.mode(), &codes)) {
        (in.subtracted ? drop : keep).push_back(codes);
      } else if (line.kind == Kind::kComment) {
        // Every record ends with a line end, the line's own or one added.
        e.build_records.push_back(
            {in.path, line_no, kCommentText,
             convert_text(line.bytes.substr(0, line.shown), in.form, log_form) + log_end});
        ++e.comments;
      } else {
        // An invalid COD-form line is shown converted.
        const std::string shown =
            line.kind == Kind::kTooLong ? line.bytes.substr(0, line.shown) : line.bytes;
        e.build_records.push_back({in.path, line_no, kInvalidText,
                                   (in.form == kCodForm ? render_in(shown, log_form)
                                                        : convert_text(shown, in.form, log_form)) +
                                       log_end});
        ++e.invalid;
      }
    }
  }
  std::sort(keep.begin(), keep.end(), code_less);
  std::sort(drop.begin(), drop.end(), code_less);
  std::vector<std::string> out_words;
  if (opt.no_dup) {
    out_words = keep;
    for (const std::string& w : drop) {
      e.merge_records.push_back(
          {"????????.???", 0, kNotFoundText, render_in(w, log_form) + log_end});
    }
  } else {
    const std::set<std::string, CodeLess> keep_set(keep.begin(), keep.end());
    const std::set<std::string, CodeLess> drop_set(drop.begin(), drop.end());
    for (const std::string& w : keep_set) {
      if (!drop_set.count(w)) out_words.push_back(w);
    }
    for (const std::string& w : drop_set) {
      e.merge_records.push_back({"????????.???", 0,
                                 keep_set.count(w) ? kDeletedText : kNotFoundText,
                                 render_in(w, log_form) + log_end});
    }
  }

  e.output = top;
  for (const std::string& w : out_words) e.output += render_in(w, out_form) + line_end_of(out_form);
  return e;
}

// Splits a reject log into its records. No line text holds " : " (neither
// the comments and invalid lines made here nor a Shift-JIS rendering), so
// the log alternates heads, reasons and texts at that separator; a text is
// followed directly by the next head, which ends in two blanks and a line
// number in at least six columns and begins with one of `names`. Returns
// false when the log does not have that shape.
bool split_log(const std::string& log, const std::vector<std::string>& names,
               std::vector<Record>* records) {
  std::vector<std::string> pieces;
  const std::string sep = " : ";
  size_t from = 0;
  for (size_t at = log.find(sep); at != std::string::npos; at = log.find(sep, from)) {
    pieces.push_back(log.substr(from, at - from));
    from = at + sep.size();
  }
  pieces.push_back(log.substr(from));
  if (pieces.size() < 3 || pieces.size() % 2 == 0) return false;
  // Takes the head off the end of `piece`, leaving the previous text there.
  auto take_head = [&](std::string& piece, Record& r) {
    size_t end = piece.size();
    while (end > 0 && piece[end - 1] >= '0' && piece[end - 1] <= '9') --end;
    const size_t digits = piece.size() - end;
    if (digits == 0) return false;
    r.line_no = std::stol(piece.substr(end));
    const size_t blanks = 2 + (digits < 6 ? 6 - digits : 0);
    if (end < blanks || piece.compare(end - blanks, blanks, std::string(blanks, ' ')) != 0) {
      return false;
    }
    end -= blanks;
    for (const std::string& name : names) {
      if (end >= name.size() && piece.compare(end - name.size(), name.size(), name) == 0) {
        r.name = name;
        piece.resize(end - name.size());
        return true;
      }
    }
    return false;
  };
  const size_t count = (pieces.size() - 1) / 2;
  records->assign(count, Record{});
  if (!take_head(pieces[0], (*records)[0]) || !pieces[0].empty()) return false;
  for (size_t i = 0; i < count; ++i) {
    Record& r = (*records)[i];
    r.reason = pieces[2 * i + 1];
    std::string& rest = pieces[2 * i + 2];
    if (i + 1 < count && !take_head(rest, (*records)[i + 1])) return false;
    r.text = rest;
  }
  return true;
}

std::string describe(const std::vector<Input>& inputs, const Options& opt,
                     const std::vector<std::string>& args) {
  std::string s = "command:";
  for (const std::string& a : args) s += " " + a;
  s += "\npool blocks " + std::to_string(opt.pool_blocks) + ", mode " + std::to_string(opt.mode());
  for (const Input& in : inputs) {
    s += "\n" + in.path + ": form " + std::to_string(in.form) + ", " +
         std::to_string(in.lines.size()) + " lines, " + std::to_string(in.content.size()) +
         " bytes: " + fuzz::hex(in.content, 120);
  }
  return s;
}

// The directories of the runs: the current directory of a run, emptied
// before each one, and TMP beside it. TMP is set once: glibc keeps every
// value setenv was ever given, so a new one per run would grow the heap, and
// libFuzzer would then search for a leak after every new input.
struct Workspace {
  fuzz::ScratchDir base{"run"};
  std::string work = base.file("work");
  std::string tmp = base.file("tmp");

  void reset() const {
    std::filesystem::remove_all(work);
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(tmp);
  }
  std::string file(const std::string& name) const { return work + "/" + name; }
};

const Workspace* g_space = nullptr;

// Sends standard output, where the progress display goes, to /dev/null.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
      fuzz::fail("cannot silence standard output");
    }
    ::close(null_fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const Workspace space;  // removed again at exit
  g_space = &space;
  ::setenv("TMP", space.tmp.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  Options opt;
  opt.no_dup = fdp.ConsumeBool();
  opt.no_sort = fdp.ConsumeBool();
  opt.no_kana_fold = fdp.ConsumeBool();
  opt.no_cross = fdp.ConsumeBool();
  opt.top_comments = fdp.ConsumeBool();
  opt.out_option = fdp.ConsumeIntegralInRange(0, 4);
  opt.pool_blocks = fdp.ConsumeIntegralInRange<size_t>(2, 4);
  const size_t input_count = fdp.ConsumeIntegralInRange<size_t>(1, 4);

  std::vector<Input> inputs(input_count);
  size_t word_budget = 8000;
  for (size_t i = 0; i < input_count; ++i) generate_input(fdp, opt, i, word_budget, inputs[i]);

  std::vector<std::string> args = {"termsift"};
  if (opt.no_dup) args.push_back("/ND");
  if (opt.no_sort) args.push_back("/NS");
  if (opt.no_kana_fold) args.push_back("/NK");
  if (opt.no_cross) args.push_back("/NX");
  if (opt.top_comments) args.push_back("/TC");
  if (opt.out_option == 1) args.push_back("/C");
  if (opt.out_option == 2) args.push_back("/NC");
  if (opt.out_option == 3) args.push_back("/U");
  if (opt.out_option == 4) args.push_back("/E");
  std::string input_text;
  for (const Input& in : inputs) {
    if (!input_text.empty()) input_text += in.subtracted ? "-" : "+";
    input_text += in.name_in_list;
  }
  args.push_back(input_text);
  args.push_back("out.dic");

  const Workspace& dir = *g_space;
  const std::string& tmp_dir = dir.tmp;
  dir.reset();
  for (const Input& in : inputs) fuzz::write_whole_file(dir.file(in.path), in.content);
  // The corner where detection tells another form than the input was made
  // in (fuzz_detect_writer checks detection itself) is not what these runs
  // check.
  for (Input& in : inputs) {
    const termsift::DetectedForm told = termsift::detect_src_format(dir.file(in.path));
    const bool utf16 = in.form == kUtf16Form;
    const bool same =
        utf16 ? told.utf16.has_value() : !told.utf16 && told_form(in.form) == told_of(told.form);
    if (!told.from_comments && !same) return 0;
    in.cod_by_elimination = told.basis == termsift::FormBasis::kElimination;
    // Sorted in place under /NS, an invalid line's bytes may stand where a
    // word stood: such a line is what its bytes make of it.
    if (!in.cod_by_elimination || opt.mode() != 3) continue;
    for (Line& line : in.lines) {
      if (line.kind == Kind::kWord && !fuzz::model::cod_text(line.codes)) {
        line = {Kind::kInvalid, "", line.codes};
      }
    }
  }
  const Expected expected = model(inputs, opt);

  {
    fuzz::ChangeDir cd(dir.work);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    try {
      QuietStdout quiet;
      termsift::run_program(static_cast<int>(args.size()), argv.data(),
                            termsift::RunLimits{opt.pool_blocks});
    } catch (const termsift::FatalError& error) {
      fuzz::fail("the run ended fatally", "status " + std::to_string(error.status()) + ": " +
                                              error.text() + "\n" + describe(inputs, opt, args));
    }
  }

  const std::string context = describe(inputs, opt, args);
  // FUZZ_VERBOSE=1 shows what each input made, for reading a reproducer.
  static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    std::fprintf(stderr, "%s\n  expected: %zu output bytes, %zu line records, %zu word records\n",
                 context.c_str(), expected.output.size(), expected.build_records.size(),
                 expected.merge_records.size());
  }
  for (const Input& in : inputs) {
    fuzz::check(fuzz::read_whole_file(dir.file(in.path)) == in.content, "an input was changed",
                in.path + "\n" + context);
  }
  fuzz::check(std::filesystem::is_empty(tmp_dir), "files were left in TMP", context);
  for (const auto& entry : std::filesystem::directory_iterator(dir.work)) {
    const std::string name = entry.path().filename().string();
    const bool known =
        name == "tmp" || name == "out.dic" || name == "DEL_WORD.!!!" ||
        std::any_of(inputs.begin(), inputs.end(), [&](const Input& in) { return in.path == name; });
    fuzz::check(known, "a stray file in the current directory", name + "\n" + context);
  }

  fuzz::check(std::filesystem::exists(dir.file("out.dic")), "no output file", context);
  const std::string output = fuzz::read_whole_file(dir.file("out.dic"));
  fuzz::check(output == expected.output, "the output differs from the model", [&] {
    return context + "\nwant: " + fuzz::hex(expected.output, 400) +
           "\ngot:  " + fuzz::hex(output, 400);
  });

  const std::string log_path = dir.file("DEL_WORD.!!!");
  const bool any_reject = !expected.build_records.empty() || !expected.merge_records.empty();
  fuzz::check(std::filesystem::exists(log_path) == any_reject,
              any_reject ? "no reject log" : "a reject log without anything rejected", context);
  if (!any_reject) return 0;
  const std::string log = fuzz::read_whole_file(log_path);

  if (!opt.no_sort) {
    // The run builder logs as it reads, the single merge pass in word order.
    std::string want;
    for (const Record& r : expected.build_records) want += r.str();
    for (const Record& r : expected.merge_records) want += r.str();
    fuzz::check(log == want, "the reject log differs from the model", [&] {
      return context + "\nwant: " + fuzz::hex(want, 400) + "\ngot:  " + fuzz::hex(log, 400);
    });
    return 0;
  }

  // The direct merge logs lines as the merge reaches them, and names a file
  // and line of its own choice for a deletion: compare the records as sets,
  // and the deletions without their heads.
  std::vector<std::string> names = {"????????.???"};
  for (const Input& in : inputs) names.push_back(in.path);
  std::vector<Record> got;
  fuzz::check(split_log(log, names, &got), "the reject log is not a list of records",
              [&] { return context + "\nlog: " + fuzz::hex(log, 400); });
  std::vector<Record> got_lines;
  std::vector<std::pair<std::string, std::string>> got_words;
  for (const Record& r : got) {
    if (r.reason == kDeletedText || r.reason == kNotFoundText) {
      fuzz::check(r.name != "????????.???" && r.line_no > 0,
                  "reject log: a deletion of the direct merge without its input and line",
                  r.str() + "\n" + context);
      got_words.emplace_back(r.reason, r.text);
    } else {
      got_lines.push_back(r);
    }
  }
  std::vector<Record> want_lines = expected.build_records;
  std::vector<std::pair<std::string, std::string>> want_words;
  for (const Record& r : expected.merge_records) want_words.emplace_back(r.reason, r.text);
  std::sort(got_lines.begin(), got_lines.end());
  std::sort(want_lines.begin(), want_lines.end());
  std::sort(got_words.begin(), got_words.end());
  std::sort(want_words.begin(), want_words.end());
  std::string detail = "want " + std::to_string(want_lines.size()) + " line and " +
                       std::to_string(want_words.size()) + " word records, got " +
                       std::to_string(got_lines.size()) + " and " +
                       std::to_string(got_words.size()) + "\n" + context;
  fuzz::check(got_lines.size() == want_lines.size() &&
                  std::equal(got_lines.begin(), got_lines.end(), want_lines.begin(),
                             [](const Record& a, const Record& b) { return a.key() == b.key(); }),
              "reject log: the invalid and comment records differ from the model", detail);
  fuzz::check(got_words == want_words, "reject log: the deletion records differ from the model",
              detail);
  return 0;
}
