// ctest labels for this file: posix
#include "coding/form_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "coding/dictionary_line.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::hex;

// What `encode` gives: the code word, or nullopt for -1. `line` lies in a
// buffer of exactly its bytes, so that AddressSanitizer sees a read past
// them; the code word must be NUL-terminated.
template <typename Encode>
std::optional<std::string> code_word(const std::string& line, Encode encode) {
  const std::vector<uint8_t> in(line.begin(), line.end());
  std::array<uint8_t, kMaxLinePiece + 1> out;
  out.fill(0xEE);
  const int n = encode(out.data(), in.data(), in.size());
  if (n < 0) {
    EXPECT_EQ(n, -1);
    return std::nullopt;
  }
  EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "code word not NUL-terminated";
  return std::string(out.begin(), out.begin() + n);
}

// What rules.encode_ahead gives for the line `raw` + `end` as a reader's
// plain bytes, with more kana (`kana`, in the form) after it up to the
// bytes the rules may read, in a buffer of exactly those, so that
// AddressSanitizer sees a read past them; `line_size` must then be the
// bytes of the line and its end.
std::optional<std::string> read_ahead(const FormRules& rules, const std::string& raw,
                                      const std::string& end, const std::string& kana,
                                      ConversionMode mode) {
  std::string bytes = raw + end;
  while (bytes.size() < rules.max_word_line + 2) bytes += kana;
  bytes.resize(std::max(raw.size() + end.size(), rules.max_word_line + 2));
  return code_word(bytes, [&](uint8_t* out, const uint8_t* in, size_t) {
    size_t line_size = 0;
    const int n = rules.encode_ahead(out, in, rules.max_word_line, mode, line_size);
    if (n >= 0) {
      EXPECT_EQ(line_size, raw.size() + end.size());
    }
    return n;
  });
}

TEST(FormRulesTest, LinesEncodedTheQuickWaysGiveWhatTheLinesReadGive) {
  struct Text {
    std::string utf8;
    bool common;  // a plain word, which the quick ways must take
  };
  const std::vector<Text> texts = {{"あい", true},
                                   {"アイウ", true},
                                   {"カーキ", true},
                                   {"ぁゃ", true},
                                   {testing::repeated("あ", 127), true},  // the longest word
                                   {testing::repeated("あ", 128), false},
                                   {"ヴ", false},
                                   {"ヴァイ", false},
                                   {"アヴ", false},
                                   {"あ　い", false},
                                   {"漢字", false},
                                   {"あa", false},
                                   {"ｱ", false},
                                   {"", false},
                                   {"か\u3099", false},
                                   {"ゔ", false}};
  struct Form {
    DictionaryForm form;
    const char* encoding;  // iconv's name for its text's
  };
  const std::vector<Form> forms = {{DictionaryForm::kFullWidth, "CP932"},
                                   {DictionaryForm::kUtf8, "UTF-8"},
                                   {DictionaryForm::kEucJp, "EUC-JP"}};
  for (const Form& form : forms) {
    const FormRules& rules = form_rules(form.form);
    ASSERT_NE(rules.encode_in_place, nullptr);
    const std::string kana = testing::convert("あ", "UTF-8", form.encoding);
    for (const Text& text : texts) {
      const std::optional<std::string> bytes =
          testing::converted(text.utf8, "UTF-8", form.encoding);
      if (!bytes) continue;  // a character the form has no bytes for
      const std::string& line = *bytes;
      for (const std::string& raw :
           {line, line + '\0', line + "\x82", std::string("\x82") + line}) {
        const bool common = text.common && raw == line;
        for (int mode = 0; mode < 4; ++mode) {
          SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form.form) << " line ["
                                            << hex(raw, 24) << "] mode " << mode);
          const ConversionMode conversion = ConversionMode::of_table_index(mode);
          if (raw.size() > rules.max_word_line) {
            // Too long for a word: the reader gives no such line to the
            // other ways, and reading ahead must leave it.
            if (rules.encode_ahead != nullptr) {
              EXPECT_EQ(read_ahead(rules, raw, "\n", kana, conversion), std::nullopt);
            }
            continue;
          }
          const std::string read = raw + "\n";  // as read, with the NUL of c_str()
          std::array<uint8_t, kMaxLinePiece + 1> out;
          const int n = rules.encode_line(
              out.data(), reinterpret_cast<const uint8_t*>(read.c_str()), read.size(), conversion);
          const std::optional<std::string> want =
              n < 0 ? std::nullopt
                    : std::optional<std::string>(std::string(out.begin(), out.begin() + n));
          const std::optional<std::string> in_place =
              code_word(raw, [&](uint8_t* o, const uint8_t* in, size_t size) {
                return rules.encode_in_place(o, in, size, conversion);
              });
          if (common || in_place) {
            EXPECT_EQ(in_place, want) << "where it lies";
          }
          if (rules.encode_ahead == nullptr) continue;
          for (const char* end : {"\n", "\r\n"}) {
            const std::optional<std::string> ahead = read_ahead(rules, raw, end, kana, conversion);
            if (common || ahead) {
              EXPECT_EQ(ahead, want) << "read ahead, end [" << hex(end) << "]";
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace termsift
