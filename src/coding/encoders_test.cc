// ctest labels for this file: threaded
#include "coding/encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace termsift {
namespace {

using testing::hex;
using testing::repeated;
using testing::sjis;

enum class Form { kFullWidth, kCod };

// A line and what it encodes to in each mode, by table index; nullopt is an invalid
// line.
struct Case {
  Form form;
  std::string line;
  std::array<std::optional<std::string>, 4> by_mode;
};

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const std::nullopt_t X = std::nullopt;

Case fw(const char* utf8, std::array<std::optional<std::string>, 4> by_mode) {
  return {Form::kFullWidth, sjis(utf8), std::move(by_mode)};
}
Case fw_bytes(std::string line, std::array<std::optional<std::string>, 4> by_mode) {
  return {Form::kFullWidth, std::move(line), std::move(by_mode)};
}
Case cod(std::string line, std::array<std::optional<std::string>, 4> by_mode) {
  return {Form::kCod, std::move(line), std::move(by_mode)};
}
// The same result in every mode.
std::array<std::optional<std::string>, 4> all(std::optional<std::string> r) { return {r, r, r, r}; }

std::vector<Case> encoder_cases() {
  const auto b = bytes;
  return {
      // Empty lines and line ends.
      fw("\n", all("")),
      fw_bytes("", all("")),
      cod("\n", all("")),
      cod("", all("")),
      fw("あい\n", all(b({0x25, 0x2C}))),
      fw("あい", all(b({0x25, 0x2C}))),  // last line without a newline
      fw("あ\nい\n", all(b({0x25}))),
      fw_bytes(sjis("あ") + '\0' + sjis("い"), all(b({0x25}))),
      cod(b({0x25, 0x2C}), all(b({0x25, 0x2C}))),
      cod(b({0x25, '\n', 0x2C}), all(b({0x25}))),
      cod(b({0x25, 0, 0x2C}), all(b({0x25}))),

      // Folding and crossing of single kana.
      fw("カ\n", {b({0x36}), b({0xB1}), b({0x36}), b({0xB1})}),
      fw("ゃ\n", {b({0x75}), b({0x75}), b({0x74}), b({0x74})}),
      fw("ァ\n", {b({0x25}), b({0xA8}), b({0x23}), b({0xA7})}),
      fw("ヰ\n", {b({0x2C}), b({0xAA}), b({0xA3}), b({0xF6})}),
      fw("ゎ\n", {X, X, b({0xA1}), b({0xA1})}),
      fw("ヮ\n", {X, X, b({0xA1}), b({0xF4})}),
      fw("ヵ\n", {X, X, X, b({0xFB})}),
      fw("ー\n", all(b({0x22}))),
      cod(b({0xB1}), {b({0x36}), b({0xB1}), b({0x36}), b({0xB1})}),
      cod(b({0xA7}), {b({0x25}), b({0xA8}), b({0x23}), b({0xA7})}),
      cod(b({0xF6}), {b({0x2C}), b({0xAA}), b({0xA3}), b({0xF6})}),
      cod(b({0xA1}), {X, X, b({0xA1}), b({0xA1})}),
      cod(b({0xF4}), {X, X, b({0xA1}), b({0xF4})}),
      cod(b({0x20, 0x25}), all(b({0x20, 0x25}))),
      cod(b({0x22}), all(b({0x22}))),

      // What a full-width line may not hold.
      fw("あ　い\n", all(X)),  // full-width space
      fw("あa\n", all(X)),
      fw("あい \n", all(X)),  // trailing blank
      fw("あ\tい\n", all(X)),
      fw("ｱ\n", all(X)),                  // half-width katakana
      fw("漢\n", all(X)),                 // another row
      fw("あ、\n", all(X)),               // a symbol other than ー
      fw_bytes(b({0x82, '\n'}), all(X)),  // lead byte cut off by the newline
      fw_bytes(b({0x82}), all(X)),        // ... or by the end of the line
      fw_bytes(b({0x83, '\n'}), all(X)),
      fw_bytes(b({0x81, '\n'}), all(X)),
      fw_bytes(b({0x82, 0x9E, '\n'}), all(X)),  // trail bytes just outside the rows
      fw_bytes(b({0x82, 0xF2, '\n'}), all(X)),
      fw_bytes(b({0x83, 0x3F, '\n'}), all(X)),
      fw_bytes(b({0x83, 0x97, '\n'}), all(X)),
      fw_bytes(b({0x83, 0x7F, '\n'}), all(X)),  // the gap in the katakana row

      // COD bytes without a character; mode 3 takes every byte as it is.
      cod(b({0x5B}), {X, X, X, b({0x5B})}),
      cod(b({0xFF}), {X, X, X, b({0xFF})}),
      cod(b({0x80}), {X, X, X, b({0x80})}),
      cod(b({0x5B, 0xFF, 0x01, 0x5C, 0x83}), {X, X, X, b({0x5B, 0xFF, 0x01, 0x5C, 0x83})}),

      // ヴ before the full-width followers that merge with it.
      fw("ヴ\n", {b({0x67}), b({0xDC}), X, b({0xFA})}),
      fw("ヴ", {b({0x67}), b({0xDC}), X, b({0xFA})}),
      fw("ヴァ\n", {b({0x61}), b({0xD6}), X, b({0xFA, 0xA7})}),
      fw("ヴィ\n", {b({0x64}), b({0xD9}), X, b({0xFA, 0xA9})}),
      fw("ヴェ\n", {b({0x6A}), b({0xDF}), X, b({0xFA, 0xAD})}),
      fw("ヴォ\n", {b({0x6D}), b({0xE2}), X, b({0xFA, 0xAF})}),
      fw("ヴャ\n", {b({0x64, 0x75}), b({0xD9, 0xEA}), X, b({0xFA, 0xE9})}),
      fw("ヴュ\n", {b({0x64, 0x77}), b({0xD9, 0xEC}), X, b({0xFA, 0xEB})}),
      fw("ヴョ\n", {b({0x64, 0x79}), b({0xD9, 0xEE}), X, b({0xFA, 0xED})}),
      fw("ヴぁ\n", {b({0x61}), b({0x61}), X, b({0xFA, 0x23})}),
      fw("ヴぃ\n", {b({0x64}), b({0x64}), X, b({0xFA, 0x27})}),
      fw("ヴぇ\n", {b({0x6A}), b({0x6A}), X, b({0xFA, 0x32})}),
      fw("ヴぉ\n", {b({0x6D}), b({0x6D}), X, b({0xFA, 0x34})}),
      fw("ヴゃ\n", {b({0x64, 0x75}), b({0x64, 0x75}), X, b({0xFA, 0x74})}),
      fw("ヴゅ\n", {b({0x64, 0x77}), b({0x64, 0x77}), X, b({0xFA, 0x76})}),
      fw("ヴょ\n", {b({0x64, 0x79}), b({0x64, 0x79}), X, b({0xFA, 0x78})}),
      // ... and before the others, where it stands alone.
      fw("ヴゥ\n", {b({0x67, 0x31}), b({0xDC, 0xAC}), X, b({0xFA, 0xAB})}),
      fw("ヴぅ\n", {b({0x67, 0x31}), b({0x67, 0x31}), X, b({0xFA, 0x30})}),
      fw("ヴカ\n", {b({0x67, 0x36}), b({0xDC, 0xB1}), X, b({0xFA, 0xB1})}),
      fw("ヴか\n", {b({0x67, 0x36}), b({0x67, 0x36}), X, b({0xFA, 0x36})}),
      fw("ヴー\n", {b({0x67, 0x22}), b({0xDC, 0x22}), X, b({0xFA, 0x22})}),
      fw("ヴーア\n", {b({0x67, 0x22, 0x25}), b({0xDC, 0x22, 0xA8}), X, b({0xFA, 0x22, 0xA8})}),
      fw("ヴヴ\n", {b({0x67, 0x67}), b({0xDC, 0xDC}), X, b({0xFA, 0xFA})}),
      fw("ヴヴァ\n", {b({0x67, 0x61}), b({0xDC, 0xD6}), X, b({0xFA, 0xFA, 0xA7})}),
      fw("アヴ\n", {b({0x25, 0x67}), b({0xA8, 0xDC}), X, b({0xA8, 0xFA})}),
      fw("ヴヵ\n", {X, X, X, b({0xFA, 0xFB})}),
      fw("ヴゎ\n", {X, X, X, b({0xFA, 0xA1})}),
      fw("ヴa\n", all(X)),
      fw_bytes(sjis("ヴ") + b({0x82, 0xF2, '\n'}), all(X)),
      fw_bytes(sjis("ヴ") + b({0x83, '\n'}), all(X)),

      // ヴ in COD form: only the raw small katakana codes merge with it.
      cod(b({0xFA}), {b({0x67}), b({0xDC}), X, b({0xFA})}),
      cod(b({0xFA, 0xA7}), {b({0x61}), b({0xD6}), X, b({0xFA, 0xA7})}),
      cod(b({0xFA, 0xA9}), {b({0x64}), b({0xD9}), X, b({0xFA, 0xA9})}),
      cod(b({0xFA, 0xAD}), {b({0x6A}), b({0xDF}), X, b({0xFA, 0xAD})}),
      cod(b({0xFA, 0xAF}), {b({0x6D}), b({0xE2}), X, b({0xFA, 0xAF})}),
      cod(b({0xFA, 0xE9}), {b({0x64, 0x75}), b({0xD9, 0xEA}), X, b({0xFA, 0xE9})}),
      cod(b({0xFA, 0xEB}), {b({0x64, 0x77}), b({0xD9, 0xEC}), X, b({0xFA, 0xEB})}),
      cod(b({0xFA, 0xED}), {b({0x64, 0x79}), b({0xD9, 0xEE}), X, b({0xFA, 0xED})}),
      cod(b({0xFA, 0x23}), {b({0x67, 0x25}), b({0xDC, 0x25}), X, b({0xFA, 0x23})}),
      cod(b({0xFA, 0x74}), {b({0x67, 0x75}), b({0xDC, 0x75}), X, b({0xFA, 0x74})}),
      cod(b({0xFA, 0xAB}), {b({0x67, 0x31}), b({0xDC, 0xAC}), X, b({0xFA, 0xAB})}),
      cod(b({0xFA, 0x36}), {b({0x67, 0x36}), b({0xDC, 0x36}), X, b({0xFA, 0x36})}),
      cod(b({0xFA, 0x22}), {b({0x67, 0x22}), b({0xDC, 0x22}), X, b({0xFA, 0x22})}),
      cod(b({0xFA, 0xFA}), {b({0x67, 0x67}), b({0xDC, 0xDC}), X, b({0xFA, 0xFA})}),
      cod(b({0xFA, 0xFB}), {X, X, X, b({0xFA, 0xFB})}),
      cod(b({0xFA, 0x5B}), {X, X, X, b({0xFA, 0x5B})}),

      // The longest lines: 255 bytes before the NUL.
      fw_bytes(repeated(sjis("あ"), 127) + "\n", all(repeated(b({0x25}), 127))),
      fw_bytes(
          repeated(sjis("ヴャ"), 63) + sjis("ヴ") + "\n",
          {repeated(b({0x64, 0x75}), 63) + b({0x67}), repeated(b({0xD9, 0xEA}), 63) + b({0xDC}), X,
           repeated(b({0xFA, 0xE9}), 63) + b({0xFA})}),
      cod(repeated(b({0xFA, 0xE9}), 127) + b({0xFA}),
          {repeated(b({0x64, 0x75}), 127) + b({0x67}), repeated(b({0xD9, 0xEA}), 127) + b({0xDC}),
           X, repeated(b({0xFA, 0xE9}), 127) + b({0xFA})}),
  };
}

// The bytes of `line` that the text reader gives as one line: up to and
// including its first '\n', NULs among them.
size_t size_as_read(const std::string& line) {
  const size_t nl = line.find('\n');
  return nl == std::string::npos ? line.size() : nl + 1;
}

// The ways a full-width line is encoded: to its NUL and sized give every
// line's code word; plain only that of a line of characters with codes of
// their own, and -1 for any other.
enum class FullWidthEntry { kToNul, kSized, kPlain };

// What `entry` gives for `line` in `mode`: the code word, or nullopt for -1.
// The line lies in a buffer of exactly its size and NUL (plain: of exactly
// the bytes before its line end), so that AddressSanitizer sees a read past
// it; the code word must be NUL-terminated.
std::optional<std::string> encode_fullwidth(FullWidthEntry entry, const std::string& line,
                                            ConversionMode mode) {
  const size_t size = size_as_read(line);
  const size_t before_end = size > 0 && line[size - 1] == '\n' ? size - 1 : size;
  const std::vector<uint8_t> in(
      line.c_str(),
      line.c_str() + (entry == FullWidthEntry::kPlain ? before_end : line.size() + 1));
  std::array<uint8_t, kMaxLinePiece + 1> out;
  out.fill(0xEE);
  int n = -1;
  switch (entry) {
    case FullWidthEntry::kToNul: n = encode_fullwidth_line(out.data(), in.data(), mode); break;
    case FullWidthEntry::kSized:
      n = encode_fullwidth_sized(out.data(), in.data(), size, mode);
      break;
    case FullWidthEntry::kPlain:
      n = encode_fullwidth_plain(out.data(), in.data(), before_end, mode);
      break;
  }
  if (n < 0) {
    EXPECT_EQ(n, -1);
    return std::nullopt;
  }
  EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "code word not NUL-terminated";
  return std::string(out.begin(), out.begin() + n);
}

// What encode_fullwidth_ahead gives for the line `content` + `end` as a
// reader's plain bytes, with more kana after it up to kMaxLinePiece + 2
// bytes in all, in a buffer of exactly those, so that AddressSanitizer sees
// a read past them: the code word, or nullopt for -1. `line_size` must then
// be the bytes of the line and its end.
std::optional<std::string> encode_ahead(const std::string& content, const std::string& end,
                                        ConversionMode mode) {
  static const std::string kana_after = repeated(sjis("あ"), kMaxLinePiece);
  std::vector<uint8_t> in(content.begin(), content.end());
  in.insert(in.end(), end.begin(), end.end());
  if (in.size() < kMaxLinePiece + 2) {
    in.insert(in.end(), kana_after.begin(), kana_after.begin() + (kMaxLinePiece + 2 - in.size()));
  }
  std::array<uint8_t, kMaxLinePiece + 1> out;
  out.fill(0xEE);
  size_t line_size = 0;
  const int n = encode_fullwidth_ahead(out.data(), in.data(), kMaxLinePiece, mode, line_size);
  if (n < 0) {
    EXPECT_EQ(n, -1);
    return std::nullopt;
  }
  EXPECT_EQ(line_size, content.size() + end.size());
  EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "code word not NUL-terminated";
  return std::string(out.begin(), out.begin() + n);
}

TEST(EncodeTest, LinesGiveTheirCodeWordsInEveryMode) {
  for (const Case& c : encoder_cases()) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(::testing::Message() << (c.form == Form::kCod ? "cod" : "full-width")
                                        << " line [" << hex(c.line) << "] mode " << mode);
      const std::optional<std::string>& want = c.by_mode[mode];
      const ConversionMode conversion = ConversionMode::of_table_index(mode);
      if (c.form == Form::kFullWidth) {
        for (const FullWidthEntry entry : {FullWidthEntry::kToNul, FullWidthEntry::kSized}) {
          SCOPED_TRACE(entry == FullWidthEntry::kSized ? "sized" : "to its NUL");
          const std::optional<std::string> got = encode_fullwidth(entry, c.line, conversion);
          EXPECT_EQ(got ? std::optional<std::string>(hex(*got)) : std::nullopt,
                    want ? std::optional<std::string>(hex(*want)) : std::nullopt);
        }
        continue;
      }
      const std::string line = c.line;  // c_str() supplies the NUL
      std::array<uint8_t, kMaxLinePiece + 1> out;
      out.fill(0xEE);
      const auto* in = reinterpret_cast<const uint8_t*>(line.c_str());
      const int n = encode_cod_line(out.data(), in, conversion);
      if (!want) {
        EXPECT_EQ(n, -1);
        continue;
      }
      ASSERT_EQ(n, static_cast<int>(want->size()));
      EXPECT_EQ(hex(std::string(out.begin(), out.begin() + n)), hex(*want));
      EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "code word not NUL-terminated";
    }
  }
}

TEST(EncodeTest, SizedAndPlainFullWidthLinesEncodeAsTheyDoToTheirNul) {
  // Lines of some plain kana and then one to three pieces, so that each
  // piece meets every place of a step of the encoders (the first and the
  // last of a longer step among them) and the last step over an odd count,
  // with and without a line end. A piece is plain when it is a character
  // with a code of its own in some mode.
  struct Piece {
    std::string bytes;
    bool plain;
  };
  const std::vector<Piece> pieces = {
      {sjis("あ"), true},  {sjis("カ"), true},  {sjis("ー"), true},  {sjis("ァ"), true},
      {sjis("ゃ"), true},  {sjis("ヵ"), true},  {sjis("ゎ"), true},  {sjis("ヰ"), true},
      {sjis("ヴ"), false}, {sjis("漢"), false}, {sjis("、"), false}, {sjis("　"), false},
      {sjis("ｱ"), false},  {"a", false},        {" ", false},        {std::string(1, '\0'), false},
      {"\x82", false},     {"\x83\x7F", false}, {"\x82\x9E", false}, {"\x81\x5B", true}};
  // What may follow them: nothing, or a piece that ends or changes a word.
  const std::vector<Piece> lasts = {{"", true},
                                    {sjis("あ"), true},
                                    {sjis("ヴ"), false},
                                    {sjis("ァ"), true},
                                    {std::string(1, '\0'), false},
                                    {"\x82", false}};
  std::vector<Piece> lines;
  for (const size_t kana : {0, 1, 2, 3, 13, 14, 15}) {
    const std::string before = repeated(sjis("い"), kana);
    for (const Piece& first : pieces) {
      for (const char* end : {"", "\n"}) lines.push_back({before + first.bytes + end, first.plain});
      for (const Piece& second : pieces) {
        for (const Piece& last : lasts) {
          for (const char* end : {"", "\n"}) {
            lines.push_back({before + first.bytes + second.bytes + last.bytes + end,
                             first.plain && second.plain && last.plain});
          }
        }
      }
    }
  }
  for (const Piece& line : lines) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(::testing::Message() << "line [" << hex(line.bytes) << "] mode " << mode);
      const ConversionMode conversion = ConversionMode::of_table_index(mode);
      const std::optional<std::string> want =
          encode_fullwidth(FullWidthEntry::kToNul, line.bytes, conversion);
      ASSERT_EQ(encode_fullwidth(FullWidthEntry::kSized, line.bytes, conversion), want);
      const std::optional<std::string> plain =
          encode_fullwidth(FullWidthEntry::kPlain, line.bytes, conversion);
      if (line.plain) {
        ASSERT_EQ(plain, want);
      } else if (plain) {
        ASSERT_EQ(plain, want) << "an unplain line encoded otherwise";
      }
      // Read ahead, a line is found by its line end.
      if (line.bytes.back() != '\n') continue;
      const std::string content = line.bytes.substr(0, line.bytes.size() - 1);
      for (const char* end : {"\n", "\r\n"}) {
        const std::optional<std::string> ahead = encode_ahead(content, end, conversion);
        if (line.plain) {
          ASSERT_EQ(ahead, want) << "ahead, line end [" << hex(end) << "]";
        } else if (ahead) {
          ASSERT_EQ(ahead, want) << "ahead, line end [" << hex(end) << "], encoded otherwise";
        }
      }
    }
  }
}

TEST(EncodeTest, LinesReadAheadAreWordsOnlyUpToTheLongestLine) {
  // kMaxLinePiece bytes at most before the line end: 127 characters.
  const ConversionMode mode = ConversionMode::of_table_index(0);
  struct AheadCase {
    std::string content;
    std::optional<std::string> word;
  };
  const std::vector<AheadCase> cases = {
      {repeated(sjis("あ"), 127), repeated("\x25", 127)},
      {repeated(sjis("あ"), 128), std::nullopt},
      {repeated(sjis("あ"), 127) + "a", std::nullopt},
      {repeated(sjis("あ"), 126) + sjis("ヴ"), std::nullopt},
      {"", ""},
  };
  for (const AheadCase& c : cases) {
    for (const char* end : {"\n", "\r\n"}) {
      EXPECT_EQ(encode_ahead(c.content, end, mode), c.word)
          << "line [" << hex(c.content) << "] end [" << hex(end) << "]";
    }
  }
}

TEST(EncodeTest, ReadersThatMeetTheirFirstLineAtOnceGetTheSameCodeWords) {
  // Reading threads of a merge may each encode their first full-width line
  // at the same moment, in any mode: every one of them must see whole
  // tables. (Run alone, as ctest runs it, no table exists before the
  // threads start; ThreadSanitizer then sees any race among them.)
  const std::vector<Case> cases = encoder_cases();
  constexpr int kThreads = 4;
  std::atomic<bool> go = false;
  std::vector<std::vector<std::optional<std::string>>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      // Each thread begins with another mode, so first uses of every table
      // meet.
      for (int k = 0; k < 4; ++k) {
        const ConversionMode mode = ConversionMode::of_table_index((t + k) % 4);
        for (const Case& c : cases) {
          if (c.form != Form::kFullWidth) continue;
          std::array<uint8_t, kMaxLinePiece + 1> out;
          const auto* in = reinterpret_cast<const uint8_t*>(c.line.c_str());
          // Half the threads encode with the sized encoder, so that both
          // encoders meet each table first.
          const int n = t % 2 == 0
                            ? encode_fullwidth_sized(out.data(), in, size_as_read(c.line), mode)
                            : encode_fullwidth_line(out.data(), in, mode);
          results[t].push_back(
              n < 0 ? std::nullopt
                    : std::optional<std::string>(std::string(out.begin(), out.begin() + n)));
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
      const int mode = (t + k) % 4;
      for (const Case& c : cases) {
        if (c.form != Form::kFullWidth) continue;
        EXPECT_EQ(results[t][at++], c.by_mode[mode])
            << "thread " << t << " mode " << mode << " line [" << hex(c.line) << "]";
      }
    }
  }
}

}  // namespace
}  // namespace termsift
