// Fuzzes the UTF-8 line encoder in all four conversion modes, and the UTF-8
// predicates of the format detection.
//
// The input is one line. An input whose first byte is odd gives the rest of
// its bytes as they are; otherwise each later byte b stands for the
// character U+3000 + b, so that most inputs are kana, marks and their
// neighbours. The line is given in a heap buffer of exactly its size, and
// the code word buffer is exactly kCodeWordBuffer bytes on the heap, so that
// AddressSanitizer sees any read past the line and any write past the
// buffer.
//
// Checked for every mode:
//  - the result is -1 or a length below kCodeWordBuffer with the NUL there;
//  - every code written has a character (by the independent model of the
//    code set), so none is 0xFE or 0xFF;
//  - a line accepted in any mode is well-formed UTF-8 and, unless empty,
//    passes is_utf8_kana_line;
//  - read ahead (encode_utf8_ahead, on the line, a LF or CR LF and kana
//    after them), a line without a CR or LF gives the same word or -1, and
//    the line's size with its end;
//  - the code word is that of the line's Shift-JIS conversion (iconv to
//    CP932) by encode_fullwidth_line, or -1 when that has more than 255
//    codes. Before the conversion, the characters CP932 lacks are replaced
//    as a reader of the form would: combining marks composed with the kana
//    before them, and ゔ ゕ ゖ by ヴ ヵ ヶ; lines where a mark stays, or
//    that iconv cannot convert otherwise, are skipped.
// And for the predicates: is_well_formed_utf8 agrees with iconv's UTF-8
// decoder, and is_utf8_kana_line holds only for well-formed lines.
// The longest input worth generating (scripts/fuzz.sh): -max_len=1600
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "coding/encoders.h"
#include "coding/form_rules.h"
#include "coding/utf8_detect.h"
#include "coding/utf8_encoder.h"
#include "fuzz_support.h"

namespace {

// Converts with iconv(3); nullopt when some input does not convert.
std::optional<std::string> convert(const char* to, const std::string& in) {
  static iconv_t to_cp932 = ::iconv_open("CP932", "UTF-8");
  static iconv_t to_utf16 = ::iconv_open("UTF-16LE", "UTF-8");
  iconv_t cd = std::strcmp(to, "CP932") == 0 ? to_cp932 : to_utf16;
  fuzz::check(cd != reinterpret_cast<iconv_t>(-1), "iconv_open failed", to);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string src = in;
  std::string out(4 * in.size() + 16, '\0');
  char* s = src.data();
  size_t s_left = src.size();
  char* d = out.data();
  size_t d_left = out.size();
  if (::iconv(cd, &s, &s_left, &d, &d_left) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - d_left);
  return out;
}

// The UTF-8 bytes of a character of U+0000..U+FFFF.
std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The kana a combining mark turns `cp` into, or 0. Written from the kana
// themselves: the voiced kana and the plain ones they are made from.
char32_t composed(char32_t cp, char32_t mark) {
  static const std::u32string plain_voiced =
      U"かきくけこさしすせそたちつてとはひふへほう"
      U"カキクケコサシスセソタチツテトハヒフヘホウ";
  static const std::u32string voiced =
      U"がぎぐげござじずぜぞだぢづでどばびぶべぼゔ"
      U"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ";
  static const std::u32string plain_semi = U"はひふへほハヒフヘホ";
  static const std::u32string semi = U"ぱぴぷぺぽパピプペポ";
  const std::u32string& from = mark == 0x3099 ? plain_voiced : plain_semi;
  const std::u32string& to = mark == 0x3099 ? voiced : semi;
  const size_t at = from.find(cp);
  return at == std::u32string::npos ? 0 : to[at];
}

// The well-formed line with marks composed and ゔ ゕ ゖ replaced, or
// nullopt when it holds a character beyond U+FFFF.
std::optional<std::string> reading_of(const std::string& line) {
  std::u32string chars;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<uint8_t>(line[i]);
    char32_t cp = 0;
    size_t n = 0;
    if (b < 0x80) {
      cp = b, n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, n = 3;
    } else {
      return std::nullopt;
    }
    if (i + n > line.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(line[i + k]) & 0x3F);
    i += n;
    if ((cp == 0x3099 || cp == 0x309A) && !chars.empty()) {
      if (const char32_t c = composed(chars.back(), cp)) {
        chars.back() = c;
        continue;
      }
    }
    chars.push_back(cp);
  }
  std::string out;
  for (char32_t cp : chars) {
    if (cp >= 0x3094 && cp <= 0x3096) cp += 0x60;  // ゔ ゕ ゖ
    out += utf8_of(cp);
  }
  return out;
}

// The code word of a Shift-JIS line by the full-width encoder, or nullopt;
// a line longer than a Shift-JIS line can be is no word.
std::optional<std::string> shift_jis_word(const std::string& line, termsift::ConversionMode mode) {
  if (line.size() > termsift::kMaxLinePiece) return std::nullopt;
  auto out = std::make_unique<uint8_t[]>(termsift::kMaxLinePiece + 1);
  const int n = termsift::encode_fullwidth_line(
      out.get(), reinterpret_cast<const uint8_t*>(line.c_str()), mode);
  if (n < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(n));
}

std::optional<std::string> utf8_word(const std::string& line, termsift::ConversionMode mode) {
  auto in = std::make_unique<uint8_t[]>(line.size());
  std::memcpy(in.get(), line.data(), line.size());
  auto out = std::make_unique<uint8_t[]>(termsift::kMaxUtf8LineChars + 1);
  const int n = termsift::encode_utf8_line(out.get(), in.get(), line.size(), mode);
  const auto what = [&] {
    return "mode " + std::to_string(mode.table_index()) + ", line: " + fuzz::hex(line);
  };
  fuzz::check(std::memcmp(in.get(), line.data(), line.size()) == 0,
              "the encoder changed its input line", what);
  if (n == -1) return std::nullopt;
  fuzz::check(n >= 0 && static_cast<size_t>(n) <= termsift::kMaxUtf8LineChars,
              "a length out of range", what);
  const auto size = static_cast<size_t>(n);
  fuzz::check(out[size] == 0, "the code word is not NUL-terminated at its length", what);
  std::string word(reinterpret_cast<const char*>(out.get()), size);
  for (const char c : word) {
    fuzz::check(fuzz::model::char_of_code(static_cast<uint8_t>(c)) != fuzz::model::kNoCharacter,
                "a code without a character", [&] { return what() + " -> " + fuzz::hex(word); });
  }
  return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string line;
  if ((data[0] & 1) != 0) {
    line.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    for (size_t i = 1; i < size; ++i) line += utf8_of(0x3000 + data[i]);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());

  const bool well_formed = termsift::is_well_formed_utf8(bytes, line.size());
  fuzz::check(well_formed == convert("UTF-16LE", line).has_value(),
              "is_well_formed_utf8 and iconv disagree", [&] { return fuzz::hex(line); });
  const bool kana_line = termsift::is_utf8_kana_line(bytes, line.size());
  fuzz::check(!kana_line || well_formed, "a kana line that is not well-formed",
              [&] { return fuzz::hex(line); });

  // A NUL or a line end would end the Shift-JIS line early.
  std::optional<std::string> sjis;
  if (well_formed && line.find_first_of(std::string("\n\0", 2)) == std::string::npos) {
    if (const std::optional<std::string> reading = reading_of(line)) {
      sjis = convert("CP932", *reading);
    }
  }
  for (size_t index = 0; index < termsift::ConversionMode::kCount; ++index) {
    const auto mode = termsift::ConversionMode::of_table_index(index);
    const std::optional<std::string> word = utf8_word(line, mode);
    if (word) {
      fuzz::check(well_formed && (line.empty() || kana_line),
                  "an accepted line that detection would not take for UTF-8",
                  [&] { return fuzz::hex(line); });
    }
    // Read ahead from a reader's plain bytes (no CR but before a LF), the
    // line gives its word or is left to the encoder.
    if (line.find_first_of("\r\n") == std::string::npos) {
      for (const char* end : {"\n", "\r\n"}) {
        std::string ahead_bytes = line + end;
        while (ahead_bytes.size() < termsift::kLongestWordLine + 2) ahead_bytes += utf8_of(0x3042);
        auto in = std::make_unique<uint8_t[]>(ahead_bytes.size());
        std::memcpy(in.get(), ahead_bytes.data(), ahead_bytes.size());
        auto out = std::make_unique<uint8_t[]>(termsift::kMaxUtf8LineChars + 1);
        size_t line_size = 0;
        const int n = termsift::encode_utf8_ahead(out.get(), in.get(), termsift::kLongestWordLine,
                                                  mode, line_size);
        if (n < 0) continue;
        const std::string ahead(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(n));
        fuzz::check(word == ahead && out[static_cast<size_t>(n)] == 0 &&
                        line_size == line.size() + std::strlen(end),
                    "read ahead, the UTF-8 line encodes otherwise", [&] {
                      return "mode " + std::to_string(index) + ", line: " + fuzz::hex(line) +
                             "\ngot " + fuzz::hex(ahead) + "\nwant " +
                             (word ? fuzz::hex(*word) : "-1");
                    });
      }
    }
    if (!sjis) continue;
    const std::optional<std::string> want = shift_jis_word(*sjis, mode);
    fuzz::check(
        word == want, "the UTF-8 line and its Shift-JIS conversion encode differently", [&] {
          return "mode " + std::to_string(index) + ", line: " + fuzz::hex(line) +
                 "\nShift-JIS: " + fuzz::hex(*sjis) + "\ngot " + (word ? fuzz::hex(*word) : "-1") +
                 "\nwant " + (want ? fuzz::hex(*want) : "-1");
        });
  }
  return 0;
}
