// Helpers shared by the fuzz targets: a check that stops the fuzzer with a
// readable reason, whole-file I/O, scratch directories, and an independent
// statement of the COD code set that the targets use as their oracle.
#ifndef TERMSIFT_FUZZ_FUZZ_SUPPORT_H_
#define TERMSIFT_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>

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

}  // namespace model

}  // namespace fuzz

#endif  // TERMSIFT_FUZZ_FUZZ_SUPPORT_H_
