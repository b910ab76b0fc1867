// ctest labels for this file: posix
#include "coding/utf8_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "coding/encoders.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::hex;
using testing::repeated;
using testing::sjis;

// A UTF-8 line and the UTF-8 text whose Shift-JIS conversion it must read
// as; nullopt for a line that is invalid in every mode. `valid_modes` names
// the modes the word is accepted in, so that agreement cannot come from two
// rejections alone.
struct Case {
  std::string name;
  std::string line;
  std::optional<std::string> reads_as;
  std::string valid_modes;
};

Case same(std::string name, std::string text, std::string valid_modes) {
  return {std::move(name), text, text, std::move(valid_modes)};
}
Case reads(std::string name, std::string line, std::string as, std::string valid_modes) {
  return {std::move(name), std::move(line), std::move(as), std::move(valid_modes)};
}
Case invalid(std::string name, std::string line) {
  return {std::move(name), std::move(line), std::nullopt, ""};
}

std::vector<Case> utf8_cases() {
  std::vector<Case> cases = {
      same("empty line", "", "0123"),
      same("hiragana", "あいうえお", "0123"),
      same("katakana", "カタカナ", "0123"),
      same("long-vowel mark", "ーあー", "0123"),
      same("every hiragana",
           "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでと"
           "どなにぬねのはばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろゎわゐゑ"
           "をん",
           "23"),
      same("every katakana but ヮ ヴ ヵ ヶ",
           "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデト"
           "ドナニヌネノハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロワヰヱ"
           "ヲン",
           "0123"),
      same("small kana", "ぁぃぅぇぉっゃゅょ", "0123"),
      same("small katakana", "ァィゥェォッャュョ", "0123"),
      same("old kana", "ゐゑヰヱ", "0123"),
      same("small wa", "ゎ", "23"),
      same("small katakana wa", "ヮ", "23"),
      same("small ka", "ヵ", "3"),
      same("small ke", "ヶ", "3"),

      // ヴ: the next character decides.
      same("ヴ alone", "ヴ", "013"),
      same("ヴ at the line end", "アヴ", "013"),
      same("ヴヴ", "ヴヴ", "013"),
      same("ヴヴァ", "ヴヴァ", "013"),
      same("ヴーア", "ヴーア", "013"),
      same("ヴ before ヵ", "ヴヵ", "3"),
      same("ヴ before ゎ", "ヴゎ", "3"),

      // The characters Shift-JIS has no form for.
      reads("ゔ", "ゔ", "ヴ", "013"),
      reads("ゔァ", "ゔァ", "ヴァ", "013"),
      reads("ゔぁ", "ゔぁ", "ヴぁ", "013"),
      reads("ゔか", "ゔか", "ヴか", "013"),
      reads("ゔ at the line end", "アゔ", "アヴ", "013"),
      reads("ゔゔァ", "ゔゔァ", "ヴヴァ", "013"),
      reads("ゕ", "ゕ", "ヵ", "3"),
      reads("ゖ", "ゖ", "ヶ", "3"),
      reads("ゕ and ゖ after kana", "あゕゖ", "あヵヶ", "3"),
      reads("every voiced hiragana decomposed",
            "か\u3099き\u3099く\u3099け\u3099こ\u3099さ\u3099し\u3099す\u3099せ\u3099そ\u3099"
            "た\u3099ち\u3099つ\u3099て\u3099と\u3099は\u3099ひ\u3099ふ\u3099へ\u3099ほ\u3099"
            "は\u309Aひ\u309Aふ\u309Aへ\u309Aほ\u309A",
            "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ", "0123"),
      reads("every voiced katakana decomposed",
            "カ\u3099キ\u3099ク\u3099ケ\u3099コ\u3099サ\u3099シ\u3099ス\u3099セ\u3099ソ\u3099"
            "タ\u3099チ\u3099ツ\u3099テ\u3099ト\u3099ハ\u3099ヒ\u3099フ\u3099ヘ\u3099ホ\u3099"
            "ハ\u309Aヒ\u309Aフ\u309Aヘ\u309Aホ\u309A",
            "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ", "0123"),
      reads("a decomposed kana amid others", "あか\u3099い", "あがい", "0123"),
      reads("ウ and the voiced mark", "ウ\u3099", "ヴ", "013"),
      reads("う and the voiced mark read as ゔ", "う\u3099", "ヴ", "013"),
      reads("a decomposed ヴ before a small kana", "ウ\u3099ァ", "ヴァ", "013"),
      reads("ヴ before a decomposed kana", "ヴカ\u3099", "ヴガ", "013"),

      // Characters of the kana block and others that no mode accepts.
      same("full-width space", "あ　い", ""),
      same("kanji", "漢字", ""),
      same("ASCII", "abc", ""),
      same("kana and ASCII", "あa", ""),
      same("trailing blank", "あい ", ""),
      same("a CR left in the line", "あ\r", ""),
      same("half-width katakana", "ｱ", ""),
      same("spacing voiced mark", "か゛", ""),
      same("iteration marks", "ゝゞヽヾ", ""),
      same("middle dot", "ア・イ", ""),
      invalid("double hyphen U+30A0", "\u30A0"),
      invalid("ヷ", "\u30F7"),
      invalid("ヿ", "\u30FF"),
      invalid("unassigned U+3097", "\u3097"),
      invalid("unassigned U+3040", "\xE3\x81\x80"),
      invalid("a character just past the block", "\u3101"),
      invalid("byte-order mark", "\xEF\xBB\xBFあ"),
      invalid("NUL", std::string("あ\0い", 7)),

      // Combining marks that do not compose.
      invalid("mark at the line start", "\u3099あ"),
      invalid("semi-voiced mark alone", "\u309A"),
      invalid("mark after あ", "あ\u3099"),
      invalid("semi-voiced mark after か", "か\u309A"),
      invalid("two marks", "か\u3099\u3099"),
      invalid("mark after a voiced kana", "が\u3099"),
      invalid("mark after ぱ", "ぱ\u309A"),
      invalid("mark after ー", "ー\u3099"),
      invalid("mark after ヴ", "ヴ\u3099"),
      invalid("mark after ゔ", "ゔ\u3099"),
      invalid("mark after ワ", "ワ\u3099"),
      invalid("mark after a small kana", "ゃ\u3099"),
      invalid("mark after a kanji", "漢\u3099"),

      // Malformed UTF-8.
      invalid("lead byte alone", "\xE3"),
      invalid("character cut short", "\xE3\x81"),
      invalid("character cut short after a kana", "あ\xE3\x81"),
      invalid("stray continuation byte first", "\x81あ"),
      invalid("stray continuation byte last", "あ\x82"),
      invalid("bad continuation byte", "\xE3\x81\x42"),
      invalid("Shift-JIS bytes", sjis("あい")),
      invalid("overlong あ", "\xF0\x83\x81\x82"),
      invalid("overlong NUL", "\xC0\x80"),
      invalid("surrogate", "\xED\xA0\x80"),
      invalid("mark cut short", "か\xE3\x82"),

      // Lengths: a line holds 127 characters after composition, as a
      // Shift-JIS line does.
      same("127 kana, the longest Shift-JIS line", repeated("あ", 127), "0123"),
      invalid("128 kana", repeated("あ", 128)),
      reads("127 decomposed kana", repeated("か\u3099", 127), repeated("が", 127), "0123"),
      invalid("128 decomposed kana", repeated("か\u3099", 128)),
      reads("127 kana and a mark", repeated("か", 127) + "\u3099", repeated("か", 126) + "が",
            "0123"),
      invalid("128 kana and a mark", repeated("か", 128) + "\u3099"),
      same("126 kana and ヴ", repeated("あ", 126) + "ヴ", "013"),
      invalid("127 kana and ヴ", repeated("あ", 127) + "ヴ"),
      // ヴァ is one code when crossed and two when not; its characters count.
      same("63 ヴァ and ヴ", repeated("ヴァ", 63) + "ヴ", "013"),
      invalid("64 ヴァ", repeated("ヴァ", 64)),
  };
  // ヴ before each character that merges with it, and before others.
  for (const char* follower : {"ァ", "ィ", "ゥ", "ェ", "ォ", "ャ", "ュ", "ョ", "ぁ", "ぃ",
                               "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ", "カ", "か", "ー", "ン"}) {
    cases.push_back(same(std::string("ヴ") + follower, std::string("ヴ") + follower, "013"));
  }
  return cases;
}

// The code word of `text` converted to Shift-JIS with iconv, as the
// full-width encoder gives it, or nullopt; a line of more than kMaxLinePiece
// bytes is invalid.
std::optional<std::string> shift_jis_word(const std::string& text, ConversionMode mode) {
  const std::string line = sjis(text);
  if (line.size() > kMaxLinePiece) return std::nullopt;
  std::vector<uint8_t> out(kMaxLinePiece + 1);
  const int n =
      encode_fullwidth_line(out.data(), reinterpret_cast<const uint8_t*>(line.c_str()), mode);
  if (n < 0) return std::nullopt;
  return std::string(out.begin(), out.begin() + n);
}

// The line in a buffer of exactly its size and an output buffer of exactly
// kMaxUtf8LineChars + 1 bytes, so that AddressSanitizer sees any access
// outside.
std::optional<std::string> utf8_word(const std::string& line, ConversionMode mode) {
  const std::vector<uint8_t> in(line.begin(), line.end());
  std::vector<uint8_t> out(kMaxUtf8LineChars + 1, 0xEE);
  const int n = encode_utf8_line(out.data(), in.data(), in.size(), mode);
  if (n == -1) return std::nullopt;
  EXPECT_GE(n, 0);
  EXPECT_LE(n, static_cast<int>(kMaxUtf8LineChars));
  EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "code word not NUL-terminated";
  return std::string(out.begin(), out.begin() + n);
}

TEST(Utf8EncoderTest, ReadsAsTheShiftJisConversionInEveryMode) {
  for (const Case& c : utf8_cases()) {
    for (size_t index = 0; index < ConversionMode::kCount; ++index) {
      SCOPED_TRACE(::testing::Message() << c.name << " [" << hex(c.line, 24) << "] mode " << index);
      const ConversionMode mode = ConversionMode::of_table_index(index);
      const std::optional<std::string> got = utf8_word(c.line, mode);
      EXPECT_EQ(got.has_value(), c.valid_modes.find(char('0' + index)) != std::string::npos);
      const std::optional<std::string> want =
          c.reads_as ? shift_jis_word(*c.reads_as, mode) : std::nullopt;
      ASSERT_EQ(got.has_value(), want.has_value());
      if (got) {
        EXPECT_EQ(hex(*got), hex(*want));
      }
    }
  }
}

}  // namespace
}  // namespace termsift
