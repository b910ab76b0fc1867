// Runs the built binary in a temporary directory and compares what it
// writes, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

// ctest labels: portable
TEST_F(EndToEnd, IncompleteCommandLineShowsUsage) {
  // Each case lacks an input or an output once options are set aside. "-B.TXT" after "A.TXT" does
  // not count as an output name, so that pair is incomplete too.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"A.TXT"}, {"/C", "A.TXT"}, {"A.TXT", "-B.TXT"}, {"/C", "/NC", "/ND"},
  };
  for (const auto& args : cases) {
    RunResult r = run(args);
    // Status 2 sets a usage error apart from the 1 that the fatal errors in the other tests give.
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, banner() + usage()) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
}

// ctest labels: portable
TEST_F(EndToEnd, SortsOneDictionaryWithExactProgress) {
  // Five lines go in and two words come out: the comment and the invalid "abc" are only logged,
  // and カキ becomes かき, which the file already holds.
  put("in.txt", dos_text("\\ 見出し\nカキ\nあい\nかき\nabc\n"));
  RunResult r = run({"in.txt", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner());
  EXPECT_EQ(get("out.txt"), dos_text("あい\nかき\n"));
  // ESC [s saves the cursor position and ESC [u returns to it, so each count overwrites the one
  // before on a terminal. The totals stay at 5, the lines read, even while only two words are
  // written.
  EXPECT_EQ(r.out,
            "in.txt           \x1b[sread        0/     0 line(s)"
            "\x1b[uread        0/     0 line(s)"
            "\x1b[uread        0/     5 line(s)"
            "\x1b[usort        5/     5 line(s)"
            "\nout.txt          \x1b[s"
            "\x1b[uwrite       0/     5 line(s)"
            "\x1b[uwrite       5/     5 line(s)"
            "\n");
  EXPECT_EQ(log(), dos_text("in.txt       1 : Comment      : \\ 見出し\n") +
                       "in.txt       5 : Invalid word : abc\r\n");
}

TEST_F(EndToEnd, BadInputSpecificationShowsCaretAndTouchesNothing) {
  struct Case {
    std::string spec;
    size_t spaces;
  };
  // `spaces` is the zero-based position of the character at fault. In "A.TXT++B.TXT" the second
  // plus is at 6; "A.TXT-" and "[A.TXT" are 6 characters long, so their caret stands just past the
  // end, where something is still expected. In "[A.TXT]B.TXT" it points at the B that follows the
  // closing bracket.
  const std::vector<Case> cases = {
      {"A.TXT++B.TXT", 6}, {"A.TXT-", 6}, {"+A.TXT", 0}, {"[A.TXT", 6}, {"[A.TXT]B.TXT", 7},
      {"A[1].TXT", 1},     {"[A[B]", 2},  {"]A", 0},     {"", 0},
  };
  // Written once for all cases, since no refused run may alter it.
  put("out.txt", "old");
  for (const Case& c : cases) {
    RunResult r = run({c.spec, "out.txt"});
    EXPECT_EQ(r.status, 1) << c.spec;
    EXPECT_EQ(r.err, banner() + sjis("\nファイル名指定に誤りがあります。\n") + c.spec + "\n" +
                         std::string(c.spaces, ' ') + "^\n")
        << c.spec;
    EXPECT_EQ(get("out.txt"), "old") << c.spec;
  }
}

// ctest labels: portable
TEST_F(EndToEnd, WildcardWithoutMatchWarnsAndNothingLeftIsFatal) {
  put("A.TXT", dos_text("あ\n"));
  RunResult r = run({"NONE*.TXT+A.TXT", "out.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner() + sjis("\nファイルが見つかりません。 FILE = NONE*.TXT\n"));
  EXPECT_EQ(get("out.txt"), dos_text("あ\n"));

  // With no other input to go on with, the same message comes twice: first as the warning for the
  // pattern, then as the fatal error that ends the run with status 1.
  r = run({"NONE*.TXT", "out2.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + sjis("\nファイルが見つかりません。 FILE = NONE*.TXT\n") +
                       sjis("\nファイルが見つかりません。 FILE = NONE*.TXT\n"));
}

TEST_F(EndToEnd, MoreThan128InputsIsFatal) {
  put("A.TXT", dos_text("あ\n"));
  std::string spec = "A.TXT";
  // Adds 128 names to the first, which makes 129, one over the limit. Naming the same file again
  // counts each time.
  for (int i = 1; i < 129; ++i) spec += "+A.TXT";
  RunResult r = run({spec, "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + sjis("\n指定ファイルが多すぎます。\n"));
}

TEST_F(EndToEnd, OutputNamingAnInputIsRefusedBeforeAnythingIsDeleted) {
  const std::string words = dos_text("あ\nい\n");
  put("A.TXT", words);
  put("B.TXT", words);
  // Serves as a marker: a run that goes ahead clears this name from the temp directory, so finding
  // it afterwards shows that the refusal came before any cleanup.
  put("tmp/SF0000.TMP", "leftover");
  // The same file under another name, through a link.
  ASSERT_EQ(::symlink("B.TXT", dir_.file("LINK.TXT").c_str()), 0);
  // The output differs from "B.TXT" in spelling and is reached through a link, so comparing names
  // would not catch it. It matches the second input, so a check of the first alone would miss it
  // too.
  RunResult r = run({"A.TXT+B.TXT", "./LINK.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            banner() + sjis("\n出力ファイルが入力ファイルと同じです。 FILE = ") + "./LINK.TXT\n");
  EXPECT_EQ(get("B.TXT"), words);
  EXPECT_TRUE(has("tmp/SF0000.TMP"));
}

// ctest labels: portable
TEST_F(EndToEnd, MissingInputAndDirectoryInputAreFatal) {
  RunResult r = run({"MISSING.TXT", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + cannot_open("MISSING.TXT"));

  ::mkdir(dir_.file("adir").c_str(), 0700);
  r = run({"adir", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner() + sjis("\nファイルアクセスエラーです。 FILE = adir\n"));
}

// ctest labels: portable
TEST_F(EndToEnd, LeftoverRunFilesAreRemovedUpToTheFirstGap) {
  put("A.TXT", dos_text("あ\n"));
  // SF0002.TMP is left out on purpose: removal counts up from SF0000.TMP and ends at the first
  // missing number, so SF0003.TMP must survive.
  for (const char* name : {"tmp/SF0000.TMP", "tmp/SF0001.TMP", "tmp/SF0003.TMP"}) {
    put(name, "x");
  }
  put("out.txt", "old output");
  RunResult r = run({"A.TXT", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has("tmp/SF0000.TMP"));
  EXPECT_FALSE(has("tmp/SF0001.TMP"));
  EXPECT_TRUE(has("tmp/SF0003.TMP"));
  EXPECT_EQ(get("out.txt"), dos_text("あ\n"));
}

// ctest labels: portable
TEST_F(EndToEnd, RunFilesGoToTheCurrentDirectoryWithoutTmp) {
  put("A.TXT", dos_text("い\n"));
  put("B.TXT", dos_text("あ\n"));
  put("SF0000.TMP", "leftover");
  RunOptions options;
  // An empty TMP counts as unset. Giving an environment at all also keeps in_dir() from adding the
  // fixture's own TMP.
  options.env = {{"TMP", ""}};
  RunResult r = run({"A.TXT+B.TXT", "out.txt"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  // The leftover is cleared, and the run's own directory is gone with its
  // files.
  std::vector<std::string> names;
  // The listing includes hidden names, so an unfinished output or a run directory left behind
  // would show up in the comparison below.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "out.txt", "tmp"}));
  EXPECT_EQ(get("out.txt"), dos_text("あ\nい\n"));
}

// The temp directory is TMP, else TMPDIR, else the current directory, an
// empty variable counting as unset; a missing one is named as it fails.
TEST_F(EndToEnd, TheTempDirectoryIsTmpElseTmpdir) {
  put("A.TXT", dos_text("い\n"));
  put("B.TXT", dos_text("あ\n"));
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    std::string missing;  // the directory the run fails on; "" for none
  };
  // Neither tmp-a nor tmp-b is ever created, so the name in the error tells which variable was
  // followed. Only the last case, with both variables empty, falls back to the current directory
  // and succeeds.
  const Case cases[] = {
      {{{"TMP", "tmp-a"}, {"TMPDIR", "tmp-b"}}, {}, "tmp-a"},
      {{{"TMP", ""}, {"TMPDIR", "tmp-b"}}, {}, "tmp-b"},
      {{{"TMPDIR", "tmp-b"}}, {"TMP"}, "tmp-b"},
      {{{"TMP", ""}, {"TMPDIR", ""}}, {}, ""},
  };
  for (const Case& c : cases) {
    const std::string context = ::testing::PrintToString(c.env);
    RunOptions options;
    options.env = c.env;
    options.unset_env = c.unset;
    const RunResult r = run({"A.TXT+B.TXT", "out.txt"}, options);
    if (c.missing.empty()) {
      EXPECT_EQ(r.status, 0) << context;
      EXPECT_EQ(r.err, banner()) << context;
      EXPECT_EQ(get("out.txt"), dos_text("あ\nい\n")) << context;
    } else {
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_EQ(r.err, banner() + cannot_open(c.missing)) << context;
    }
  }
}

// ctest labels: portable
TEST_F(EndToEnd, AbsolutePathsAreFilesAndSingleSlashWordsAreOptions) {
  put("A.TXT", dos_text("カ\n"));
  // The file name alone is 124 characters, 120 of them x, below a path of nested directories.
  const std::string out =
      dir_.file("deep/er/than/a/dos/path/would/allow/") + std::string(120, 'x') + ".TXT";
  ASSERT_EQ(std::system(("mkdir -p " + out.substr(0, out.rfind('/'))).c_str()), 0);
  // "/tmp" is taken as an option although it could name a directory, while the absolute paths,
  // which have further slashes, stay files. With it counted as an input the command line would
  // hold three names.
  RunResult r = run({"/tmp", "/NK", dir_.file("A.TXT"), "/COD", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out), "\xb1\r\n");  // COD form, katakana kept
}

// ctest labels: portable
TEST_F(EndToEnd, OutputFormFollowsOptionsOrTheFirstInput) {
  put("FW.TXT", dos_text("あい\n"));
  // The same word as in FW.TXT, あい, in COD form, so the bytes of the output show which form was
  // chosen.
  put("COD.TXT", "\x25\x2c\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The later of /C and /NC wins, and an option may follow the file names. With neither, the first
  // input decides: "COD.TXT+FW.TXT" gives COD form and the reverse order full-width kana, the
  // shared word being written once in both.
  const std::vector<Case> cases = {
      {{"FW.TXT", "o.txt"}, dos_text("あい\n")},
      {{"COD.TXT", "o.txt"}, "\x25\x2c\r\n"},
      {{"/C", "FW.TXT", "o.txt"}, "\x25\x2c\r\n"},
      {{"COD.TXT", "o.txt", "/NC"}, dos_text("あい\n")},
      {{"/C", "/NC", "COD.TXT", "o.txt"}, dos_text("あい\n")},
      {{"/NC", "/C", "FW.TXT", "o.txt"}, "\x25\x2c\r\n"},
      {{"COD.TXT+FW.TXT", "o.txt"}, "\x25\x2c\r\n"},
      {{"FW.TXT+COD.TXT", "o.txt"}, dos_text("あい\n")},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    // Stops at the first failed run, because o.txt is reused and could still hold the output of
    // the case before.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("o.txt"), c.expected) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace termsift::testing
