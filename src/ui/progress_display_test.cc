/*
 * Checks the exact text that the plain and terminal displays write, and how a name is cut to a
 * number of columns. Each display gets a writer that appends to a string, and most tests then
 * drive it through the same three lines of stage calls. The terminal tests find the redraws in
 * that string by their carriage returns, and check their width, their number and the count each
 * line ends with. The name cutting is also tested directly, in UTF-8 and Shift-JIS.
 */
#include "ui/progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace termsift {
namespace {

using Step = ProgressDisplay::Step;
using Count = ProgressDisplay::Count;

// What a stage does to its display, in the order the stages do it.
void play_stages(ProgressDisplay& display, const std::string& name) {
  display.begin(name, Count{Step::kRead, 0, 0});
  display.update({Step::kRead, 0, 4100});
  display.update({Step::kSort, 4100, 4100});
  display.update({Step::kWrite, 4100, 4100});
  display.end();
  display.begin("out.txt", std::nullopt);
  display.update({Step::kWrite, 0, 12});
  display.end();
  display.begin("SF0000.TMP", Count{Step::kMerge, 0, std::nullopt});
  // Seven digits overflow the six-wide number field, which then widens instead of cutting the
  // number.
  display.update({Step::kMerge, 1234567, std::nullopt});
  display.end();
}

// Pins the padding and escape sequences byte for byte. The 30-byte name is written whole, while
// "out.txt" gets 8 spaces up to 15 bytes and 2 more as the gap. Its line begins without a count,
// so the cursor save is followed directly by the first update's restore.
TEST(ProgressDisplayTest, ThePlainDisplayWritesTheBytesOfOld) {
  std::string shown;
  PlainProgressDisplay display([&](std::string_view text) { shown += text; });
  play_stages(display, "a-name-longer-than-fifteen.txt");
  EXPECT_EQ(shown,
            "a-name-longer-than-fifteen.txt  \x1b[sread        0/     0 line(s)"
            "\x1b[uread        0/  4100 line(s)\x1b[usort     4100/  4100 line(s)"
            "\x1b[uwrite    4100/  4100 line(s)\n"
            "out.txt          \x1b[s\x1b[uwrite       0/    12 line(s)\n"
            "SF0000.TMP       \x1b[smerge       0 line(s)\x1b[umerge  1234567 line(s)\n");
}

TEST(ProgressDisplayTest, NamesFitTheirRoomKeepingTheFilesOwnName) {
  struct Case {
    const char* name;
    std::string text;
    size_t columns;
    ConsoleEncoding encoding;
    std::string expected;
  };
  const std::string sjis_at = "\x81\x97";  // ＠: its second byte is a lead byte too
  const std::vector<Case> cases = {
      {"fits", "dir/words.txt", 13, ConsoleEncoding::kUtf8, "dir/words.txt"},
      {"directories go first", "long/dir/words.txt", 16, ConsoleEncoding::kUtf8,
       "...dir/words.txt"},
      {"cut inside a directory", "long/dir/words.txt", 15, ConsoleEncoding::kUtf8,
       "...ir/words.txt"},
      {"the own name alone", "long/dir/words.txt", 13, ConsoleEncoding::kUtf8, ".../words.txt"},
      {"the own name cut at its end", "long/dir/words.txt", 10, ConsoleEncoding::kUtf8,
       "words.t..."},
      {"wide characters count two columns", "辞書/大辞書.txt", 13, ConsoleEncoding::kUtf8,
       "...大辞書.txt"},
      {"never half a wide character", "ab/辞書x/大.txt", 12, ConsoleEncoding::kUtf8, "...x/大.txt"},
      {"a cut own name ends between characters", "大辞書.txt", 8, ConsoleEncoding::kUtf8,
       "大辞..."},
      {"Shift-JIS characters found from the start", sjis_at + sjis_at + sjis_at + "/x", 7,
       ConsoleEncoding::kShiftJis, "..." + sjis_at + "/x"},
      {"never half a Shift-JIS character", sjis_at + sjis_at + sjis_at + "/x", 6,
       ConsoleEncoding::kShiftJis, ".../x"},
      {"Shift-JIS bytes count one column each", "d/" + sjis_at + "x", 5, ConsoleEncoding::kShiftJis,
       "d/" + sjis_at + "x"},
      {"control characters show as ?", "a\nb\x1b", 4, ConsoleEncoding::kUtf8, "a?b?"},
      {"no room for the ellipsis", "dir/words.txt", 2, ConsoleEncoding::kUtf8, "wo"},
  };
  // The ellipsis takes 3 of the columns. With 13, the 10 left hold the 9 of "words.txt" and the
  // slash before it; with 10, the 7 left do not hold the own name, so its start "words.t" is kept.
  for (const Case& c : cases) {
    const size_t own_at = after_last_slash(c.text);
    EXPECT_EQ(fit_name(c.text, own_at, c.columns, c.encoding), c.expected) << c.name;
    // A result may be narrower than its room: in "ab/辞書x/大.txt" at 12 columns, 書 would need two
    // columns where one is left, so the name takes 11.
    EXPECT_LE(display_columns(fit_name(c.text, own_at, c.columns, c.encoding), c.encoding),
              c.columns)
        << c.name;
  }
}

// The lines the terminal display draws: what each redraw leaves between its
// carriage return and its clear-to-end.
std::vector<std::string> terminal_lines(size_t columns, const std::string& name) {
  std::string shown;
  TerminalProgressDisplay display([&](std::string_view text) { shown += text; },
                                  [columns] { return columns; }, ConsoleEncoding::kUtf8);
  play_stages(display, name);
  std::vector<std::string> lines;
  // Stepping past each carriage return keeps the search from finding the same one again.
  for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
    const size_t end = shown.find("\x1b[K", at);
    lines.push_back(shown.substr(at + 1, end - at - 1));
  }
  return lines;
}

TEST(ProgressDisplayTest, TerminalLinesStayInsideTheWidth) {
  const std::string long_name =
      "crossword-club/members-word-lists/winter-2026-eds/全単語リスト.txt";
  // The layout changes between 42 and 43: one column stays free, and 12 for the name, 2 for the
  // gap and 28 for the count need 42. Below that the line is cut as a whole, and the count may
  // lose its end.
  for (size_t columns : {20, 41, 42, 43, 60, 80, 200}) {
    for (const std::string& name : {std::string("w.txt"), long_name}) {
      const std::vector<std::string> lines = terminal_lines(columns, name);
      ASSERT_EQ(lines.size(), 8u);
      for (const std::string& line : lines) {
        // Strictly less, as the terminal's last column must stay free.
        EXPECT_LT(display_columns(line, ConsoleEncoding::kUtf8), columns)
            << columns << ": " << line;
      }
    }
  }
  // Wide enough, the name column is padded by columns and the count shown
  // whole; a width of 0 (unknown) is taken for 80 columns.
  EXPECT_EQ(terminal_lines(80, "大辞書.txt")[0], "大辞書.txt       read        0/     0 line(s)");
  // Of 79 usable columns the gap and count take 30, which leaves the name 49: the ellipsis and the
  // last 46 columns of the path. Index 3 is the first line's write step, after the redraw by
  // begin() and two updates.
  EXPECT_EQ(terminal_lines(0, long_name)[3],
            "...rs-word-lists/winter-2026-eds/全単語リスト.txt  write    4100/  4100 line(s)");
}

// Updates closer together than the least interval are not drawn, but each
// line still ends with its last count; an interval of 0 draws them all.
TEST(ProgressDisplayTest, TheTerminalDisplayDrawsTheLastCountOfAThrottledLine) {
  struct Case {
    const char* name;
    std::chrono::milliseconds least_interval;
    size_t redraws;
  };
  // An interval of 0 draws all three begins and five updates. Within an hour no update comes due,
  // so each of the three lines is drawn twice: by begin(), which ignores the interval, and by
  // end(), which draws the count held back.
  const std::vector<Case> cases = {
      {"every update", std::chrono::milliseconds(0), 8},
      {"the first and last of each line", std::chrono::hours(1), 6},
  };
  for (const Case& c : cases) {
    std::string shown;
    TerminalProgressDisplay display([&](std::string_view text) { shown += text; },
                                    [] { return size_t{80}; }, ConsoleEncoding::kUtf8,
                                    c.least_interval);
    play_stages(display, "w.txt");
    size_t redraws = 0;
    for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) ++redraws;
    EXPECT_EQ(redraws, c.redraws) << c.name;
    // The newline right after the clear shows that the line's last redraw held this count.
    for (const char* last :
         {"write    4100/  4100 line(s)\x1b[K\n", "write       0/    12 line(s)\x1b[K\n",
          "merge  1234567 line(s)\x1b[K\n"}) {
      EXPECT_NE(shown.find(last), std::string::npos) << c.name << ": " << last;
    }
  }
}

// A path cut for the terminal keeps the file's own name as the system
// separates it, here at '\\' as on Windows.
TEST(ProgressDisplayTest, TheOwnNameIsFoundByTheSystemsSeparators) {
  std::string shown;
  TerminalProgressDisplay display(
      [&](std::string_view text) { shown += text; }, [] { return size_t{20}; },
      ConsoleEncoding::kUtf8, std::chrono::milliseconds(0),
      [](std::string_view path) { return path.find_last_of("/\\") + 1; });
  // At 20 columns 19 are usable, and the own name's 16 fit exactly after the ellipsis; the gap is
  // then cut off the end. Were only '/' a separator, the whole path would count as the own name
  // and its start would be kept instead.
  display.begin("C:\\crossword-club\\winter-word-lists\\全単語リスト.txt", std::nullopt);
  display.end();
  EXPECT_EQ(shown, "\r...全単語リスト.txt\x1b[K\n");
}

}  // namespace
}  // namespace termsift
