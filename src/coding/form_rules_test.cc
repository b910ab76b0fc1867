// ctest labels for this file: posix
#include "coding/form_rules.h"

#include <gtest/gtest.h>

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

TEST(FormRulesTest, LinesEncodedWhereTheyLieGiveWhatTheLinesReadGive) {
  struct Text {
    const char* utf8;
    bool common;  // a plain word, which the in-place way must take
  };
  const std::vector<Text> texts = {
      {"あい", true},    {"アイウ", true}, {"カーキ", true},    {"ぁゃ", true},  {"ヴ", false},
      {"ヴァイ", false}, {"アヴ", false},  {"あ　い", false},   {"漢字", false}, {"あa", false},
      {"ｱ", false},      {"", false},      {"か\u3099", false}, {"ゔ", false}};
  struct Form {
    DictionaryForm form;
    const char* encoding;  // iconv's name for its text's
  };
  const std::vector<Form> forms = {{DictionaryForm::kFullWidth, "CP932"},
                                   {DictionaryForm::kUtf8, "UTF-8"},
                                   {DictionaryForm::kEucJp, "EUC-JP"}};
  for (const Form& form : forms) {
    for (const Text& text : texts) {
      const std::optional<std::string> bytes =
          testing::converted(text.utf8, "UTF-8", form.encoding);
      if (!bytes) continue;  // a character the form has no bytes for
      const std::string& line = *bytes;
      for (const std::string& raw :
           {line, line + '\0', line + "\x82", std::string("\x82") + line}) {
        for (int mode = 0; mode < 4; ++mode) {
          SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form.form) << " line ["
                                            << hex(raw) << "] mode " << mode);
          const FormRules& rules = form_rules(form.form);
          const ConversionMode conversion = ConversionMode::of_table_index(mode);
          ASSERT_NE(rules.encode_in_place, nullptr);
          const std::string read = raw + "\n";  // as read, with the NUL of c_str()
          std::array<uint8_t, kMaxLinePiece + 1> out;
          const int n = rules.encode_line(
              out.data(), reinterpret_cast<const uint8_t*>(read.c_str()), read.size(), conversion);
          const std::optional<std::string> want =
              n < 0 ? std::nullopt
                    : std::optional<std::string>(std::string(out.begin(), out.begin() + n));
          const std::optional<std::string> got =
              code_word(raw, [&](uint8_t* o, const uint8_t* in, size_t size) {
                return rules.encode_in_place(o, in, size, conversion);
              });
          if (text.common && raw == line) {
            EXPECT_EQ(got, want);
          } else if (got) {
            EXPECT_EQ(got, want) << "encoded otherwise where it lies";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace termsift
