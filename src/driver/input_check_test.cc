/*
 * Calls bracketed_spelling on lists already split, with a set of names in place of the file
 * system, so no file is created and each case decides which joined names exist.
 */
#include "driver/input_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace termsift {
namespace {

TEST(BracketedSpellingTest, RejoinsTheRunAroundTheFailedName) {
  struct Case {
    const char* name;
    InputList inputs;  // as "a+b-c" splits
    size_t failed;
    std::set<std::string> existing;
    std::optional<std::string> expected;
  };
  // With x, y and z and failed 1, the run of length 3 is asked for first, so x-y-z wins although
  // x-y exists too. With a, b and c and failed 2, the runs tried are a+b+c and b+c; a+b is not
  // asked for, as it ends before the failed entry.
  const Case cases[] = {
      {"joined by a minus",
       {{"big.txt"}, {"fruit", InputRole::kSubtract}, {"list.txt", InputRole::kSubtract}},
       1,
       {"big.txt", "fruit-list.txt"},
       "[fruit-list.txt]"},
      {"joined by a plus", {{"fruit"}, {"list.txt"}}, 0, {"fruit+list.txt"}, "[fruit+list.txt]"},
      {"the failed name last in the run",
       {{"a"}, {"my", InputRole::kSubtract}, {"words"}},
       2,
       {"my+words"},
       "[my+words]"},
      {"the longest run that names a file",
       {{"x"}, {"y", InputRole::kSubtract}, {"z", InputRole::kSubtract}},
       1,
       {"x-y", "x-y-z"},
       "[x-y-z]"},
      {"a run without the failed name does not count",
       {{"a"}, {"b"}, {"c"}},
       2,
       {"a+b"},
       std::nullopt},
      {"nothing to join", {{"missing.txt"}}, 0, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto exists = [&c](const std::string& name) { return c.existing.count(name) > 0; };
    EXPECT_EQ(bracketed_spelling(c.inputs, c.failed, exists), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace termsift
