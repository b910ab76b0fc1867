// What a person at a terminal sees: a run on a pseudo-terminal, its screen
// replayed through a small model of the cursor moves the display uses, and
// the same run with standard output to a file.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

constexpr unsigned short kColumns = 80;

// A screen as a terminal with automatic newline translation keeps it: rows
// of cells, a cursor, and the moves the display may use. Writing past the
// last column wraps to the next row, which is what the display must never
// make happen.
class ScreenModel {
 public:
  explicit ScreenModel(size_t columns) : columns_(columns) { rows_.emplace_back(columns); }

  void play(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const auto c = static_cast<unsigned char>(bytes[at]);
      if (c == '\r') {
        column_ = 0;
        ++at;
      } else if (c == '\n') {
        new_row();
        ++at;
      } else if (c == 0x1b) {
        at = play_escape(bytes, at);
      } else {
        // ASCII takes one column, a three-byte UTF-8 character (kana and
        // kanji here) two.
        const size_t length = c < 0x80 ? 1 : c >= 0xE0 ? 3 : 2;
        put(bytes.substr(at, length), length == 3 ? 2 : 1);
        at += length;
      }
    }
  }

  int wraps() const { return wraps_; }
  std::string unknown_moves() const { return unknown_; }

  // The rows as they show, trailing blanks cut.
  std::vector<std::string> rows() const {
    std::vector<std::string> shown;
    for (const auto& cells : rows_) {
      std::string text;
      for (const std::string& cell : cells) text += cell.empty() ? " " : cell;
      // A wide character's second cell holds nothing to show.
      shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return shown;
  }

 private:
  size_t play_escape(const std::string& bytes, size_t at) {
    if (bytes.compare(at, 2, "\x1b[") != 0) {
      unknown_ += "ESC";
      return at + 1;
    }
    size_t end = at + 2;
    while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
    switch (end < bytes.size() ? bytes[end] : '?') {
      case 'K':
        for (size_t k = column_; k < columns_; ++k) rows_[row_][k].clear();
        break;
      case 's': saved_ = column_; break;
      case 'u': column_ = saved_; break;
      default: unknown_ += bytes.substr(at, end + 1 - at); break;
    }
    return end + 1;
  }

  void put(const std::string& character, size_t width) {
    if (column_ + width > columns_) {
      ++wraps_;
      new_row();
    }
    rows_[row_][column_] = character;
    if (width == 2) rows_[row_][column_ + 1] = "\x01";  // covered
    column_ += width;
  }

  void new_row() {
    ++row_;
    column_ = 0;
    if (row_ == rows_.size()) rows_.emplace_back(columns_);
  }

  size_t columns_;
  std::vector<std::vector<std::string>> rows_;
  size_t row_ = 0;
  size_t column_ = 0;
  size_t saved_ = 0;
  int wraps_ = 0;
  std::string unknown_;
};

std::string without_covered_cells(std::string row) {
  std::string shown;
  for (char c : row) {
    if (c != '\x01') shown.push_back(c);
  }
  return shown;
}

// Four kana from the 46 plain hiragana, one word for each number: distinct
// words, none of them changed by folding.
std::string word(int number) {
  static const std::vector<std::string> kana = {
      "あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し",
      "す", "せ", "そ", "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね",
      "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み", "む", "め", "も", "や",
      "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "を", "ん"};
  std::string text;
  for (int k = 0; k < 4; ++k, number /= 46) text += kana[static_cast<size_t>(number % 46)];
  return text;
}

// The fixture's counts, as the summary must give them.
struct Expected {
  long written;
  long duplicates;
  long deleted;
  long not_found;
  long comments;
  long invalid;
};

class TerminalRun : public EndToEnd {
 protected:
  static constexpr int kWords = 200000;  // about three batches of the pool
  static constexpr int kRepeatEvery = 10;
  static constexpr int kStopWords = 500;
  static constexpr int kMissing = 7;

  // The input under a path of 60 characters, wider with the count than
  // the terminal; the words of a stop list, some of them missing.
  void put_fixture() {
    ::mkdir(dir_.file("crossword-club").c_str(), 0700);
    ::mkdir(dir_.file("crossword-club/members-word-lists").c_str(), 0700);
    ::mkdir(dir_.file(kDirectory).c_str(), 0700);
    std::string words = "\\ 全単語\n";
    for (int i = 0; i < kWords; ++i) {
      words += word(i) + "\n";
      if (i == kWords / 2) words += "\\ 後半\nabc\n\nx1\n\\ 追加\n漢字\n";
    }
    for (int i = 0; i < kWords; i += kRepeatEvery) words += word(i) + "\n";
    put(input_path(), words);
    std::string stop;
    for (int i = 0; i < kStopWords; ++i) stop += word(i * 37) + "\n";
    for (int i = 0; i < kMissing; ++i) stop += word(i) + "ん\n";  // five kana: none listed
    put("stop.txt", stop);
  }

  static Expected expected() {
    const long distinct = kWords + 1;  // the blank line is the empty word
    return {distinct - kStopWords, kWords / kRepeatEvery, kStopWords, kMissing, 3, 3};
  }

  static std::string input_path() { return std::string(kDirectory) + "全単語リスト.txt"; }
  std::vector<std::string> args() const { return {"[" + input_path() + "]-stop.txt", "out.txt"}; }
  RunOptions options(unsigned short columns) const {
    RunOptions options;
    // A UTF-8 locale that is not installed: the name alone gives UTF-8.
    options.env = {{"TMP", dir_.file("tmp")}, {"LC_ALL", "xx_YY.UTF-8"}};
    options.terminal_columns = columns;
    return options;
  }

  long log_records(const std::string& reason) {
    std::istringstream lines(log());
    long count = 0;
    for (std::string line; std::getline(lines, line);) {
      // The reason is padded to the widest one.
      if (line.find(" : " + reason + " ") != std::string::npos) ++count;
    }
    return count;
  }

  static constexpr const char* kDirectory = "crossword-club/members-word-lists/winter-2026-eds/";
};

// The count after a summary row's label.
long count_after(const std::vector<std::string>& rows, const std::string& label) {
  for (const std::string& row : rows) {
    if (row.rfind(label, 0) == 0) return std::stol(row.substr(label.size()));
  }
  ADD_FAILURE() << "no summary row " << label;
  return -1;
}

TEST_F(TerminalRun, NoLineWrapsAndTheSummaryCountsWhatTheFilesHold) {
  put_fixture();
  ASSERT_EQ(input_path().size(), 72u);  // 60 characters, 66 columns
  const RunResult r = run(args(), options(kColumns));
  ASSERT_EQ(r.status, 0) << r.err;

  ScreenModel screen(kColumns);
  screen.play(r.out);
  EXPECT_EQ(screen.wraps(), 0);
  EXPECT_EQ(screen.unknown_moves(), "");
  std::vector<std::string> rows;
  for (const std::string& row : screen.rows()) rows.push_back(without_covered_cells(row));

  // One row for each stage: the input keeps its own name, the stop list and
  // the output are shown whole, each with its last count.
  ASSERT_GE(rows.size(), 4u);
  const long kept_lines = 1 + kWords + 6 + kWords / kRepeatEvery;
  EXPECT_EQ(rows[0].rfind("...", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("/全単語リスト.txt  write  " + std::to_string(kept_lines) + "/" +
                         std::to_string(kept_lines) + " line(s)"),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[1].rfind("stop.txt         write  ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("out.txt          merge  ", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3], "");

  const Expected want = expected();
  const long written = count_after(rows, "出力した語");
  EXPECT_EQ(written, want.written);
  const std::string output = get("out.txt");
  EXPECT_EQ(written, static_cast<long>(std::count(output.begin(), output.end(), '\n')));
  const std::map<std::string, std::pair<long, std::string>> by_record = {
      {"削除した語", {want.deleted, "Deleted"}},
      {"見つからない削除語", {want.not_found, "Not found"}},
      {"コメント行", {want.comments, "Comment"}},
      {"不正な行", {want.invalid, "Invalid word"}},
  };
  for (const auto& [label, expectation] : by_record) {
    const long shown = count_after(rows, label);
    EXPECT_EQ(shown, expectation.first) << label;
    EXPECT_EQ(shown, log_records(expectation.second)) << label;
  }
  EXPECT_EQ(count_after(rows, "重複で除いた語"), want.duplicates);
  // A row for each input: its words, its invalid lines and its form, its
  // name fitted into the row.
  std::vector<std::string> input_rows;
  for (const std::string& row : rows) {
    if (row.rfind("読んだ語", 0) == 0) input_rows.push_back(row);
  }
  ASSERT_EQ(input_rows.size(), 2u);
  const long input_words = kWords + 1 + kWords / kRepeatEvery;
  EXPECT_EQ(count_after(input_rows, "読んだ語"), input_words);
  EXPECT_NE(input_rows[0].find(" 語  不正な行 3 行  形式 utf8  FILE = 全単語リス..."),
            std::string::npos)
      << input_rows[0];
  EXPECT_NE(input_rows[1].find(std::to_string(kStopWords + kMissing) +
                               " 語  不正な行 0 行  形式 utf8  FILE = stop.txt"),
            std::string::npos)
      << input_rows[1];
  EXPECT_NE(rows[4].find("FILE = out.txt"), std::string::npos) << rows[4];
  EXPECT_EQ(rows.back(), "");  // the summary ends its last line
  EXPECT_NE(rows[rows.size() - 2].find("FILE = DEL_WORD.!!!"), std::string::npos)
      << rows[rows.size() - 2];
}

TEST_F(TerminalRun, ToAFileTheProgressIsThePlainDisplayAndNothingMore) {
  put_fixture();
  const RunResult on_terminal = run(args(), options(kColumns));
  ASSERT_EQ(on_terminal.status, 0) << on_terminal.err;
  const std::string output = get("out.txt");
  const std::string records = log();

  const RunResult r = run(args(), options(0));
  ASSERT_EQ(r.status, 0) << r.err;
  // Every file is the same whatever standard output is.
  EXPECT_TRUE(same_bytes(get("out.txt"), output));
  EXPECT_TRUE(same_bytes(log(), records));
  EXPECT_EQ(r.err, on_terminal.err);

  // Each line names its file whole, padded to 15 bytes, saves the cursor
  // after it and goes back there for every count; no summary follows.
  const std::regex count("(read |sort |write|merge)  +[0-9]+(/ *[0-9]+)? line\\(s\\)");
  const std::string save = "  \x1b[s";
  const std::string restore = "\x1b[u";
  // A batch ends when its sort has placed every line read so far.
  const std::regex batch_sorted("sort +([0-9]+)/ *\\1 line\\(s\\)");
  std::vector<std::string> names;
  std::vector<int> batches;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);) {
    const size_t saved = text.find(save);
    ASSERT_NE(saved, std::string::npos) << text.substr(0, 200);
    names.push_back(text.substr(0, saved));
    batches.push_back(0);
    // The counts, one after each cursor move, and nothing between them.
    size_t at = saved + save.size();
    for (bool first = true; at <= text.size(); first = false) {
      const size_t next = text.find(restore, at);
      const std::string piece = text.substr(at, next - at);
      EXPECT_TRUE(std::regex_match(piece, count) || (piece.empty() && first)) << piece;
      if (std::regex_match(piece, batch_sorted)) ++batches.back();
      if (next == std::string::npos) break;
      at = next + restore.size();
    }
  }
  EXPECT_EQ(r.out.back(), '\n');
  // The stop list fits one batch and one step of the sort: its line is
  // known to the byte.
  const std::string stop_line =
      "stop.txt         \x1b[sread        0/     0 line(s)\x1b[uread        0/     0 line(s)"
      "\x1b[uread        0/   507 line(s)\x1b[usort      507/   507 line(s)"
      "\x1b[uwrite       0/   507 line(s)\x1b[uwrite     507/   507 line(s)\n";
  EXPECT_NE(r.out.find("\n" + stop_line), std::string::npos);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_GE(batches[0], 3);  // the input takes several batches of the pool
  EXPECT_EQ(batches[1], 1);
  EXPECT_EQ(batches[2], 0);  // the merge sorts nothing
  EXPECT_EQ(names, (std::vector<std::string>{input_path(), "stop.txt       ", "out.txt        "}));
}

TEST_F(TerminalRun, NarrowAndWideTerminalsNeitherWrapNorLoseTheOwnName) {
  put_fixture();
  for (unsigned short columns : {40, 60, 132}) {
    const RunResult r = run(args(), options(columns));
    ASSERT_EQ(r.status, 0) << r.err;
    ScreenModel screen(columns);
    // The progress, up to where the summary begins.
    const std::string end_of_progress = "\x1b[K\n";
    screen.play(r.out.substr(0, r.out.rfind(end_of_progress) + end_of_progress.size()));
    EXPECT_EQ(screen.wraps(), 0) << columns;
    const std::string first = without_covered_cells(screen.rows()[0]);
    // At 132 columns the whole path fits; below, the file's own name stays.
    EXPECT_NE(first.find(columns > 100 ? input_path() : "全単語リスト.txt"), std::string::npos)
        << columns << ": " << first;
  }
}

TEST_F(TerminalRun, EveryRoadOfAWordCountsItsDuplicatesOnce) {
  // さくら twice in a.txt, once in b.txt; いぬ in a.txt and the stop list,
  // twice there; ねこ only in the stop list.
  put("a.txt", "さくら\nいぬ\nサクラ\n\\ メモ\nうみ\n");
  put("b.txt", "さくら\nやま\n");
  put("stop.txt", "いぬ\nいぬ\nねこ\n");
  put("sorted_a.txt", "いぬ\nうみ\nさくら\nさくら\n");
  put("sorted_b.txt", "さくら\nやま\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"one input in one batch", {"a.txt", "out.txt"}, {3, 1, 0, 0, 1, 0}},
      {"runs merged", {"a.txt+b.txt", "out.txt"}, {4, 2, 0, 0, 1, 0}},
      {"runs merged with deletions", {"a.txt+b.txt-stop.txt", "out.txt"}, {3, 2, 1, 1, 1, 0}},
      {"duplicates kept", {"/ND", "a.txt+b.txt", "out.txt"}, {6, 0, 0, 0, 1, 0}},
      {"sorted inputs merged", {"/NS", "sorted_a.txt+sorted_b.txt", "out.txt"}, {4, 2, 0, 0, 0, 0}},
      {"sorted inputs with deletions",
       {"/NS", "sorted_a.txt+sorted_b.txt-stop.txt", "out.txt"},
       {3, 2, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    erase("DEL_WORD.!!!");
    const RunResult r = run(c.args, options(kColumns));
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    ScreenModel screen(kColumns);
    screen.play(r.out);
    std::vector<std::string> rows;
    for (const std::string& row : screen.rows()) rows.push_back(without_covered_cells(row));
    const std::string output = get("out.txt");
    EXPECT_EQ(count_after(rows, "出力した語"), c.expected.written) << c.name;
    EXPECT_EQ(count_after(rows, "出力した語"), std::count(output.begin(), output.end(), '\n'))
        << c.name;
    EXPECT_EQ(count_after(rows, "重複で除いた語"), c.expected.duplicates) << c.name;
    EXPECT_EQ(count_after(rows, "削除した語"), c.expected.deleted) << c.name;
    EXPECT_EQ(count_after(rows, "見つからない削除語"), c.expected.not_found) << c.name;
    EXPECT_EQ(count_after(rows, "コメント行"), c.expected.comments) << c.name;
    EXPECT_EQ(count_after(rows, "不正な行"), c.expected.invalid) << c.name;
  }
}

// The rows of the inputs come out of a merge of sorted inputs the same on
// one CPU as on four, where the inputs are merged by key ranges and each
// range reads a part of every input: each input's words and invalid lines
// counted once, its form shown once.
// ctest labels: threaded
TEST_F(TerminalRun, InputRowsAreTheSameOnEveryCpuCount) {
  if (allowed_cpu_count() < 4) GTEST_SKIP() << "fewer than four CPUs: nothing to compare";
  const std::vector<std::string> words = random_words(80000, 7, 7);
  const auto sorted_input = [&](const std::string& name, size_t from, size_t every) {
    std::string lines;
    for (size_t i = from; i < words.size(); i += every) lines += words[i] + "\r\n";
    put("unsorted.txt", lines);
    ASSERT_EQ(run({"/ND", "unsorted.txt", name}).status, 0) << name;
    put(name, dos_text("\\ 先頭\n") + get(name) + "ABC\r\n");
  };
  sorted_input("a.txt", 0, 1);
  sorted_input("b.txt", 1, 2);
  sorted_input("stop.txt", 0, 7);
  const auto input_rows = [&](int cpus) {
    HeldCpus held(cpus);
    EXPECT_TRUE(held.held()) << cpus;
    erase("DEL_WORD.!!!");
    erase("out.txt");
    const RunResult r = run({"/NS", "a.txt+b.txt-stop.txt", "out.txt"}, options(kColumns));
    EXPECT_EQ(r.status, 0) << r.err;
    ScreenModel screen(kColumns);
    screen.play(r.out);
    std::vector<std::string> rows;
    for (const std::string& row : screen.rows()) {
      std::string shown = without_covered_cells(row);
      if (shown.rfind("読んだ語", 0) == 0) rows.push_back(std::move(shown));
    }
    return rows;
  };
  const std::vector<std::string> single = input_rows(1);
  ASSERT_EQ(single.size(), 3u);
  EXPECT_EQ(count_after(single, "読んだ語"), static_cast<long>(words.size()));
  EXPECT_EQ(input_rows(4), single);
}

}  // namespace
}  // namespace termsift::testing
