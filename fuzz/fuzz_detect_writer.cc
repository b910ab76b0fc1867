// Fuzzes the edges of the kana coding and the text streams under them.
//
// The input bytes are written as they are to a scratch file, and then:
//  - detect_src_format of the file is one of the two forms, the one a model of the
//    detection gives: the first line piece that does not begin with a
//    backslash, after CRs are dropped and a Ctrl-Z has ended the file, is
//    COD form unless one of its first 10 bytes (up to a NUL) is 0x81..0x83; a
//    file without such a piece counts as full-width;
//  - a TextReader with a buffer of a size the input picks (down to 1) gives
//    the pieces of that model, each at most 255 bytes and ending after '\n';
//  - the bytes, split at '\n' and NUL into code words of at most 255 codes,
//    written with write_fullwidth_word through a TextWriter with such a
//    buffer, give exactly 2 bytes per code, each pair the character of the
//    code (as code_chars has it, and as the code set defines it), then CR LF.
#include <cstddef>
#include <cstdint>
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

termsift::DictionaryForm model_detect(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    if (piece[0] == '\\') continue;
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
  fuzz::check(form == termsift::DictionaryForm::kFullWidth ||
                  form == termsift::DictionaryForm::kCod,
              "detect_src_format gave neither form");
  fuzz::check(form == model_detect(pieces), "detect_src_format differs from the model", [&] {
    return "file: " + fuzz::hex(bytes) + "\ngot " +
           (form == termsift::DictionaryForm::kCod ? "COD" : "full-width");
  });

  // Reading, through a buffer whose size the input chooses.
  // Tiny buffers make a stream refill inside a line, a CR LF pair and a
  // piece; the larger ones are there for speed.
  static constexpr size_t kBufferSizes[] = {1, 2, 3, 7, 16, 255, 256, 257, 4096, 65536};
  const size_t buffer_size = kBufferSizes[size == 0 ? 0 : data[0] % 10];
  {
    termsift::TextReader reader(buffer_size);
    fuzz::check(reader.open(input_path), "cannot open the scratch file");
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
  return 0;
}
