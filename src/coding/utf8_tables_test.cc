// ctest labels for this file: posix
#include "coding/utf8_tables.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "coding/encoders.h"
#include "coding/utf8_encoder.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::convert;

std::string written(const std::vector<uint8_t>& codes) {
  // One byte beyond what may be written, to see that it stays untouched.
  std::vector<uint8_t> out(kUtf8CharBytes * codes.size() + 1, 0xEE);
  const uint8_t* end = append_utf8(out.data(), codes.data(), codes.size());
  EXPECT_EQ(end, out.data() + kUtf8CharBytes * codes.size());
  EXPECT_EQ(out.back(), 0xEE) << "written past the end";
  return std::string(out.begin(), out.end() - 1);
}

TEST(Utf8WriterTest, EachCodeIsItsShiftJisCharacterInUtf8) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << code);
    const std::string sjis_char = {static_cast<char>(code_chars[code][0]),
                                   static_cast<char>(code_chars[code][1])};
    EXPECT_EQ(written({static_cast<uint8_t>(code)}), convert(sjis_char, "CP932", "UTF-8"));
  }
}

TEST(Utf8WriterTest, WritesWordsOfAnyLength) {
  EXPECT_EQ(written({}), "");
  EXPECT_EQ(written({0x25, 0xA8, 0x22, 0x20, 0xFE, 0xFC}), "あアー　■ヶ");
  const std::vector<uint8_t> long_word(255, 0x36);
  std::string expected;
  for (int i = 0; i < 255; ++i) expected += "か";
  EXPECT_EQ(written(long_word), expected);
}

// A word written as UTF-8 reads back as the COD form of the same codes
// reads, in every mode. The full-width space is the one character that COD
// form holds and a kana line does not.
TEST(Utf8WriterTest, WrittenCodesReadBackAsTheirCodFormDoes) {
  for (size_t index = 0; index < ConversionMode::kCount; ++index) {
    const ConversionMode mode = ConversionMode::of_table_index(index);
    for (int code = 0; code < 256; ++code) {
      if (code_set::char_of_code(static_cast<uint8_t>(code)) == code_set::kNoCharacter ||
          code == kCodeSpace) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << "mode " << index << " code 0x" << std::hex << code);
      const auto c = static_cast<uint8_t>(code);
      const std::string line = written({c});
      uint8_t from_utf8[kMaxLinePiece + 1];
      uint8_t from_cod[kMaxLinePiece + 1];
      const uint8_t cod_line[] = {c, 0};
      const int n = encode_utf8_line(from_utf8, reinterpret_cast<const uint8_t*>(line.data()),
                                     line.size(), mode);
      ASSERT_EQ(n, encode_cod_line(from_cod, cod_line, mode));
      if (n > 0) {
        EXPECT_EQ(std::string(from_utf8, from_utf8 + n), std::string(from_cod, from_cod + n));
      }
    }
  }
  uint8_t out[kMaxLinePiece + 1];
  const std::string space = written({kCodeSpace});
  EXPECT_EQ(encode_utf8_line(out, reinterpret_cast<const uint8_t*>(space.data()), space.size(),
                             ConversionMode{true, true}),
            -1);
}

}  // namespace
}  // namespace termsift
