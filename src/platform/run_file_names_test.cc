/*
 * Checks that format_run_file_name() gives the same bytes and length as printf, and that the two
 * recognisers tell well-formed names from near misses. Each check runs over a table, and the
 * recogniser tests print the name that failed.
 */
#include "platform/run_file_names.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace termsift {
namespace {

TEST(RunFileNameTest, NamesAsPrintfWould) {
  for (const std::string directory : {"", "/tmp/some dir/"}) {
    // Four digits are a minimum and not a limit: 7 gives SF0007.TMP, 10000 gives SF10000.TMP.
    for (int number : {0, 7, 42, 999, 9999, 10000, 123456, INT_MAX}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%sSF%04d.TMP", directory.c_str(), number);
      char name[64];
      EXPECT_EQ(format_run_file_name(name, sizeof name, directory, number),
                std::string(expected).size());
      EXPECT_STREQ(name, expected);
    }
  }
  // Ten characters and the NUL fill these 11 bytes exactly; a directory of one character needs 12.
  char small[11];
  EXPECT_EQ(format_run_file_name(small, sizeof small, "", 0), 10u);  // just fits
  EXPECT_EQ(format_run_file_name(small, sizeof small, "/", 0), 0u);
}

TEST(RunFileNameTest, TellsRunFileNames) {
  struct Case {
    const char* name;
    bool run_file;
  };
  const std::vector<Case> cases = {
      {"SF0000.TMP", true},   {"SF12345.TMP", true},  {"SF000.TMP", false},
      {"SF00a0.TMP", false},  {"sf0000.TMP", false},  {"SF0000.tmp", false},
      {"XSF0000.TMP", false}, {"SF0000.TMPX", false}, {"SF.TMP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_run_file_name(c.name), c.run_file) << c.name;
}

TEST(RunFileNameTest, TellsRunDirectoryNames) {
  struct Case {
    const char* name;
    bool run_directory;
  };
  // "xtermsift-abcde" has the right total length of 15, so a test of the length alone would pass
  // it.
  const Case cases[] = {
      {"termsift-aZ09xy", true},   {"termsift-ABCDEF", true},  {"termsift-abcde", false},
      {"termsift-abcdefg", false}, {"termsift-abc.ef", false}, {"termsift-", false},
      {"Termsift-abcdef", false},  {"xtermsift-abcde", false}, {"SF0000.TMP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_run_directory_name(c.name), c.run_directory) << c.name;
}

}  // namespace
}  // namespace termsift
