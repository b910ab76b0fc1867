// The console's encoding through the binary: UTF-8 texts under a UTF-8
// locale, the Shift-JIS bytes under any other, and --help / --version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>

#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

enum class Console { kShiftJis, kUtf8 };

struct LocaleCase {
  const char* name;
  RunOptions options;
  Console console;
};

// The locale as the environment gives it. Every run has TMP set, so that a
// test's own environment keeps its run files in the temp directory.
std::vector<LocaleCase> locale_cases(const std::string& tmp) {
  const auto with = [&](std::vector<std::pair<std::string, std::string>> env,
                        std::vector<std::string> unset) {
    RunOptions options;
    options.env = std::move(env);
    options.env.push_back({"TMP", tmp});
    options.unset_env = std::move(unset);
    return options;
  };
  const std::vector<std::string> all = {"LC_ALL", "LC_CTYPE", "LANG"};
  return {
      {"LC_ALL=C.UTF-8", with({{"LC_ALL", "C.UTF-8"}}, {}), Console::kUtf8},
      {"LANG=C.UTF-8 alone", with({{"LANG", "C.UTF-8"}}, all), Console::kUtf8},
      {"LC_CTYPE=C.UTF-8 over LANG=C", with({{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, all),
       Console::kUtf8},
      {"LC_ALL=C", with({{"LC_ALL", "C"}}, {}), Console::kShiftJis},
      {"LC_ALL=POSIX", with({{"LC_ALL", "POSIX"}}, {}), Console::kShiftJis},
      {"no locale variable", with({}, all), Console::kShiftJis},
      {"LC_CTYPE=C over LANG=C.UTF-8", with({{"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, all),
       Console::kShiftJis},
      {"a UTF-8 locale not installed", with({{"LC_ALL", "xx_NOWHERE.UTF-8"}}, {}), Console::kUtf8},
      {"LANG=xx_YY.utf8 not installed", with({{"LANG", "xx_YY.utf8"}}, all), Console::kUtf8},
      {"a Shift-JIS locale not installed", with({{"LANG", "xx_YY.SJIS"}}, all), Console::kShiftJis},
  };
}

// A UTF-8 text as the console of `console` shows it.
std::string shown(Console console, std::string_view utf8) {
  return console == Console::kUtf8 ? std::string(utf8) : sjis(utf8);
}

TEST_F(EndToEnd, BannerUsageAndMessagesFollowTheLocale) {
  // File names are shown as given, whatever the console: one in UTF-8 and
  // one in Shift-JIS.
  const std::string utf8_name = "辞書.txt";
  const std::string sjis_name = sjis("辞書.txt");
  for (const LocaleCase& c : locale_cases(dir_.file("tmp"))) {
    const std::string banner_shown = shown(c.console, kBannerUtf8);

    RunResult r = run({"/C"}, c.options);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err, banner_shown + shown(c.console, kUsageUtf8)) << c.name;
    EXPECT_EQ(r.out, "") << c.name;

    for (const std::string& name : {utf8_name, sjis_name}) {
      r = run({name, "out.txt"}, c.options);
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.err, banner_shown + shown(c.console, "\nファイルがオープンできません。 FILE = ") +
                           name + "\n")
          << c.name;
    }

    r = run({"--help"}, c.options);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, shown(c.console, std::string(kUsageUtf8) + std::string(kHelpTailUtf8)))
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;

    // One line that a pipe can take, and nothing else.
    r = run({"/C", "in.txt", "--version", "out.txt"}, c.options);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, shown(c.console, kVersionUtf8)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_FALSE(has("out.txt")) << c.name;
  }
}

// The caret stands under the offending byte as the console shows the line:
// a kana is three bytes of UTF-8 but two columns, as it is two bytes and
// two columns in Shift-JIS.
TEST_F(EndToEnd, CaretOfABadSpecificationInBothEncodings) {
  struct Case {
    std::string spec;
    size_t bytes_before;  // the Shift-JIS console's columns
    size_t utf8_columns;
  };
  const std::vector<Case> cases = {
      {"A.TXT++B.TXT", 6, 6},     {"かな.txt]", 10, 8},
      {"[かな.txt]x", 12, 10},    {"ｶﾅ.txt]", 10, 6},  // half-width katakana: one column each
      {"か\u3099な.txt]", 13, 8},                      // the combining mark takes none
      {sjis("かな") + "]", 4, 4},                      // bytes that are not UTF-8: one each
  };
  put("out.txt", "old");
  for (const LocaleCase& c : locale_cases(dir_.file("tmp"))) {
    for (const Case& spec : cases) {
      const RunResult r = run({spec.spec, "out.txt"}, c.options);
      const size_t columns = c.console == Console::kUtf8 ? spec.utf8_columns : spec.bytes_before;
      EXPECT_EQ(r.status, 1) << c.name << " " << spec.spec;
      EXPECT_EQ(r.err, shown(c.console, kBannerUtf8) +
                           shown(c.console, "\nファイル名指定に誤りがあります。\n") + spec.spec +
                           "\n" + std::string(columns, ' ') + "^\n")
          << c.name << " " << spec.spec;
    }
  }
  EXPECT_EQ(get("out.txt"), "old");
}

// The locale changes the console's texts and nothing else: the same run
// gives the same progress, output and log. "?" matches one byte under every
// locale, never the three of a UTF-8 "あ", and the counts are plain digits.
TEST_F(EndToEnd, TheLocaleChangesNothingButTheTexts) {
  std::string words;
  for (int k = 0; k < 1200; ++k) words += k % 2 ? "かき\n" : "あい\n";
  put("a.txt", dos_text(words + "abc\n"));
  put("あ.txt", dos_text("う\n"));
  std::string expected_out;
  bool first = true;
  for (const LocaleCase& c : locale_cases(dir_.file("tmp"))) {
    erase("DEL_WORD.!!!");
    const RunResult r = run({"?.txt", "sorted.txt"}, c.options);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, shown(c.console, kBannerUtf8)) << c.name;
    EXPECT_EQ(get("sorted.txt"), dos_text("あい\nかき\n")) << c.name;
    EXPECT_EQ(log(), "a.txt    1201 : Invalid word : abc\r\n") << c.name;
    if (first) expected_out = r.out;
    first = false;
    EXPECT_EQ(r.out, expected_out) << c.name;
  }
  EXPECT_NE(expected_out.find("1201/  1201 line(s)"), std::string::npos) << expected_out;
}

// The short ways to ask for help, alone on the command line, are --help:
// the help on standard output, nothing else done.
TEST_F(EndToEnd, ShortHelpRequestsPrintTheHelp) {
  for (const std::string arg : {"-h", "-H", "/h", "/?", "-?"}) {
    const RunResult r = run({arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.out, sjis(std::string(kUsageUtf8) + std::string(kHelpTailUtf8))) << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
}

// An option the program does not know is named after the banner, one line
// each in the order given, and the run goes on without it; a command line
// that is wrong all the same shows the usage text alone.
TEST_F(EndToEnd, UnknownOptionsAreNamedAndTheRunGoesOn) {
  put("A.TXT", dos_text("さくら\nあい\n"));
  const auto warning = [](const std::string& option) {
    return sjis("知らないオプションです。無視します。 OPTION = ") + option + "\n";
  };
  RunResult r = run({"--no-sort", "A.TXT", "-v", "out.txt", "/X"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner() + warning("--no-sort") + warning("-v") + warning("/X"));
  EXPECT_EQ(get("out.txt"), dos_text("あい\nさくら\n"));  // sorted: --no-sort is not /NS

  r = run({"--quiet", "A.TXT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, banner() + usage());
}

// An answer that cannot be written is an error, not a success.
TEST_F(EndToEnd, VersionOnAFullDeviceFails) {
  const pid_t pid = spawn_termsift({"--version"}, {}, "/dev/full", io_.file("stderr"));
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  EXPECT_EQ(read_file(io_.file("stderr")), sjis("\nファイルアクセスエラーです。 FILE = stdout\n"));
}

}  // namespace
}  // namespace termsift::testing
