/*
 * Checks how the POSIX console code reads its settings from the environment: the encoding from the
 * locale variables, the width from COLUMNS. The encoding tests walk tables of variable settings;
 * for each row a fresh LocaleEnvironment clears the variables, the row's own are set, and the
 * answer of console_encoding_of_locale() is compared. The width test changes COLUMNS directly and
 * puts it back itself. The environment belongs to the whole process, so a setting left behind
 * would reach later cases and tests.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::locale_installed;

// Sets the locale variables for one test and puts them back after it.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      // Copied before the unsetenv below, as the pointer from getenv need not outlive a change to
      // the environment. An unset variable is kept as nullopt, apart from one set to an empty
      // string, so that the destructor restores either state exactly.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  LocaleEnvironment(const LocaleEnvironment&) = delete;
  LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ConsoleTest, TheLocaleVariablesChooseTheEncoding) {
  if (!locale_installed("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    ConsoleEncoding expected;
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, ConsoleEncoding::kShiftJis},
      {"LC_ALL UTF-8", {{"LC_ALL", "C.UTF-8"}}, ConsoleEncoding::kUtf8},
      {"LC_ALL in the other spelling", {{"LC_ALL", "C.utf8"}}, ConsoleEncoding::kUtf8},
      {"LC_ALL C", {{"LC_ALL", "C"}}, ConsoleEncoding::kShiftJis},
      {"LC_ALL POSIX", {{"LC_ALL", "POSIX"}}, ConsoleEncoding::kShiftJis},
      {"LC_ALL over LANG", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, ConsoleEncoding::kShiftJis},
      {"LC_CTYPE over LANG", {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, ConsoleEncoding::kUtf8},
      {"LANG alone", {{"LANG", "C.UTF-8"}}, ConsoleEncoding::kUtf8},
      {"an empty LC_ALL counts as unset",
       {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}},
       ConsoleEncoding::kUtf8},
  };
  for (const Case& c : cases) {
    // Made anew for each case: an LC_ALL left by one row would otherwise override the LANG of a
    // later one.
    const LocaleEnvironment environment;
    for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
    EXPECT_EQ(console_encoding_of_locale(), c.expected) << c.name;
    // The process keeps the C locale whatever the answer.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << c.name;
  }
}

// Needs no installed locale, so it does not skip: the answer must come from the text of the name.
// Only a codeset between the dot and any "@" counts, so "xx_YY.utf-8@euro" is UTF-8 and
// "xx_YY@UTF-8" is not.
TEST(ConsoleTest, ALocaleNotInstalledGoesByItsName) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    ConsoleEncoding expected;
  };
  const std::vector<Case> cases = {
      {"a locale not installed goes by its codeset",
       {{"LC_ALL", "xx_NOWHERE.UTF-8"}},
       ConsoleEncoding::kUtf8},
      {"the codeset's other spelling, any case", {{"LANG", "xx_YY.Utf8"}}, ConsoleEncoding::kUtf8},
      {"a modifier after the codeset", {{"LANG", "xx_YY.utf-8@euro"}}, ConsoleEncoding::kUtf8},
      {"a codeset that only begins like UTF-8",
       {{"LANG", "xx_YY.UTF-16"}},
       ConsoleEncoding::kShiftJis},
      {"another codeset not installed", {{"LANG", "xx_YY.ISO-8859-1"}}, ConsoleEncoding::kShiftJis},
      {"no codeset at all", {{"LANG", "xx_YY"}}, ConsoleEncoding::kShiftJis},
      {"UTF-8 as a modifier is no codeset", {{"LANG", "xx_YY@UTF-8"}}, ConsoleEncoding::kShiftJis},
      {"the variable that counts is the first set",
       {{"LC_ALL", "xx_YY.SJIS"}, {"LANG", "C.UTF-8"}},
       ConsoleEncoding::kShiftJis},
  };
  for (const Case& c : cases) {
    const LocaleEnvironment environment;
    for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
    EXPECT_EQ(console_encoding_of_locale(), c.expected) << c.name;
  }
}

TEST(ConsoleTest, TheTerminalWidthFallsBackOnColumns) {
  if (::isatty(STDOUT_FILENO) == 1) GTEST_SKIP() << "standard output is a terminal";
  const char* saved = ::getenv("COLUMNS");
  // A copy, since the loop overwrites the variable; afterwards `saved` is only tested for null, to
  // tell unset from empty.
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* columns;  // null: unset
    size_t expected;
  };
  // The whole value must be a number: "12x" is expected to give 0, not 12, the same answer as for
  // an unset variable.
  for (const Case& c : {Case{"57", 57}, Case{"abc", 0}, Case{"", 0}, Case{"-3", 0}, Case{"12x", 0},
                        Case{nullptr, 0}}) {
    if (c.columns) {
      ::setenv("COLUMNS", c.columns, 1);
    } else {
      ::unsetenv("COLUMNS");
    }
    EXPECT_EQ(terminal_columns(), c.expected) << (c.columns ? c.columns : "unset");
  }
  if (saved) {
    ::setenv("COLUMNS", kept.c_str(), 1);
  } else {
    ::unsetenv("COLUMNS");
  }
}

}  // namespace
}  // namespace termsift
