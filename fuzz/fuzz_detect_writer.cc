// Fuzzes the edges of the kana coding and the text streams under them.
//
// The input bytes are written as they are to a scratch file, and then:
//  - detect_src_format of the file, by name and from the file opened, is the
//    form the model of the detection in fuzz_support.h gives (the byte-order
//    marks, UTF-16 units without one; the form whose reading of the word
//    lines scores best, the encoders telling the words; where none scores,
//    the first word line as UTF-8 kana, then the word lines: UTF-8 holding
//    a byte 0x81..0x83, such a byte at all, EUC-JP holding a kana, else COD
//    form by elimination; no word line, full-width), with the doubt that
//    makes it a guess;
//  - a TextReader with a buffer of a size the input picks (down to 1), after
//    that detection looked at its start, gives the pieces of that model, each
//    at most 255 bytes and ending after '\n': the look consumed nothing;
//  - the bytes, split at '\n' and NUL into code words of at most 255 codes,
//    written with write_fullwidth_word through a TextWriter with such a
//    buffer, give exactly 2 bytes per code, each pair the character of the
//    code (as code_chars has it, and as the code set defines it), then CR LF;
//    written with write_word in UTF-8 through a writer with LF line ends,
//    give each code's character in UTF-8 (from the code set and the layout
//    of Unicode's kana block), then LF; and in EUC-JP, each code's
//    character from the layout of the JIS rows, then LF.
// The longest input worth generating (scripts/fuzz.sh): -max_len=4096

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coding/code_tables.h"
#include "coding/form_rules.h"
#include "coding/format.h"
#include "fuzz_support.h"
#include "platform/text_file.h"

namespace {

using termsift::DictionaryForm;
using termsift::kMaxLinePiece;

fuzz::ScratchDir* g_dir = nullptr;

// The form the model tells, as detection gives it.
termsift::DetectedForm expected_form(fuzz::model::Told told) {
  using termsift::DictionaryForm;
  switch (told) {
    case fuzz::model::Told::kFullWidth: return {DictionaryForm::kFullWidth, std::nullopt, false};
    case fuzz::model::Told::kCod: return {DictionaryForm::kCod, std::nullopt, false};
    case fuzz::model::Told::kUtf8: return {DictionaryForm::kUtf8, std::nullopt, false};
    case fuzz::model::Told::kEucJp: return {DictionaryForm::kEucJp, std::nullopt, false};
    case fuzz::model::Told::kUtf16: break;
  }
  return {DictionaryForm::kUtf8, std::nullopt, false};  // the order is set apart
}

// Whether `line` (its '\n' kept when it has one) is a word of the text form
// `form` with nothing converted, as the encoders tell.
bool is_word(int form, const std::string& line) {
  const termsift::FormRules& rules = termsift::form_rules(static_cast<DictionaryForm>(form));
  const size_t content = line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0);
  if (content > rules.max_word_line) return false;
  std::vector<uint8_t> in(line.begin(), line.end());
  in.push_back(0);
  uint8_t out[kMaxLinePiece + 1];
  return rules.encode_line(out, in.data(), line.size(), termsift::ConversionMode{true, true}) >= 0;
}

// The form the scores of the lines give, over the first-lines form in
// `want` when any form scores; how it was settled and whether it is a
// guess.
void settle_by_scores(const std::string& bytes, termsift::DetectedForm& want) {
  const fuzz::model::Scores scores = fuzz::model::score_lines(bytes, is_word);
  // UTF-8, Shift-JIS, EUC-JP, COD form: the order that breaks a tie.
  static constexpr int kOrder[] = {2, 0, 3, 1};
  int best = -1;
  for (const int form : kOrder) {
    if (scores.score[form] > 0 && (best < 0 || scores.score[form] > scores.score[best])) {
      best = form;
    }
  }
  // Half-width katakana that tie with COD codes on lines sorted with CR LF,
  // as a COD dictionary the program wrote, are COD form.
  if (best == 0 && scores.sorted_crlf && scores.score[1] == scores.score[0]) best = 1;
  if (best >= 0) {
    want.form = static_cast<DictionaryForm>(best);
    int64_t second = 0;
    for (const int form : kOrder) {
      if (form != best) second = std::max(second, scores.score[form]);
    }
    if (second * 4 >= scores.score[best] * 3) want.doubt = termsift::FormDoubt::kCloseReading;
  } else if (want.form == DictionaryForm::kCod) {
    want.basis = termsift::FormBasis::kElimination;
  }
  if (want.doubt == termsift::FormDoubt::kNone &&
      scores.words[static_cast<int>(want.form)] * 2 < scores.lines) {
    want.doubt = termsift::FormDoubt::kMostLinesInvalid;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzz::ScratchDir dir("detect");  // removed again at exit
  g_dir = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string input_path = g_dir->file("input.dic");
  fuzz::write_whole_file(input_path, bytes);

  // Detection.
  const std::vector<std::string> pieces = fuzz::model::dos_pieces(bytes);
  const termsift::DetectedForm form = termsift::detect_src_format(input_path);
  const fuzz::model::Detected detected = fuzz::model::detect(bytes);
  const fuzz::model::Told told = detected.told;
  termsift::DetectedForm want = expected_form(told);
  want.from_comments = detected.from_comments;
  if (told == fuzz::model::Told::kUtf16) {
    want.utf16 = detected.big_endian ? termsift::Utf16Order::kBigEndian
                                     : termsift::Utf16Order::kLittleEndian;
  } else if (!detected.from_comments && !detected.before_lines) {
    settle_by_scores(bytes, want);
  }
  fuzz::check(form == want, "detect_src_format differs from the model", [&] {
    return "file: " + fuzz::hex(bytes) + "\ngot form " +
           std::to_string(static_cast<int>(form.form)) + ", want " +
           std::to_string(static_cast<int>(want.form));
  });

  // Reading, through a buffer whose size the input chooses.
  // Tiny buffers make a stream refill inside a line, a CR LF pair and a
  // piece; the larger ones are there for speed.
  static constexpr size_t kBufferSizes[] = {1, 2, 3, 7, 16, 255, 256, 257, 4096, 65536};
  const size_t buffer_size = kBufferSizes[size == 0 ? 0 : data[0] % 10];
  {
    termsift::TextReader reader(buffer_size);
    fuzz::check(reader.open(input_path), "cannot open the scratch file");
    fuzz::check(termsift::detect_src_format(reader) == form,
                "detection from the open file differs from detection by name");
    uint8_t piece[kMaxLinePiece + 1];
    for (size_t i = 0;; ++i) {
      const size_t length = reader.read_line(piece, kMaxLinePiece);
      fuzz::check(!reader.failed(), "a read error on the scratch file");
      if (length == 0) {
        fuzz::check(i == pieces.size(), "the reader ended early", [&] {
          return "after " + std::to_string(i) + " of " + std::to_string(pieces.size()) +
                 " pieces, buffer " + std::to_string(buffer_size);
        });
        break;
      }
      fuzz::check(length <= kMaxLinePiece && piece[length] == 0,
                  "a piece longer than 255 bytes or not NUL-terminated");
      fuzz::check(
          i < pieces.size() && pieces[i] == std::string(reinterpret_cast<char*>(piece), length),
          "a piece differs from the model", [&] {
            return "piece " + std::to_string(i) + ", buffer " + std::to_string(buffer_size) +
                   "\ngot: " + fuzz::hex(std::string(reinterpret_cast<char*>(piece), length));
          });
    }
  }

  // Writing: the bytes as code words.
  std::vector<std::string> words(1);
  for (const char c : bytes) {
    if (c == '\n' || c == '\0') {
      words.emplace_back();
    } else if (words.back().size() < 255) {
      words.back().push_back(c);
    }
  }
  const std::string output_path = g_dir->file("output.dic");
  {
    termsift::TextWriter writer(buffer_size);
    fuzz::check(writer.open(output_path, termsift::TextWriter::Mode::kTruncate),
                "cannot create the output file");
    for (const std::string& word : words) {
      termsift::write_fullwidth_word(writer, reinterpret_cast<const uint8_t*>(word.data()),
                                     word.size());
      fuzz::check(!writer.failed(), "write_fullwidth_word made the writer fail");
    }
    fuzz::check(writer.close(), "closing the output file failed");
  }
  std::string expected;
  std::string from_table;
  for (const std::string& word : words) {
    expected += fuzz::model::render(word) + "\r\n";
    for (const char c : word) {
      const auto& ch = termsift::code_chars[static_cast<uint8_t>(c)];
      fuzz::check(ch[2] == 0, "a code_chars entry without its NUL");
      from_table.push_back(static_cast<char>(ch[0]));
      from_table.push_back(static_cast<char>(ch[1]));
    }
    from_table += "\r\n";
  }
  fuzz::check(expected == from_table, "code_chars differs from the code set");
  const std::string written = fuzz::read_whole_file(output_path);
  fuzz::check(written == expected, "the full-width writer wrote something else", [&] {
    return "words: " + std::to_string(words.size()) + "\nwant: " + fuzz::hex(expected) +
           "\ngot:  " + fuzz::hex(written);
  });

  // The same words in UTF-8.
  {
    termsift::TextWriter writer(buffer_size, termsift::LineEnd::kLf);
    fuzz::check(writer.open(output_path, termsift::TextWriter::Mode::kTruncate),
                "cannot create the output file");
    for (const std::string& word : words) {
      termsift::write_word(writer, termsift::DictionaryForm::kUtf8,
                           reinterpret_cast<const uint8_t*>(word.data()), word.size());
    }
    fuzz::check(writer.close(), "closing the UTF-8 output file failed");
  }
  std::string expected_utf8;
  for (const std::string& word : words) expected_utf8 += fuzz::model::render_utf8(word) + "\n";
  const std::string written_utf8 = fuzz::read_whole_file(output_path);
  fuzz::check(written_utf8 == expected_utf8, "the UTF-8 writer wrote something else", [&] {
    return "want: " + fuzz::hex(expected_utf8) + "\ngot:  " + fuzz::hex(written_utf8);
  });

  // And in EUC-JP.
  {
    termsift::TextWriter writer(buffer_size, termsift::LineEnd::kLf);
    fuzz::check(writer.open(output_path, termsift::TextWriter::Mode::kTruncate),
                "cannot create the output file");
    for (const std::string& word : words) {
      termsift::write_word(writer, termsift::DictionaryForm::kEucJp,
                           reinterpret_cast<const uint8_t*>(word.data()), word.size());
    }
    fuzz::check(writer.close(), "closing the EUC-JP output file failed");
  }
  std::string expected_euc;
  for (const std::string& word : words) expected_euc += fuzz::model::render_eucjp(word) + "\n";
  const std::string written_euc = fuzz::read_whole_file(output_path);
  fuzz::check(written_euc == expected_euc, "the EUC-JP writer wrote something else", [&] {
    return "want: " + fuzz::hex(expected_euc) + "\ngot:  " + fuzz::hex(written_euc);
  });
  return 0;
}
