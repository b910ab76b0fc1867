/*
 * Compares closing summaries with literal text in UTF-8 and in Shift-JIS. The console encoding
 * outlives a test, so the fixture's teardown puts Shift-JIS back, which the second test needs
 * because it sets no encoding itself.
 */
#include "driver/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/console_encoding.h"

namespace termsift {
namespace {

class SummaryTest : public ::testing::Test {
 protected:
  ~SummaryTest() override { set_console_encoding(ConsoleEncoding::kShiftJis); }
};

TEST_F(SummaryTest, CountsLineUpUnderLabelsOfEveryWidth) {
  set_console_encoding(ConsoleEncoding::kUtf8);
  SummaryCounts counts;
  counts.output = "sorted.txt";
  counts.written = 12;
  counts.duplicates = 3;
  counts.deleted = 2;
  counts.not_found = 1;
  counts.comments = 4;
  counts.invalid = 123456789;
  counts.inputs = {{"a.txt", "sjis", 10, 123456789}, {"b-list", "utf16le", 5, 0}};
  counts.reject_log = "DEL_WORD.!!!";
  // The widest label takes 18 columns, so 出力した語 (10 columns) gets 8 spaces before its nine-column
  // count; the log line gets the same 8 but no count.
  EXPECT_EQ(closing_summary(counts, 200),
            "\n"
            "出力した語               12 語  FILE = sorted.txt\n"
            "重複で除いた語            3 語\n"
            "削除した語                2 語\n"
            "見つからない削除語        1 語\n"
            "コメント行                4 行\n"
            "不正な行          123456789 行\n"
            "読んだ語                 10 語  不正な行 123456789 行  形式 sjis  FILE = a.txt\n"
            "読んだ語                  5 語  不正な行 0 行  形式 utf16le  FILE = b-list\n"
            "除外の記録         FILE = DEL_WORD.!!!\n");
  // A run that rejected nothing names no log.
  counts.reject_log.reset();
  EXPECT_EQ(closing_summary(counts, 200).find("DEL_WORD"), std::string::npos);
  // A name too long for the terminal keeps its end, as the progress shows it.
  counts.inputs = {{"lists/winter/words.txt", "euc", 1, 0}};
  // The line takes 64 columns ahead of the name and the last column stays free, so 80 leaves 15:
  // three dots and the final 12 of the name's 22 characters.
  const std::string narrow = closing_summary(counts, 80);
  EXPECT_NE(narrow.find("形式 euc  FILE = ...er/words.txt\n"), std::string::npos) << narrow;
}

TEST_F(SummaryTest, UnderShiftJisTheLabelsAreShiftJis) {
  SummaryCounts counts;
  counts.output = "o.txt";
  const std::string text = closing_summary(counts, 80);
  // 出力した語 in code page 932, padded by its bytes (its columns).
  EXPECT_EQ(text.substr(0, 11), "\n\x8f\x6f\x97\xcd\x82\xb5\x82\xbd\x8c\xea");
  // A zero count still takes nine columns: eight spaces and the digit.
  EXPECT_NE(text.find("        0 \x8c\xea  FILE = o.txt\n"), std::string::npos);
}

}  // namespace
}  // namespace termsift
