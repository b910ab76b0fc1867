// Fuzzes the line encoders in all four conversion modes. The input is one
// line (its first 255 bytes); it is given to the encoders in a heap buffer of
// exactly its size, so that AddressSanitizer sees any read past its NUL.
//
// Checked for every mode m and both encoders:
//  - the result is -1 or a length no greater than the line's byte count (half
//    of it for a full-width line), and the code word is NUL-terminated there;
//  - a COD-form line in mode 3 comes back byte for byte;
//  - every code written has a character, and none is 0xFE or 0xFF (in mode 3
//    only for the full-width encoder, whose codes are always characters);
//  - in modes 0..2 a code word re-coded as a COD-form line in the same mode
//    comes back unchanged: every code a mode produces maps to itself.
// And between the modes, with the re-map table as the bridge:
//  - the full-width encoder: mode 0 is mode 1 with its katakana folded, and
//    mode 0 is mode 2 with cross conversion applied; mode 1 is mode 3 cross
//    converted and mode 2 is mode 3 folded when mode 3 holds no VU;
//  - the COD-form encoder of a line without 0x20 and 0xFA agrees with the
//    full-width encoder of the line's characters in modes 0..2;
//  - the EUC-JP encoder of the line agrees with the full-width encoder of its
//    Shift-JIS conversion (from the JIS rows, written out here) in every
//    mode when the line is all JIS X 0208 characters, and rejects it
//    otherwise (ASCII, half-width katakana, JIS X 0212, a broken pair);
//  - the sized full-width encoder agrees with it, with and without a line
//    end; the plain one (on the line's bytes alone) agrees or gives -1, and
//    the one that reads ahead (on the line, a LF or CR LF and kana after
//    them) gives what the plain one gives, and the line's size with its end.
// The longest input worth generating (scripts/fuzz.sh): -max_len=260
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "coding/code_tables.h"
#include "coding/encoders.h"
#include "coding/euc_jp.h"
#include "fuzz_support.h"

namespace {

using termsift::code_chars;
using termsift::code_remap;
using termsift::kMaxLinePiece;

constexpr size_t kMaxLine = 255;
constexpr uint8_t kVu = 0xFA;

// The result of one encoder call: -1, or the code word.
struct Encoded {
  int length = -1;
  std::string word;
  bool operator==(const Encoded&) const = default;
};

using Encoder = int (*)(uint8_t*, const uint8_t*, termsift::ConversionMode);

// Runs `encode` on `line` (which must not hold '\n' or NUL) and checks what
// holds for any mode.
Encoded run(Encoder encode, const std::string& line, int mode, bool full_width) {
  auto in = std::make_unique<uint8_t[]>(line.size() + 1);
  std::memcpy(in.get(), line.data(), line.size());
  in[line.size()] = 0;
  auto out = std::make_unique<uint8_t[]>(kMaxLinePiece + 1);
  std::memset(out.get(), 0xAA, kMaxLinePiece + 1);
  const int length = encode(out.get(), in.get(),
                            termsift::ConversionMode::of_table_index(static_cast<size_t>(mode)));
  const auto what = [&] {
    return std::string(full_width ? "full-width" : "COD-form") + " encoder, mode " +
           std::to_string(mode) + ", line: " + fuzz::hex(line);
  };
  fuzz::check(std::memcmp(in.get(), line.data(), line.size()) == 0 && in[line.size()] == 0,
              "the encoder changed its input line", what);
  Encoded result;
  if (length == -1) return result;
  fuzz::check(length >= 0, "a negative length other than -1", what);
  const auto n = static_cast<size_t>(length);
  fuzz::check(full_width ? 2 * n <= line.size() : n <= line.size(),
              "more codes than the line allows",
              [&] { return what() + " -> " + std::to_string(length); });
  fuzz::check(out[n] == 0, "the code word is not NUL-terminated at its length", what);
  result.length = length;
  result.word.assign(reinterpret_cast<const char*>(out.get()), n);
  if (mode == 3 && !full_width) {
    fuzz::check(result.word == line, "mode 3 changed a COD-form line", what);
    return result;
  }
  const auto with_word = [&] { return what() + " -> " + fuzz::hex(result.word); };
  for (const char ch : result.word) {
    const auto c = static_cast<uint8_t>(ch);
    fuzz::check(c != termsift::code_vu_pending && c != termsift::code_invalid,
                "a table value in a code word", with_word);
    fuzz::check(fuzz::model::char_of_code(c) != fuzz::model::kNoCharacter,
                "a code without a character", with_word);
    fuzz::check(!(code_chars[c][0] == 0x81 && code_chars[c][1] == 0xA1),
                "code_chars has no character for a code that was written", with_word);
  }
  return result;
}

// `word` with every code replaced by its re-map entry in `mode`; -1 when one
// of them is not accepted there.
// REQUIRES: `word` holds no VU (0xFA), whose entry depends on what follows.
Encoded remap(const Encoded& word, int mode) {
  if (word.length < 0) return word;
  Encoded out;
  for (const char ch : word.word) {
    const uint8_t c = code_remap[mode][static_cast<uint8_t>(ch)];
    if (c == termsift::code_invalid) return Encoded{};
    fuzz::check(c != termsift::code_vu_pending, "remap: a VU where none was expected");
    out.word.push_back(static_cast<char>(c));
  }
  out.length = static_cast<int>(out.word.size());
  return out;
}

// The Shift-JIS conversion of an EUC-JP line of JIS X 0208 characters, from
// the rows and cells: rows 2k-1 and 2k share a lead byte, the odd row's
// cells taking trail bytes 0x40..0x9E (skipping 0x7F), the even row's
// 0x9F..0xFC. Nothing when the line holds another byte.
std::optional<std::string> sjis_of_eucjp(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i += 2) {
    const auto lead = static_cast<uint8_t>(line[i]);
    const auto trail = i + 1 < line.size() ? static_cast<uint8_t>(line[i + 1]) : 0;
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return std::nullopt;
    const int row = lead - 0xA0;
    const int cell = trail - 0xA0;
    const int pair = (row + 1) / 2;
    const int s1 = pair <= 31 ? 0x80 + pair : 0xC0 + pair;
    int s2 = 0;
    if (row % 2 == 0) {
      s2 = 0x9E + cell;
    } else {
      s2 = 0x3F + cell;
      if (s2 >= 0x7F) ++s2;
    }
    out.push_back(static_cast<char>(s1));
    out.push_back(static_cast<char>(s2));
  }
  return out;
}

// What `encode(out, in)` gives for `bytes` in a heap buffer of exactly
// their size, so that AddressSanitizer sees a read past them.
template <typename Encode>
Encoded encoded_from(const std::string& bytes, Encode encode) {
  auto in = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(in.get(), bytes.data(), bytes.size());
  auto out = std::make_unique<uint8_t[]>(kMaxLinePiece + 1);
  std::memset(out.get(), 0xAA, kMaxLinePiece + 1);
  const int length = encode(out.get(), in.get());
  Encoded result;
  if (length == -1) return result;
  fuzz::check(length >= 0, "a negative length other than -1", [&] { return fuzz::hex(bytes); });
  const auto n = static_cast<size_t>(length);
  fuzz::check(out[n] == 0, "the code word is not NUL-terminated at its length",
              [&] { return fuzz::hex(bytes); });
  result.length = length;
  result.word.assign(reinterpret_cast<const char*>(out.get()), n);
  return result;
}

void expect_same(const Encoded& got, const Encoded& want, const char* what,
                 const std::string& line) {
  fuzz::check(got == want, what, [&] {
    return "line: " + fuzz::hex(line) + "\ngot " + std::to_string(got.length) + ": " +
           fuzz::hex(got.word) + "\nwant " + std::to_string(want.length) + ": " +
           fuzz::hex(want.word);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The line ends at its first newline or NUL; a reader never gives more
  // than 255 bytes.
  std::string line(reinterpret_cast<const char*>(data), std::min(size, kMaxLine));
  line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));

  Encoded fw[4];
  Encoded cod[4];
  for (int mode = 0; mode < 4; ++mode) {
    fw[mode] = run(termsift::encode_fullwidth_line, line, mode, true);
    cod[mode] = run(termsift::encode_cod_line, line, mode, false);
  }

  // Mode 3 takes a COD-form line as it is, whatever it holds.
  fuzz::check(cod[3].length == static_cast<int>(line.size()), "mode 3 rejected a COD-form line",
              [&] { return fuzz::hex(line); });

  // Every code a mode produces maps to itself.
  for (int mode = 0; mode < 3; ++mode) {
    for (const Encoded* e : {&fw[mode], &cod[mode]}) {
      if (e->length < 0) continue;
      expect_same(run(termsift::encode_cod_line, e->word, mode, false), *e,
                  "re-coding a code word in its own mode changed it", line);
    }
  }

  // Relations between the modes of the full-width encoder.
  expect_same(fw[0], remap(fw[1], 0), "full-width: mode 0 is not mode 1 folded", line);
  if (fw[2].length >= 0) {
    expect_same(fw[0], remap(fw[2], 0), "full-width: mode 0 is not mode 2 cross-converted", line);
  }
  if (fw[3].length >= 0 && fw[3].word.find(static_cast<char>(kVu)) == std::string::npos) {
    expect_same(fw[1], remap(fw[3], 1), "full-width: mode 1 is not mode 3 cross-converted", line);
    expect_same(fw[2], remap(fw[3], 2), "full-width: mode 2 is not mode 3 folded", line);
  }
  // A line that a mode accepts is accepted without the conversions too.
  if (fw[0].length >= 0 || fw[1].length >= 0 || fw[2].length >= 0) {
    fuzz::check(fw[3].length >= 0, "full-width: mode 3 rejects a line another mode accepts",
                [&] { return fuzz::hex(line); });
  }

  // A COD-form line gives what its characters give as a full-width line.
  // Apart from the space, which only COD form can hold, and the VU, after
  // which the two forms differ on purpose.
  if (line.size() <= kMaxLine / 2 && line.find_first_of(" \xFA") == std::string::npos) {
    const std::string chars = fuzz::model::render(line);
    for (int mode = 0; mode < 3; ++mode) {
      expect_same(cod[mode], run(termsift::encode_fullwidth_line, chars, mode, true),
                  "a COD-form line and its characters encode differently", line);
    }
  }

  // An EUC-JP line reads as its Shift-JIS conversion.
  const std::optional<std::string> converted = sjis_of_eucjp(line);
  for (int mode = 0; mode < 4; ++mode) {
    // The fuzzed line ends at its first NUL, as the length says.
    const Encoded euc = run(
        [](uint8_t* out, const uint8_t* in, termsift::ConversionMode m) {
          return termsift::encode_eucjp_line(out, in,
                                             std::strlen(reinterpret_cast<const char*>(in)), m);
        },
        line, mode, true);
    if (converted) {
      expect_same(euc, run(termsift::encode_fullwidth_line, *converted, mode, true),
                  "an EUC-JP line and its Shift-JIS conversion encode differently", line);
    } else {
      expect_same(euc, Encoded{}, "an EUC-JP line with a byte of no JIS X 0208 pair was accepted",
                  line);
    }
  }
  // The full-width encoders for a line of known size give what the one that
  // looks for the line's end gives; the plain one and the one that reads
  // ahead give it or -1, alike, for a line only that one can tell.
  for (int mode = 0; mode < 4; ++mode) {
    const auto conversion = termsift::ConversionMode::of_table_index(static_cast<size_t>(mode));
    for (const char* end : {"", "\n"}) {
      const std::string read = line + end;
      const Encoded sized = encoded_from(read + '\0', [&](uint8_t* out, const uint8_t* in) {
        return termsift::encode_fullwidth_sized(out, in, read.size(), conversion);
      });
      expect_same(sized, fw[mode], "full-width: sized and to the NUL encode differently", line);
    }
    const Encoded plain = encoded_from(line, [&](uint8_t* out, const uint8_t* in) {
      return termsift::encode_fullwidth_plain(out, in, line.size(), conversion);
    });
    if (plain.length >= 0) {
      expect_same(plain, fw[mode], "full-width: plain and to the NUL encode differently", line);
    }
    // A reader's plain bytes hold no CR but right before a LF.
    if (line.find('\r') != std::string::npos) continue;
    for (const char* end : {"\n", "\r\n"}) {
      // Kana after the line end, as the next line's, up to the bytes the
      // encoder may read.
      // (The line holds at most kMaxLine bytes: it and its end fit.)
      std::string bytes = line + end;
      while (bytes.size() < kMaxLinePiece + 2) bytes += "\x82\xA0";
      bytes.resize(kMaxLinePiece + 2);
      const Encoded ahead = encoded_from(bytes, [&](uint8_t* out, const uint8_t* in) {
        size_t line_size = 0;
        const int n =
            termsift::encode_fullwidth_ahead(out, in, kMaxLinePiece, conversion, line_size);
        fuzz::check(n < 0 || line_size == line.size() + std::strlen(end),
                    "read ahead: the line's size is not its bytes and line end",
                    [&] { return fuzz::hex(line); });
        return n;
      });
      expect_same(ahead, plain, "full-width: read ahead and plain take different lines", line);
    }
  }
  return 0;
}
