// Helpers shared by the fuzz targets: a check that stops the fuzzer with a
// readable reason, whole-file I/O, scratch directories, and an independent
// statement of the COD code set that the targets use as their oracle.
#ifndef TERMSIFT_FUZZ_FUZZ_SUPPORT_H_
#define TERMSIFT_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace fuzz {

// Stops the run when a property does not hold. libFuzzer takes the trap as a
// crash and saves the input that caused it.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "\n*** property violated: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

inline void check(bool holds, const char* what, const std::string& detail = {}) {
  if (!holds) fail(what, detail);
}

// The same with the detail made only on a failure, for checks in hot loops.
template <typename MakeDetail>
requires std::is_invocable_r_v<std::string, MakeDetail>
inline void check(bool holds, const char* what, MakeDetail&& make_detail) {
  if (!holds) fail(what, make_detail());
}

// Bytes as hex, for the reports above.
inline std::string hex(const std::string& bytes, size_t limit = 200) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
    out.push_back(' ');
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fail("cannot write a scratch file", path);
}

// A fresh directory of its own below the system temp directory, removed
// again with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const char* tag) {
    // The base is fixed at the first use: a target may point TMP elsewhere.
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / (std::string("termsift-") + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed", pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes `dir` the current directory for the lifetime of the object.
class ChangeDir {
 public:
  explicit ChangeDir(const std::string& dir) {
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    if (ec || ::chdir(dir.c_str()) != 0) fail("chdir failed", dir);
  }
  ~ChangeDir() {
    if (::chdir(old_.c_str()) != 0) fail("chdir back failed", old_.string());
  }
  ChangeDir(const ChangeDir&) = delete;
  ChangeDir& operator=(const ChangeDir&) = delete;

 private:
  std::filesystem::path old_;
};

// The COD code set, written out once more from its definition: each run of
// codes advances together with the Shift-JIS codes of its characters. The
// targets render code words with this and not with the program's tables, so
// that a wrong table entry shows as a mismatch.
namespace model {

struct Run {
  uint8_t first_code;
  uint16_t first_char;
  uint8_t count;
};

inline constexpr Run kRuns[] = {
    {0x20, 0x8140, 1},   // full-width space
    {0x22, 0x815B, 1},   // long-vowel mark
    {0x23, 0x829F, 1},   // small a
    {0x25, 0x82A0, 1},   // a
    {0x27, 0x82A1, 1},   // small i
    {0x2C, 0x82A2, 1},   // i
    {0x30, 0x82A3, 6},   // small u .. o
    {0x36, 0x82A9, 37},  // ka .. ha
    {0x61, 0x82CE, 30},  // ba .. ro
    {0xA1, 0x82EC, 6},   // small wa .. n
    {0xA7, 0x8340, 63},  // katakana small a .. mi
    {0xE6, 0x8380, 23},  // katakana mu .. small ke
};

inline constexpr uint16_t kNoCharacter = 0x81A1;  // the black square

inline uint16_t char_of_code(uint8_t code) {
  for (const Run& run : kRuns) {
    if (code >= run.first_code && code < run.first_code + run.count) {
      return static_cast<uint16_t>(run.first_char + (code - run.first_code));
    }
  }
  return kNoCharacter;
}

inline uint8_t code_of_char(uint16_t ch) {
  for (const Run& run : kRuns) {
    if (ch >= run.first_char && ch < run.first_char + run.count) {
      return static_cast<uint8_t>(run.first_code + (ch - run.first_char));
    }
  }
  return 0xFF;
}

// The full-width rendering of a code word (no line end).
inline std::string render(const std::string& codes) {
  std::string out;
  out.reserve(2 * codes.size());
  for (const char c : codes) {
    const uint16_t ch = char_of_code(static_cast<uint8_t>(c));
    out.push_back(static_cast<char>(ch >> 8));
    out.push_back(static_cast<char>(ch & 0xFF));
  }
  return out;
}

// The Unicode character of a Shift-JIS character of the code set, from the
// layout of both: the kana rows keep their order, the katakana row of
// Shift-JIS skipping 0x837F.
inline char32_t unicode_of(uint16_t ch) {
  if (ch >= 0x829F && ch <= 0x82F1) return 0x3041 + (ch - 0x829F);
  if (ch >= 0x8340 && ch <= 0x837E) return 0x30A1 + (ch - 0x8340);
  if (ch >= 0x8380 && ch <= 0x8396) return 0x30E0 + (ch - 0x8380);
  if (ch == 0x815B) return 0x30FC;  // the long-vowel mark
  if (ch == 0x8140) return 0x3000;  // the full-width space
  return 0x25A0;                    // the black square
}

// The UTF-8 rendering of a code word (no line end).
inline std::string render_utf8(const std::string& codes) {
  std::string out;
  out.reserve(3 * codes.size());
  for (const char c : codes) {
    const char32_t cp = unicode_of(char_of_code(static_cast<uint8_t>(c)));
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The EUC-JP rendering of a code word (no line end), from the layout of the
// JIS rows: hiragana row 4, katakana row 5, symbols row 1 and 2.
inline std::string render_eucjp(const std::string& codes) {
  std::string out;
  out.reserve(2 * codes.size());
  for (const char c : codes) {
    const uint16_t ch = char_of_code(static_cast<uint8_t>(c));
    uint16_t euc = 0xA2A3;  // the black square
    if (ch >= 0x829F && ch <= 0x82F1) euc = static_cast<uint16_t>(0xA4A1 + (ch - 0x829F));
    if (ch >= 0x8340 && ch <= 0x837E) euc = static_cast<uint16_t>(0xA5A1 + (ch - 0x8340));
    if (ch >= 0x8380 && ch <= 0x8396) euc = static_cast<uint16_t>(0xA5E0 + (ch - 0x8380));
    if (ch == 0x815B) euc = 0xA1BC;  // the long-vowel mark
    if (ch == 0x8140) euc = 0xA1A1;  // the full-width space
    out.push_back(static_cast<char>(euc >> 8));
    out.push_back(static_cast<char>(euc & 0xFF));
  }
  return out;
}

// The pieces a reader delivers for `bytes` on disk: CRs dropped, a Ctrl-Z
// ending the file, each piece at most 255 bytes and ending after '\n'.
inline std::vector<std::string> dos_pieces(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == 0x1A) break;
    if (c != '\r') text.push_back(c);
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    piece.push_back(c);
    if (c == '\n' || piece.size() == 255) {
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
inline std::optional<std::vector<char32_t>> decode_utf8(const std::string& bytes) {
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

// True when `bytes` are well-formed EUC-JP: ASCII, two bytes 0xA1..0xFE,
// 0x8E and 0xA1..0xDF, or 0x8F and two bytes 0xA1..0xFE; `kana` tells
// whether one of them is a kana (rows 4 and 5) or ー.
inline bool well_formed_eucjp(const std::string& bytes, bool* kana) {
  const auto row = [](uint8_t b) { return b >= 0xA1 && b <= 0xFE; };
  *kana = false;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const auto next = [&](size_t k) {
      return i + k < bytes.size() ? static_cast<uint8_t>(bytes[i + k]) : uint8_t{0};
    };
    if (b < 0x80) {
      i += 1;
    } else if (b == 0x8E && next(1) >= 0xA1 && next(1) <= 0xDF) {
      i += 2;
    } else if (b == 0x8F && row(next(1)) && row(next(2))) {
      i += 3;
    } else if (row(b) && row(next(1))) {
      const uint8_t t = next(1);
      *kana =
          *kana || (b == 0xA4 && t <= 0xF3) || (b == 0xA5 && t <= 0xF6) || (b == 0xA1 && t == 0xBC);
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The forms a file can be told to be in, the first four in the order of
// DictionaryForm.
enum class Told { kFullWidth, kCod, kUtf8, kEucJp, kUtf16 };

// What detection tells of a file.
struct Detected {
  Told told;
  bool from_comments;       // the file holds no word line: its comments told
  bool big_endian = false;  // kUtf16: the byte order
  // Told by a byte-order mark or by UTF-16 units, before any line is read.
  bool before_lines = false;
};

inline bool starts_word(char32_t cp) {
  return (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) || cp == 0x30FC;
}

// The form detection gives a file of at most 8 KiB, by its rules: the
// byte-order marks, UTF-16 units without one; else the first word line (a line that is neither
// blank nor a comment of any length) as UTF-8 kana; else the word lines from it on: well-formed
// UTF-8 with a byte 0x81..0x83, else such a byte at all (Shift-JIS), else well-formed EUC-JP with a
// kana, else COD form. In a file without a word line the comments before the end tell: UTF-8 when
// well-formed beyond ASCII, else Shift-JIS when showing 0x81..0x83, else
// EUC-JP when well-formed beyond ASCII, else Shift-JIS.
inline Detected detect(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return {Told::kUtf8, false, false, true};
  if (bytes.rfind("\xFF\xFE", 0) == 0) return {Told::kUtf16, false, false, true};
  if (bytes.rfind("\xFE\xFF", 0) == 0) return {Told::kUtf16, false, true, true};
  // UTF-16 without its mark: read as units in one order, all of Japanese
  // text (U+0000 among it) or surrogate pairs, a line end among them.
  for (const bool big : {false, true}) {
    std::vector<unsigned> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<uint8_t>(bytes[i]);
      const auto b = static_cast<uint8_t>(bytes[i + 1]);
      units.push_back(big ? (a << 8) | b : (b << 8) | a);
    }
    bool line_end = false;
    bool other = false;
    for (size_t k = 0; k < units.size(); ++k) {
      const unsigned unit = units[k];
      line_end = line_end || unit == 0x0A;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate at the very end may be a pair the look cut.
        other =
            other || (k + 1 < units.size() && !(units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF));
        ++k;
        continue;
      }
      const bool text = unit == 0 || unit == 0x09 || unit == 0x0A || unit == 0x0D ||
                        (unit >= 0x20 && unit <= 0x1FFF) || (unit >= 0x2000 && unit <= 0x9FFF) ||
                        (unit >= 0xF900 && unit <= 0xFAFF) || (unit >= 0xFF00 && unit <= 0xFFEF);
      other = other || !text;
    }
    if (line_end && !other) return {Told::kUtf16, false, big, true};
  }
  const std::vector<std::string> pieces = dos_pieces(bytes);
  std::string words;
  std::string comments;
  bool at_line_start = true;
  bool first_seen = false;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const std::string& piece = pieces[p];
    if (at_line_start && (piece == "\n" || piece[0] == '\\')) {
      // A comment is one line, however many pieces it takes.
      if (!first_seen && piece[0] == '\\') comments += piece;
      while (p + 1 < pieces.size() && pieces[p].back() != '\n') {
        ++p;
        if (!first_seen) comments += pieces[p];
      }
      continue;
    }
    if (!first_seen) {
      first_seen = true;
      std::string line = piece;
      for (size_t q = p + 1; q < pieces.size() && line.back() != '\n'; ++q) line += pieces[q];
      if (line.back() == '\n') line.pop_back();
      const auto chars = decode_utf8(line);
      if (chars && !chars->empty() && starts_word(chars->front())) return {Told::kUtf8, false};
    }
    words += piece;
    at_line_start = piece.back() == '\n';
  }
  const auto shows_kana_bytes = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<uint8_t>(c) >= 0x81 && static_cast<uint8_t>(c) <= 0x83;
    });
  };
  bool kana = false;
  if (!first_seen) {
    if (std::all_of(comments.begin(), comments.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
      return {Told::kFullWidth, true};
    }
    if (decode_utf8(comments)) return {Told::kUtf8, true};
    if (shows_kana_bytes(comments)) return {Told::kFullWidth, true};
    return {well_formed_eucjp(comments, &kana) ? Told::kEucJp : Told::kFullWidth, true};
  }
  if (shows_kana_bytes(words)) return {decode_utf8(words) ? Told::kUtf8 : Told::kFullWidth, false};
  if (well_formed_eucjp(words, &kana) && kana) return {Told::kEucJp, false};
  return {Told::kCod, false};
}

// What reading the word lines under every form found, by DictionaryForm.
struct Scores {
  int64_t score[4] = {};
  int64_t words[4] = {};
  int64_t lines = 0;  // the lines counted
  // Every word line (not blank, no comment, at most 762 bytes) holds one CR
  // and ends in LF, and none is less than the one before.
  bool sorted_crlf = true;
};

// Plainly text of a form, in the line's bytes without its line end.
//
// Half-width katakana as written (Shift-JIS bytes 0xA6..0xDF, by their
// names): not only ｦ; no small ｧ..ｯ, ｰ, ﾞ or ﾟ first; ﾞ only right after ｳ,
// ｶ..ﾄ, ﾊ..ﾎ; ﾟ only right after ﾊ..ﾎ; ｬ ｭ ｮ only after ｷ ｼ ﾁ ﾆ ﾋ ﾐ ﾘ,
// with at most a mark between.
inline bool halfwidth_text(const std::vector<uint8_t>& chars) {
  if (chars.empty()) return false;
  for (const uint8_t c : chars) {
    if (c < 0xA6 || c > 0xDF) return false;
  }
  const uint8_t first = chars[0];
  if ((first >= 0xA7 && first <= 0xB0) || first == 0xDE || first == 0xDF) return false;
  const std::string voiceable =
      "\xB3\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xC0\xC1\xC2\xC3\xC4"
      "\xCA\xCB\xCC\xCD\xCE";
  const std::string half_voiceable = "\xCA\xCB\xCC\xCD\xCE";
  const std::string i_row = "\xB7\xBC\xC1\xC6\xCB\xD0\xD8";
  const auto in = [](const std::string& set, uint8_t c) {
    return set.find(static_cast<char>(c)) != std::string::npos;
  };
  for (size_t k = 1; k < chars.size(); ++k) {
    const uint8_t c = chars[k];
    const uint8_t before = chars[k - 1];
    if (c == 0xDE && !in(voiceable, before)) return false;
    if (c == 0xDF && !in(half_voiceable, before)) return false;
    if (c >= 0xAC && c <= 0xAE) {
      const uint8_t base = (before == 0xDE || before == 0xDF) && k >= 2 ? chars[k - 2] : before;
      if (!in(i_row, base)) return false;
    }
  }
  return std::any_of(chars.begin(), chars.end(), [](uint8_t c) { return c != 0xA6; });
}
inline bool sjis_halfwidth(const std::string& line) {
  return halfwidth_text(std::vector<uint8_t>(line.begin(), line.end()));
}
inline bool sjis_with_low_lead(const std::string& line) {
  bool low = false;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<uint8_t>(line[i]);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 >= line.size()) return false;
      const auto t = static_cast<uint8_t>(line[i + 1]);
      if (t < 0x40 || t > 0xFC || t == 0x7F) return false;
      low = low || b <= 0x9F;
      i += 2;
    } else {
      if (b == 0x80 || b == 0xA0 || b >= 0xFD) return false;
      i += 1;
    }
  }
  return low;
}
inline bool utf8_halfwidth(const std::string& line) {
  const auto chars = decode_utf8(line);
  if (!chars) return false;
  std::vector<uint8_t> sjis;
  for (const char32_t cp : *chars) {
    if (cp < 0xFF61 || cp > 0xFF9F) return false;
    sjis.push_back(static_cast<uint8_t>(0xA1 + (cp - 0xFF61)));
  }
  return halfwidth_text(sjis);
}
inline bool eucjp_halfwidth(const std::string& line) {
  if (line.empty() || line.size() % 2 != 0) return false;
  for (size_t i = 0; i < line.size(); i += 2) {
    const auto t = static_cast<uint8_t>(line[i + 1]);
    if (static_cast<uint8_t>(line[i]) != 0x8E || t < 0xA1 || t > 0xDF) return false;
  }
  return true;
}
inline bool eucjp_marked(const std::string& line) {
  bool kana = false;
  return well_formed_eucjp(line, &kana) && std::any_of(line.begin(), line.end(), [](char c) {
           return static_cast<uint8_t>(c) == 0x8E || static_cast<uint8_t>(c) == 0x8F;
         });
}
// Every byte a code of a character, up to a NUL.
inline bool cod_text(const std::string& line) {
  for (const char c : line) {
    if (c == 0) break;
    if (char_of_code(static_cast<uint8_t>(c)) == kNoCharacter) return false;
  }
  return true;
}

// Scores the word lines of the file (after CRs are dropped and a Ctrl-Z
// ends it), each form's words told by `is_word(form, line)`: 2 a word of a
// text form, 1 plain text of it that is no COD line (or half-width
// katakana, or EUC-JP with 0x8E/0x8F), 1 a COD line; lines of ASCII alone
// and lines longer than 762 bytes not counted, lines with a NUL counted
// and scoring nothing.
template <typename IsWord>
Scores score_lines(const std::string& bytes, IsWord&& is_word) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  Scores scores;
  std::string last;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    const std::string raw = text.substr(from, end - from);
    from = end + 1;
    std::string line;
    for (const char c : raw) {
      if (c != '\r') line.push_back(c);
    }
    if (line.empty() || line[0] == '\\' || line.size() > 762) continue;
    const bool one_cr = raw.size() == line.size() + 1;
    if (!ended || !one_cr || line.compare(last) < 0) scores.sorted_crlf = false;
    last = line;
    if (std::all_of(line.begin(), line.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
      continue;
    }
    ++scores.lines;
    if (line.find('\0') != std::string::npos) continue;
    const bool cod = line.size() <= 255 && cod_text(line);
    if (cod) {
      ++scores.words[1];
      scores.score[1] += 1;
    }
    for (const int form : {0, 2, 3}) {
      if (is_word(form, ended ? line + "\n" : line)) {
        ++scores.words[form];
        scores.score[form] += 2;
        continue;
      }
      // Kana text of UTF-8 or EUC-JP that is no word: 2.
      const auto chars = decode_utf8(line);
      bool euc_kana = false;
      const bool euc_well_formed = well_formed_eucjp(line, &euc_kana);
      const bool kana_text =
          form == 2   ? chars && std::any_of(chars->begin(), chars->end(),
                                             [](char32_t cp) { return cp >= 0x3040 && cp <= 0x30FF; })
          : form == 3 ? euc_well_formed && euc_kana
                      : false;
      if (kana_text) {
        scores.score[form] += 2;
        continue;
      }
      const bool plain = form == 2   ? utf8_halfwidth(line) || (!cod && chars)
                         : form == 0 ? sjis_halfwidth(line) || (!cod && !eucjp_halfwidth(line) &&
                                                                sjis_with_low_lead(line))
                                     : eucjp_marked(line);
      if (plain) scores.score[form] += 1;
    }
  }
  return scores;
}

}  // namespace model

}  // namespace fuzz

#endif  // TERMSIFT_FUZZ_FUZZ_SUPPORT_H_
