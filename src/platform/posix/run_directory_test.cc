#include "platform/run_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

// A directory of its own, mode 0700, named as run directories are, that
// holds the run files and goes with them.
TEST(RunDirectoryTest, MadeFreshAndRemovedWithItsFiles) {
  TempDir temp;
  write_file(temp.file("other.txt"), "not the run's");
  std::string name;
  {
    RunDirectory directory;
    ASSERT_EQ(directory.make(temp.path(), "shown/"), std::nullopt);
    std::vector<std::string> names = names_in(temp.path());
    ASSERT_EQ(names.size(), 2u);
    name = names[0] == "other.txt" ? names[1] : names[0];
    EXPECT_TRUE(is_run_directory_name(name)) << name;
    struct stat st;
    ASSERT_EQ(::lstat(temp.file(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(directory.file_path(12), "shown/" + name + "/SF0012.TMP");

    directory.reserve_numbers_below(6);
    for (int number : {0, 1}) {
      const int fd = directory.create_file(number);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "0\n", 2), 2);
      ::close(fd);
    }
    EXPECT_TRUE(directory.rename_file(1, 5));
    EXPECT_EQ(names_in(temp.file(name)), (std::vector<std::string>{"SF0000.TMP", "SF0005.TMP"}));
    const int fd = directory.open_file(5);
    ASSERT_GE(fd, 0);
    char bytes[4] = {};
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), 2);
    ::close(fd);
    EXPECT_TRUE(directory.remove_file(5));
    EXPECT_FALSE(directory.remove_file(5));
    EXPECT_LT(directory.open_file(5), 0);
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"other.txt"});
}

// A link planted at a run file's name is replaced, never followed.
TEST(RunDirectoryTest, PlantedLinkAtARunFileIsReplaced) {
  TempDir temp;
  const std::string victim = temp.file("victim");
  write_file(victim, "keep");
  RunDirectory directory;
  ASSERT_EQ(directory.make(temp.path(), ""), std::nullopt);
  std::string name;
  for (const std::string& n : names_in(temp.path())) {
    if (is_run_directory_name(n)) name = n;
  }
  const std::string run = temp.file(name + "/SF0000.TMP");
  ASSERT_EQ(::symlink(victim.c_str(), run.c_str()), 0);
  directory.reserve_numbers_below(1);
  const int fd = directory.create_file(0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0\n", 2), 2);
  ::close(fd);
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(read_file(run), "0\n");
  struct stat st;
  ASSERT_EQ(::lstat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What dead runs left in the temp directory goes: run files directly in it
// numbered from 0 up to the first gap, and run directories of the user
// that no process holds. Anything else stays: a held directory, another
// user's, a name that only looks like one, a link to a directory, and
// directories of the user that have such a name but not a run's mode or
// hold more than run files.
TEST(RunDirectoryTest, LeftoversOfDeadRunsAreRemoved) {
  TempDir temp;
  TempDir elsewhere;
  for (const char* name : {"SF0000.TMP", "SF0001.TMP", "SF0003.TMP"}) {
    write_file(temp.file(name), "x");
  }
  const auto make_dir = [&](const std::string& name) {
    EXPECT_EQ(::mkdir(temp.file(name).c_str(), 0700), 0) << name;
    write_file(temp.file(name + "/SF0000.TMP"), "0\n");
  };
  make_dir("termsift-dead01");
  make_dir("termsift-held01");
  make_dir("termsift-long001");
  make_dir("termsift-other1");
  make_dir("termsift-notes1");
  write_file(temp.file("termsift-notes1/notes.txt"), "mine");
  make_dir("termsift-shown1");
  ASSERT_EQ(::chmod(temp.file("termsift-shown1").c_str(), 0755), 0);
  write_file(elsewhere.file("SF0000.TMP"), "0\n");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), temp.file("termsift-link01").c_str()), 0);
  const bool other_user = ::geteuid() == 0;
  if (other_user) {
    ASSERT_EQ(::chown(temp.file("termsift-other1").c_str(), 65534, 65534), 0);
  }
  // Any process's lock keeps a directory: a lock of its own open file is
  // as good as another process's.
  const int held = ::open(temp.file("termsift-held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);

  RunDirectory directory;
  ASSERT_EQ(directory.make(temp.path(), ""), std::nullopt);
  ::close(held);
  std::vector<std::string> left;
  for (const std::string& name : names_in(temp.path())) {
    if (!is_run_directory_name(name) || names_in(temp.file(name)) != std::vector<std::string>{}) {
      left.push_back(name);
    }
  }
  std::vector<std::string> expected = {"SF0003.TMP",       "termsift-held01", "termsift-link01",
                                       "termsift-long001", "termsift-notes1", "termsift-shown1"};
  if (other_user) expected.push_back("termsift-other1");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(file_exists(elsewhere.file("SF0000.TMP")));
  EXPECT_EQ(names_in(temp.file("termsift-notes1")),
            (std::vector<std::string>{"SF0000.TMP", "notes.txt"}));
}

// A temp directory that cannot take the run directory fails at once, with
// the reason.
TEST(RunDirectoryTest, TempDirectoryThatCannotTakeItIsRefused) {
  TempDir temp;
  write_file(temp.file("file"), "x");
  ASSERT_EQ(::mkdir(temp.file("ro").c_str(), 0500), 0);
  struct Case {
    std::string path;
    int error;
  };
  std::vector<Case> cases = {{temp.file("missing"), ENOENT}, {temp.file("file"), ENOTDIR}};
  // Permission bits do not stop root.
  if (::geteuid() != 0) cases.push_back({temp.file("ro"), EACCES});
  for (const Case& c : cases) {
    RunDirectory directory;
    EXPECT_EQ(directory.make(c.path, ""), c.error) << c.path;
  }
  EXPECT_EQ(names_in(temp.file("ro")), std::vector<std::string>{});
}

}  // namespace
}  // namespace termsift
