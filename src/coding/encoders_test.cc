// ctest labels for this file: threaded
#include "coding/encoders.h"

#include <gtest/gtest.h>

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

TEST(EncodeTest, LinesGiveTheirCodeWordsInEveryMode) {
  for (const Case& c : encoder_cases()) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(::testing::Message() << (c.form == Form::kCod ? "cod" : "full-width")
                                        << " line [" << hex(c.line) << "] mode " << mode);
      const std::string line = c.line;  // c_str() supplies the NUL
      std::array<uint8_t, kMaxLinePiece + 1> out;
      out.fill(0xEE);
      const auto* in = reinterpret_cast<const uint8_t*>(line.c_str());
      const ConversionMode conversion = ConversionMode::of_table_index(mode);
      const int n = c.form == Form::kCod ? encode_cod_line(out.data(), in, conversion)
                                         : encode_fullwidth_line(out.data(), in, conversion);
      const std::optional<std::string>& want = c.by_mode[mode];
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
          const int n = encode_fullwidth_line(
              out.data(), reinterpret_cast<const uint8_t*>(c.line.c_str()), mode);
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
