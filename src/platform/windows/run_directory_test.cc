/*
 * Drives RunDirectory against real directories and judges it by the names left on disk. One test
 * takes a single run from make() through its numbered files to remove(), another lets a second
 * make() clean up beside a run that still lives, and the last gives make() a directory that is not
 * there. Each test has a TempDir of its own, so a listing holds only what the runs and the test
 * put in it.
 */
#include "platform/run_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::file_exists;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(WindowsRunDirectoryTest, FilesByNumberInAPrivateDirectoryThatGoesWithThem) {
  TempDir dir;
  const std::string temp = dir.path() + "\\";
  RunDirectory run;
  ASSERT_FALSE(run.make(dir.path(), temp));
  const std::vector<std::string> made = names_in(dir.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(is_run_directory_name(made[0])) << made[0];
  EXPECT_EQ(run.file_path(7), temp + made[0] + "\\SF0007.TMP");

  run.reserve_numbers_below(2);
  const int out = run.create_file(0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::_write(out, "word\r\n", 6), 6);
  ASSERT_EQ(::_close(out), 0);
  ASSERT_TRUE(run.rename_file(0, 1));
  // The rename left nothing under number 0, so the delete fails and reports false.
  EXPECT_FALSE(run.remove_file(0));
  EXPECT_EQ(read_file(run.file_path(1)), "word\r\n");
  const int in = run.open_file(1);
  ASSERT_GE(in, 0);
  char bytes[8] = {};
  // Four letters, CR and LF: a descriptor in text mode would fold the line end and return 5.
  EXPECT_EQ(::_read(in, bytes, sizeof bytes), 6);
  ::_close(in);
  // The run holds its directory: no one removes it while the run lives.
  EXPECT_FALSE(::RemoveDirectoryW(to_wide(temp + made[0]).c_str()));

  // No run file's name: remove() deletes its numbered files, finds the directory still not empty,
  // and then has to list it and delete this one too.
  write_file(temp + made[0] + "\\stray.txt", "x");
  run.remove();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsRunDirectoryTest, ClearsWhatDeadRunsLeftButNeverALiveRunsFiles) {
  TempDir dir;
  const std::string temp = dir.path() + "\\";
  RunDirectory live;
  ASSERT_FALSE(live.make(dir.path(), temp));
  const std::string live_name = names_in(dir.path())[0];
  live.reserve_numbers_below(1);
  const int held = live.create_file(0);
  ASSERT_GE(held, 0);
  ::_close(held);

  // This one holds run files only, so it goes; notes.txt in the next makes the count of run files
  // differ from the count of all entries, and that directory stays whole.
  std::filesystem::create_directory(temp + "termsift-dead01");
  write_file(temp + "termsift-dead01\\SF0000.TMP", "x");
  std::filesystem::create_directory(temp + "termsift-keep01");
  write_file(temp + "termsift-keep01\\notes.txt", "x");
  // make() deletes loose run files from 0 up and stops at the first number missing: 0 and 1 go, 2
  // is not there, so 3 stays.
  for (const char* name : {"SF0000.TMP", "SF0001.TMP", "SF0003.TMP"}) write_file(temp + name, "x");

  RunDirectory next;
  ASSERT_FALSE(next.make(dir.path(), temp));
  std::vector<std::string> left = names_in(dir.path());
  std::vector<std::string> expected = {"SF0003.TMP", "termsift-keep01", live_name};
  // The live run's name is random, so where it sorts is not known beforehand.
  std::sort(expected.begin(), expected.end());
  // The new run's own directory is the one name more.
  ASSERT_EQ(left.size(), expected.size() + 1) << ::testing::PrintToString(left);
  left.erase(std::remove_if(left.begin(), left.end(),
                            [&](const std::string& n) {
                              // The kept directory's name has the form of a run directory's too,
                              // so it needs its own exception here.
                              return is_run_directory_name(n) && n != live_name &&
                                     n != "termsift-keep01";
                            }),
             left.end());
  EXPECT_EQ(left, expected);
  // The file's descriptor was closed above: what protects it is the live run's handle on the
  // directory, which makes the open for DELETE fail.
  EXPECT_TRUE(file_exists(live.file_path(0)));
}

// make() returns the error of opening the temp directory before it deletes or creates anything, so
// the parent stays empty.
TEST(WindowsRunDirectoryTest, AMissingTempDirectoryFailsWithItsError) {
  TempDir dir;
  RunDirectory run;
  const std::optional<int> error = run.make(dir.path() + "\\missing", dir.path() + "\\missing\\");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ENOENT);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace termsift
