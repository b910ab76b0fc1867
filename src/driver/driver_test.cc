/*
 * Checks the choice of run-file directory as a plain function of two strings, then makes whole
 * runs in-process with a pool of one block, too few for the sort path but no hindrance to the
 * direct one.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "ui/fatal_error.h"

namespace termsift {
namespace {

using testing::file_exists;
using testing::sjis;
using testing::TempDir;
using testing::write_file;

TEST(DriverTest, TempDirComesFromTmpOrTheCurrentDirectory) {
  struct Case {
    std::optional<std::string> tmp;
    std::string cwd;
    std::string expected;
  };
  // With no variable and an empty current directory the result stays empty: a lone "/" would name
  // the root directory instead.
  const std::vector<Case> cases = {
      {std::nullopt, "/work", "/work/"}, {std::nullopt, "/", "/"},
      {"", "/work", "/work/"},  // set but empty counts as not set
      {"/tmp/", "/work", "/tmp/"},       {"/tmp", "/work", "/tmp/"},
      {"rel", "/work", "rel/"},          {std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prepare_temp_dir(c.tmp, c.cwd), c.expected);
  }
}

TEST(DriverTest, OneBlockOfMemoryIsTooLittleForTheSortPath) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  const std::string out = dir.file("out.txt");
  write_file(in, testing::dos_text("あ\n"));
  write_file(out, "old");
  const std::vector<const char*> argv = {"termsift", in.c_str(), out.c_str()};
  try {
    // The count must match the vector's entries, as no null pointer ends them.
    run_program(3, argv.data(), RunLimits{1});
    ADD_FAILURE() << "ran with one block";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text(), sjis("\nメモリの空き容量が足りません。\n"));
    EXPECT_EQ(e.status(), kExitFatal);
  }
  EXPECT_EQ(testing::read_file(out), "old");  // kept after the failure

  // The direct merge claims no pool.
  const std::vector<const char*> direct = {"termsift", "/NS", in.c_str(), out.c_str()};
  // Nothing catches here, so a FatalError from this run fails the test.
  run_program(4, direct.data(), RunLimits{1});
  EXPECT_EQ(testing::read_file(out), testing::dos_text("あ\n"));
}

}  // namespace
}  // namespace termsift
