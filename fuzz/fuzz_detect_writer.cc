// Fuzzes the edges of the kana coding and the text streams under them.
//
// The input bytes are written as they are to a scratch file, and then:
//  - detect_src_format of the file, by name and from the file opened, is the
//    form a model of the detection gives: a file that begins with the
//    byte-order mark is UTF-8; else the first line piece that neither belongs
//    to a comment line (one that begins with a backslash, of any length) nor
//    is blank, after CRs are dropped and a Ctrl-Z has
//    ended the file, decides: UTF-8 when the bytes from it to its line's end
//    are well-formed UTF-8 beginning with a kana or ー (a decoder written
//    out here from the code point ranges), else COD form unless one of its
//    first 10 bytes (up to a NUL) is 0x81..0x83; a file without such a piece
//    counts as full-width;
//  - a TextReader with a buffer of a size the input picks (down to 1), after
//    that detection looked at its start, gives the pieces of that model, each
//    at most 255 bytes and ending after '\n': the look consumed nothing;
//  - the bytes, split at '\n' and NUL into code words of at most 255 codes,
//    written with write_fullwidth_word through a TextWriter with such a
//    buffer, give exactly 2 bytes per code, each pair the character of the
//    code (as code_chars has it, and as the code set defines it), then CR LF;
//    written with write_word in UTF-8 through a writer with LF line ends,
//    give each code's character in UTF-8 (from the code set and the layout
//    of Unicode's kana block), then LF.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coding/code_tables.h"
#include "coding/format.h"
#include "fuzz_support.h"
#include "platform/text_file.h"

namespace {

using termsift::kMaxLinePiece;

fuzz::ScratchDir* g_dir = nullptr;

// The pieces a reader must deliver for `bytes` on disk.
std::vector<std::string> model_pieces(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == 0x1A) break;
    if (c != '\r') text.push_back(c);
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    piece.push_back(c);
    if (c == '\n' || piece.size() == kMaxLinePiece) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// The code points of `bytes`, or nothing when they are not well-formed
// UTF-8: every sequence decoded, then checked against the shortest form of
// its value, the surrogates and the end of Unicode.
std::optional<std::vector<char32_t>> decode_utf8(const std::string& bytes) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t n = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      n = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      n = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 4, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + n > bytes.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return std::nullopt;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool starts_word(char32_t cp) {
  return (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) || cp == 0x30FC;
}

termsift::DictionaryForm model_detect(const std::string& bytes,
                                      const std::vector<std::string>& pieces) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return termsift::DictionaryForm::kUtf8;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const std::string& piece = pieces[p];
    if (piece == "\n") continue;
    if (piece[0] == '\\') {
      // A comment is one line, however many pieces it takes.
      while (p + 1 < pieces.size() && pieces[p].back() != '\n') ++p;
      continue;
    }
    // The line from this piece to its end.
    std::string line = piece;
    for (size_t q = p + 1; q < pieces.size() && line.back() != '\n'; ++q) line += pieces[q];
    if (line.back() == '\n') line.pop_back();
    const auto chars = decode_utf8(line);
    if (chars && !chars->empty() && starts_word(chars->front())) {
      return termsift::DictionaryForm::kUtf8;
    }
    for (size_t i = 0; i < piece.size() && i < 10 && piece[i] != '\0'; ++i) {
      const auto b = static_cast<uint8_t>(piece[i]);
      if (b >= 0x81 && b <= 0x83) return termsift::DictionaryForm::kFullWidth;
    }
    return termsift::DictionaryForm::kCod;
  }
  return termsift::DictionaryForm::kFullWidth;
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
  const std::vector<std::string> pieces = model_pieces(bytes);
  const termsift::DictionaryForm form = termsift::detect_src_format(input_path);
  fuzz::check(form == model_detect(bytes, pieces), "detect_src_format differs from the model", [&] {
    return "file: " + fuzz::hex(bytes) + "\ngot form " + std::to_string(static_cast<int>(form));
  });

  // Reading, through a buffer whose size the input chooses.
  // Tiny buffers make a stream refill inside a line, a CR LF pair and a
  // piece; the larger ones are there for speed.
  static constexpr size_t kBufferSizes[] = {1, 2, 3, 7, 16, 255, 256, 257, 4096, 65536};
  const size_t buffer_size = kBufferSizes[size == 0 ? 0 : data[0] % 10];
  {
    termsift::TextReader reader(buffer_size);
    fuzz::check(reader.open(input_path), "cannot open the scratch file");
    fuzz::check(termsift::detect_src_format(reader, input_path) == form,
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
  return 0;
}
