// ctest labels for this file: posix
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "version_line.h"

namespace termsift {
namespace {

// Sets the console's encoding for one test and puts Shift-JIS back.
class InEncoding {
 public:
  explicit InEncoding(ConsoleEncoding encoding) { set_console_encoding(encoding); }
  ~InEncoding() { set_console_encoding(ConsoleEncoding::kShiftJis); }
  InEncoding(const InEncoding&) = delete;
  InEncoding& operator=(const InEncoding&) = delete;
};

std::vector<std::string> all_texts() {
  std::vector<std::string> texts = {std::string(banner_text()), std::string(version_text()),
                                    std::string(usage_text()), help_text(ManualForm::kManualPage),
                                    help_text(ManualForm::kHtmlBesideProgram)};
  for (size_t k = 0; k < kMessageCount; ++k) {
    texts.push_back(format_message(static_cast<Message>(k), "in.txt"));
  }
  for (size_t k = 0; k < kSummaryLineCount; ++k) {
    texts.emplace_back(summary_format(static_cast<SummaryLine>(k)));
  }
  return texts;
}

// The two encodings carry the same texts: each UTF-8 text converted by
// iconv is the Shift-JIS text of the same place.
TEST(MessagesTest, EachTextIsTheSameInBothEncodings) {
  const std::vector<std::string> shift_jis = all_texts();
  std::vector<std::string> utf8;
  {
    const InEncoding in_utf8(ConsoleEncoding::kUtf8);
    utf8 = all_texts();
  }
  ASSERT_EQ(utf8.size(), shift_jis.size());
  for (size_t k = 0; k < utf8.size(); ++k) {
    EXPECT_EQ(testing::sjis(utf8[k]), shift_jis[k]) << k;
    EXPECT_NE(utf8[k], shift_jis[k]) << k;  // every text holds Japanese
  }
}

TEST(MessagesTest, TextsInUtf8) {
  const InEncoding in_utf8(ConsoleEncoding::kUtf8);
  EXPECT_EQ(version_text(),
            std::string("termsift ") + testing::kVersionNumber + "\n" + testing::kVersionLineUtf8);
  EXPECT_EQ(banner_text(), std::string(testing::kVersionLineUtf8) + "\n");
  EXPECT_EQ(format_message(Message::kCannotOpen, "\x82\xa0.txt"),
            "\nファイルがオープンできません。 FILE = \x82\xa0.txt\n");
  // --help is the usage text and a tail of its own.
  // --help is the usage text and a tail of its own, which ends by where
  // the manual is: the manual page, or the HTML file beside the program.
  const std::string help = help_text(ManualForm::kManualPage);
  const std::string html_help = help_text(ManualForm::kHtmlBesideProgram);
  for (const std::string& text : {help, html_help}) {
    EXPECT_EQ(text.substr(0, usage_text().size()), usage_text());
    EXPECT_NE(text.find("--help / --version"), std::string::npos);
  }
  EXPECT_NE(help.find("man termsift"), std::string::npos);
  EXPECT_EQ(html_help.find("man termsift"), std::string::npos);
  EXPECT_EQ(html_help.substr(help.rfind("\n\n") + 2),
            "詳しくはプログラムと同じフォルダーの termsift.html を参照してください。\n");
  const std::string usage(usage_text());
  EXPECT_NE(usage.find("\t/TC :  先頭コメントを残す\n"
                       "\t/U  :  出力ファイルをUTF-8の全角かなで出力する\n"),
            std::string::npos);
}

}  // namespace
}  // namespace termsift
