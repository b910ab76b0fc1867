/*
 * Checks, form by form, that a byte string is cut between characters. Tables pair strings, some
 * ending inside a character, with the length to keep, and a shared helper passes them to the cut.
 * The loops go on after a mismatch, so each row has a label to name it.
 */
#include "coding/character_cut.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace termsift {
namespace {

using testing::sjis;

size_t cut(const std::string& bytes, DictionaryForm form) {
  return cut_at_character(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), form);
}

TEST(CharacterCutTest, NeverSplitsAFullWidthCharacter) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t expected;
  };
  // あい without its last byte is 82 A0 82: the walk takes two bytes, and the next character would
  // end at 4, past the 3 there are, so 2 are kept.
  const Case cases[] = {
      {"nothing", "", 0},
      {"whole kana", sjis("あいう"), 6},
      {"a kana cut after its lead byte", sjis("あい").substr(0, 3), 2},
      {"one-byte characters between kana", sjis("あ") + "ab" + sjis("い").substr(0, 1), 4},
      // A trail byte may look like a lead byte: the walk from the start, not
      // the last byte alone, tells where characters begin.
      {"a trail byte in the lead range", sjis("ぁ"), 2},
      {"a trail byte in the lead range, then a lone lead byte", sjis("ぁ") + "\x81", 2},
      {"the lowest and highest lead bytes", "\x81\x40\x9F\x40\xE0\x40\xFC\x40\xFC", 8},
      {"bytes between the two lead ranges are one byte each", "\xA0\xDF\xFD", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut(c.bytes, DictionaryForm::kFullWidth), c.expected) << c.label;
  }
}

TEST(CharacterCutTest, NeverSplitsAUtf8Character) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t expected;
  };
  const std::string a = "あ";  // E3 81 82
  // In the four-byte row the cut steps back to F0 at offset 4, and 4 + 4 exceeds the 7 bytes, so 4
  // are kept. Among four stray bytes it gives up after three steps and keeps all 5.
  const Case cases[] = {
      {"nothing", "", 0},
      {"whole kana", "あいう", 9},
      {"a kana cut after its lead byte", a + a.substr(0, 1), 3},
      {"a kana cut after two of its bytes", a + a.substr(0, 2), 3},
      {"ASCII after kana", a + "ab", 5},
      {"a two-byte character cut", "x\xC3", 1},
      {"a four-byte character whole and cut", "\xF0\x9F\x98\x80\xF0\x9F\x98", 4},
      {"stray continuation bytes are left", "a\x81\x82\x83\x84", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut(c.bytes, DictionaryForm::kUtf8), c.expected) << c.label;
  }
}

TEST(CharacterCutTest, CodFormIsOneByteACharacter) {
  // In the full-width form these bytes would be a pair and a lone lead byte, cut to 2.
  EXPECT_EQ(cut("\x81\x82\x83", DictionaryForm::kCod), 3u);
  EXPECT_EQ(cut(std::string(256, '\xE0'), DictionaryForm::kCod), 256u);
}

}  // namespace
}  // namespace termsift
