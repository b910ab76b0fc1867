#include "driver/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/fatal_error.h"

namespace termsift {
namespace {

// Parsing starts at argv[1], so a program name goes in front. The settings are created anew on
// each call because parse_options requires them at their defaults and changes just what the
// arguments name.
Settings parse(std::vector<const char*> args) {
  args.insert(args.begin(), "termsift");
  Settings settings;
  parse_options(static_cast<int>(args.size()), args.data(), settings);
  return settings;
}

// The settings as one comparable text.
std::string describe(const Settings& s) {
  // 0 full-width, 1 COD, 2 the form of the first input, 3 UTF-8, 4 EUC-JP.
  const int out_format = !s.out_form                             ? 2
                         : *s.out_form == DictionaryForm::kCod   ? 1
                         : *s.out_form == DictionaryForm::kUtf8  ? 3
                         : *s.out_form == DictionaryForm::kEucJp ? 4
                                                                 : 0;
  return "out_format=" + std::to_string(out_format) + " nd=" + std::to_string(s.no_dup_check) +
         " nk=" + std::to_string(s.conversion.no_kana_fold) + " ns=" + std::to_string(s.no_sort) +
         " nx=" + std::to_string(s.conversion.no_cross) +
         " tc=" + std::to_string(s.keep_top_comments) + " in=" + s.input_spec +
         " out=" + s.out_path;
}

TEST(OptionsTest, LettersAndPositions) {
  struct Case {
    std::vector<const char*> args;
    std::string expected;
  };
  // describe puts the two paths last, so the cases with files A and B can share this ending.
  const std::string plain = " in=A out=B";
  // Letters count in either case and words are cut to their first letters: "-cod" is /C, "-euc" is
  // /E, "/NSX" is /NS. Options may stand before, between or after the files. Of several output
  // forms the last wins, so /E followed by /NC gives 0, while /ND beside them still sets nd. A
  // lone "-" or "/N" has its null byte where a letter is looked for, which matches none.
  const std::vector<Case> cases = {
      {{"A", "B"}, "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/C", "A", "B"}, "out_format=1 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"-cod", "A", "B"}, "out_format=1 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/nc", "A", "B"}, "out_format=0 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"-NC", "A", "B"}, "out_format=0 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/C", "/NC", "A", "B"}, "out_format=0 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/NC", "/C", "A", "B"}, "out_format=1 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/U", "A", "B"}, "out_format=3 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"A", "-utf8", "B"}, "out_format=3 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/C", "/U", "A", "B"}, "out_format=3 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/U", "/NC", "A", "B"}, "out_format=0 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/U", "A", "B", "/c"}, "out_format=1 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/E", "A", "B"}, "out_format=4 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"A", "-euc", "B"}, "out_format=4 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/U", "/E", "A", "B"}, "out_format=4 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"/E", "/NC", "/ND", "A", "B"}, "out_format=0 nd=1 nk=0 ns=0 nx=0 tc=0" + plain},
      {{"A", "/nd", "B", "/Nk"}, "out_format=2 nd=1 nk=1 ns=0 nx=0 tc=0" + plain},
      {{"/NSX", "-nX", "A", "B"}, "out_format=2 nd=0 nk=0 ns=1 nx=1 tc=0" + plain},
      {{"A", "B", "/TCX"}, "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=1" + plain},
      // Unknown or incomplete options change nothing.
      {{"/N", "/T", "/TX", "/NZ", "/X", "-", "/", "A", "B"},
       "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      // "-B" is an option.
      {{"A", "-B", "B"}, "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=0" + plain},
      // A slash word is an option only without a second slash.
      {{"/tmp", "/x/A", "/y/B"}, "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=0 in=/x/A out=/y/B"},
      {{"/C/", "A"}, "out_format=2 nd=0 nk=0 ns=0 nx=0 tc=0 in=/C/ out=A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse(c.args)), c.expected) << ::testing::PrintToString(c.args);
  }
}

// Fewer than two file arguments, or more: a shell glob that matched three
// dictionaries gives four names, and the third must not be overwritten.
TEST(OptionsTest, FormOfTheInputsTheLastOneWins) {
  struct Case {
    std::vector<const char*> args;
    std::optional<NamedForm> expected;
  };
  const Case cases[] = {
      {{"A", "B"}, std::nullopt},
      {{"/F:euc", "A", "B"}, NamedForm::kEucJp},
      {{"-f:SJIS", "A", "B"}, NamedForm::kShiftJis},
      {{"A", "/F:cod", "B", "/F:utf16be"}, NamedForm::kUtf16Be},
      // Without ':' the letter is ignored, as every unknown option is.
      {{"/Feuc", "A", "B"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args).in_form, c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(OptionsTest, CommandLinesWithoutExactlyTwoFilesThrowTheUsage) {
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"A"},
      {"/C", "A"},
      {"A", "-B"},
      {"/C", "/NC"},
      {"A", "B", "C"},
      {"/NS", "d1.txt", "d2.txt", "d3.txt", "merged.txt"},
      {"/C/", "A", "B"},
      // /F with a name of no form.
      {"/F:latin1", "A", "B"},
      {"/F:", "A", "B"},
  };
  for (const auto& args : cases) {
    try {
      parse(args);
      ADD_FAILURE() << "no usage for " << ::testing::PrintToString(args);
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status(), kExitUsage);
      EXPECT_EQ(e.text(), usage_text());
    }
  }
}

// Every option the program does not act on is kept, as given, to be named:
// a typo, a GNU-style long option, a letter that means nothing here.
TEST(OptionsTest, UnknownOptionsAreKeptInOrder) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> unknown;
  };
  const std::vector<Case> cases = {
      {{"/C", "/NC", "/ND", "/NK", "/NS", "/NX", "/TC", "/U", "/E", "A", "B"}, {}},
      {{"-cod", "/nsx", "-TCX", "A", "B"}, {}},
      {{"--no-sort", "A", "B"}, {"--no-sort"}},
      {{"A", "-v", "B", "--quiet"}, {"-v", "--quiet"}},
      {{"/X", "--ns", "/N", "/NZ", "/T", "/TX", "-", "/", "A", "B"},
       {"/X", "--ns", "/N", "/NZ", "/T", "/TX", "-", "/"}},
      {{"-h", "A", "B"}, {"-h"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args).unknown_options, c.unknown) << ::testing::PrintToString(c.args);
  }
}

TEST(OptionsTest, HelpAndVersionAreWholeArgumentsOnly) {
  struct Case {
    std::vector<const char*> args;
    InfoRequest expected;
  };
  const std::vector<Case> cases = {
      {{"--help"}, InfoRequest::kHelp},
      {{"--version"}, InfoRequest::kVersion},
      {{"/C", "A", "--help", "B"}, InfoRequest::kHelp},  // anywhere
      {{"--version", "--help"}, InfoRequest::kVersion},  // the first wins
      {{"--help", "--version"}, InfoRequest::kHelp},
      // Everything else is an option letter or a file.
      {{}, InfoRequest::kNone},
      {{"A", "B"}, InfoRequest::kNone},
      {{"--HELP", "--Version", "-help", "/help", "--h", "--helps", "--version=1"},
       InfoRequest::kNone},
      {{"[--help]", "x/--version"}, InfoRequest::kNone},
      // The short ways of Unix and of DOS, alone on the command line.
      {{"-h"}, InfoRequest::kHelp},
      {{"-H"}, InfoRequest::kHelp},
      {{"/h"}, InfoRequest::kHelp},
      {{"/H"}, InfoRequest::kHelp},
      {{"-?"}, InfoRequest::kHelp},
      {{"/?"}, InfoRequest::kHelp},
      {{"-h", "A", "B"}, InfoRequest::kNone},
      {{"A", "/?"}, InfoRequest::kNone},
      {{"-hx"}, InfoRequest::kNone},
      {{"/?x"}, InfoRequest::kNone},
      {{"h"}, InfoRequest::kNone},
      {{"?"}, InfoRequest::kNone},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "termsift");
    EXPECT_EQ(find_info_request(static_cast<int>(argv.size()), argv.data()), c.expected)
        << ::testing::PrintToString(c.args);
  }
  // argv[0] is the program, never a request.
  const std::vector<const char*> named = {"--help", "A", "B"};
  EXPECT_EQ(find_info_request(3, named.data()), InfoRequest::kNone);
}

}  // namespace
}  // namespace termsift
