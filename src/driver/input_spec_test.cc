// ctest labels for this file: posix
#include "driver/input_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"
#include "ui/fatal_error.h"

namespace termsift {
namespace {

using testing::sjis;
using testing::TempDir;
using testing::write_file;

std::string describe(const InputList& list) {
  std::string text;
  for (const InputEntry& e : list) {
    text += e.path + (e.role == InputRole::kSubtract ? " -" : " +");
    if (e.form) text += " " + std::to_string(static_cast<int>(*e.form));
    text += ";";
  }
  return text;
}

struct Parsed {
  InputList list;
  std::string warnings;
};

// Gathers the warnings in one string beside the list; a FatalError passes through, which error_of
// relies on.
Parsed parse(const std::string& spec) {
  Parsed parsed;
  parsed.list = parse_input_spec(spec, [&](std::string_view w) { parsed.warnings += w; });
  return parsed;
}

// The text of the FatalError that parsing throws, or "" when it parses.
std::string error_of(const std::string& spec) {
  try {
    parse(spec);
  } catch (const FatalError& e) {
    EXPECT_EQ(e.status(), kExitFatal);
    return e.text();
  }
  return "";
}

TEST(InputSpecTest, NamesOperatorsAndBrackets) {
  struct Case {
    std::string spec;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"A.TXT", "A.TXT +;"},
      {"A.TXT+B.TXT-C.TXT", "A.TXT +;B.TXT +;C.TXT -;"},
      {"A.TXT-B.TXT+C.TXT", "A.TXT +;B.TXT -;C.TXT +;"},
      {"[A-1.TXT]+C.TXT", "A-1.TXT +;C.TXT +;"},
      {"[X+Y]", "X+Y +;"},
      {"[A.TXT]-[B.TXT]", "A.TXT +;B.TXT -;"},
      {"[]", " +;"},
      {"MISSING.TXT", "MISSING.TXT +;"},  // not looked for here
      {"dir*x/A.TXT", "dir*x/A.TXT +;"},  // a '*' before the last '/' is plain
      {"/abs/path/A.TXT-/abs/B", "/abs/path/A.TXT +;/abs/B -;"},
      // A form's name and ':' before the brackets: the form of that name.
      {"euc:[old.txt]", "old.txt + 3;"},
      {"A.TXT-COD:[B-1]+sjis:[C]", "A.TXT +;B-1 - 1;C + 0;"},
      {"utf16le:[x]+utf16:[y]+UTF8:[z]", "x + 5;y + 4;z + 2;"},
      // Without brackets a ':' is part of the name.
      {"euc:old.txt", "euc:old.txt +;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse(c.spec).list), c.expected) << c.spec;
  }
}

TEST(InputSpecTest, SyntaxErrorsPutTheCaretUnderTheOffendingByte) {
  struct Case {
    std::string spec;
    size_t spaces;
  };
  const std::vector<Case> cases = {
      {"A.TXT++B.TXT", 6},
      {"A.TXT-", 6},
      {"+A.TXT", 0},
      {"[A.TXT", 6},
      {"[A.TXT]B.TXT", 7},
      {"A[1].TXT", 1},
      {"[A[B]", 2},
      {"]A", 0},
      {"", 0},
      {"-", 0},
      {"A+]", 2},
      {"[A]]", 3},
      // The trail byte of the long-vowel mark is '[', even in brackets.
      {"[" + sjis("ー") + "]", 2},
      // Only a form's name may stand before brackets.
      {"latin1:[A]", 7},
      {"euc[A]", 3},
      {"euc::[A]", 5},
      {"euc:[A]euc:[B]", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.spec), sjis("\nファイル名指定に誤りがあります。\n") + c.spec + "\n" +
                                    std::string(c.spaces, ' ') + "^\n")
        << c.spec;
  }
}

TEST(InputSpecTest, WildcardsExpandToNonEmptyRegularFilesInByteOrder) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  write_file(d + "B.DIC", "b");
  write_file(d + "A.DIC", "a");
  write_file(d + "E.DIC", "");                              // empty: skipped silently
  write_file(d + ".H.DIC", "hidden");                       // hidden: not matched
  write_file(d + "a.dic", "lower");                         // case-sensitive
  ::mkdir((d + "D.DIC").c_str(), 0700);                     // a directory: not a file
  ::symlink((d + "A.DIC").c_str(), (d + "L.DIC").c_str());  // a link to a file counts
  write_file(d + "Z.DEL", "");
  write_file(d + "X.DEL", "x");
  write_file(d + "Y.DEL", "y");

  Parsed p = parse(d + "*.DIC");
  EXPECT_EQ(describe(p.list), d + "A.DIC +;" + d + "B.DIC +;" + d + "L.DIC +;");
  EXPECT_EQ(p.warnings, "");

  // The operator before a pattern gives its role to every match, here X.DEL and Y.DEL.
  p = parse(d + "A.DIC-" + d + "?.DEL");
  EXPECT_EQ(describe(p.list), d + "A.DIC +;" + d + "X.DEL -;" + d + "Y.DEL -;");

  // A pattern without a directory searches the current one.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // Brackets protect operators, not wildcards, so [?.DEL] is still expanded.
  p = parse("[?.DEL]+B*");
  // The working directory belongs to the whole process, so it is put back before the list is
  // compared.
  EXPECT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(describe(p.list), "X.DEL +;Y.DEL +;B.DIC +;");
}

TEST(InputSpecTest, PatternWithoutMatchWarnsAndAnEmptyListIsFatal) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  write_file(d + "A.TXT", "a");
  Parsed p = parse(d + "NONE*.TXT+" + d + "A.TXT");
  EXPECT_EQ(describe(p.list), d + "A.TXT +;");
  EXPECT_EQ(p.warnings, sjis("\nファイルが見つかりません。 FILE = ") + d + "NONE*.TXT\n");

  write_file(d + "E1.TXT", "");
  const std::string spec = d + "E*.TXT";  // matches, but only empty files
  EXPECT_EQ(error_of(spec), sjis("\nファイルが見つかりません。 FILE = ") + spec + "\n");
}

TEST(InputSpecTest, AtMost128Entries) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  // The names run from F1000 to F1127, so F9999 below sorts after them and is the 129th match.
  for (int i = 0; i < 128; ++i) write_file(d + "F" + std::to_string(1000 + i), "x");
  EXPECT_EQ(parse(d + "F*").list.size(), 128u);

  // The 129th match counts even though it would be skipped for its size.
  write_file(d + "F9999", "");
  EXPECT_EQ(error_of(d + "F*"), sjis("\n指定ファイルが多すぎます。\n"));

  std::string spec = "A";
  // One A and 127 more make 128 entries; repeated names are not merged.
  for (int i = 1; i < 128; ++i) spec += "+A";
  EXPECT_EQ(parse(spec).list.size(), 128u);
  EXPECT_EQ(error_of(spec + "-A"), sjis("\n指定ファイルが多すぎます。\n"));
}

}  // namespace
}  // namespace termsift
