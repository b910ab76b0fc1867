// The commit of the output and its reject log, through the shipped binary,
// with the failures of its system calls injected by strace: every failure
// that is not a kill leaves both old files or both new ones, never one of
// each, with a message that says what failed and names the file it
// concerns; a kill between the two renames leaves the new output beside
// the old log, and the next run sweeps what it left.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using Commit = EndToEnd;

std::string message(const char* text_utf8, const std::string& path) {
  return sjis(std::string("\n") + text_utf8 + " FILE = ") + path + "\n";
}
std::string disk_full(const std::string& path) { return message("ディスクがいっぱいです。", path); }
std::string access_error(const std::string& path) {
  return message("ファイルアクセスエラーです。", path);
}
std::string names_not_stored(const std::string& path) {
  return message("新しいファイルに置き換えましたが、ディスクへの記録を確かめられません。", path);
}

// Words and a comment line, so that the run writes both files.
std::string input_with_a_record() { return as_lines(words_from(0, 20)) + "\\ a comment\r\n"; }

enum class Left { kBothOld, kBothNew };

TEST_F(Commit, AFailureLeavesBothOldFilesOrBothNewOnes) {
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", input_with_a_record()}});
  ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(run({"A.TXT", "new.txt"}).status, 0);
  const std::string new_output = get("new.txt");
  const std::string new_log = log();
  erase("new.txt");
  // An unnamed new file is linked under a hidden name when stored, the log
  // first: the output's link is then the second, the old output's the
  // third, the old log's (tried when the old output's fails) the fourth;
  // a named one has only the old files' links.
  const bool unnamed = takes_unnamed_files(dir_.path());
  const std::string keeping_old = unnamed ? "3+" : "1+";
  struct Case {
    const char* label;
    std::string out;  // the output's name
    std::string calls;
    std::string injection;
    std::string err;  // after the banner
    Left left;
  };
  std::vector<Case> cases = {
      {"the log's rename fails", "o.txt", "rename", "error=EIO:when=2",
       access_error("DEL_WORD.!!!"), Left::kBothOld},
      {"the log's rename finds the quota full", "o.txt", "rename", "error=EDQUOT:when=2",
       disk_full("DEL_WORD.!!!"), Left::kBothOld},
      {"the log's rename, the output elsewhere", "sub/o.txt", "rename", "error=EIO:when=2",
       access_error("DEL_WORD.!!!"), Left::kBothOld},
      {"the output's rename finds the disk full", "o.txt", "rename", "error=ENOSPC:when=1",
       disk_full("o.txt"), Left::kBothOld},
      {"the output cannot be stored", "o.txt", "fdatasync", "error=EIO:when=2",
       access_error("o.txt"), Left::kBothOld},
      {"the log finds the disk full when stored", "o.txt", "fdatasync", "error=ENOSPC:when=1",
       disk_full("DEL_WORD.!!!"), Left::kBothOld},
      {"neither old file can be kept", "o.txt", "linkat", "error=EMLINK:when=" + keeping_old,
       access_error("o.txt"), Left::kBothOld},
      {"the directory sync after the renames", "o.txt", "fsync", "error=EIO:when=1",
       names_not_stored("o.txt"), Left::kBothNew},
      {"the log's directory sync, the output elsewhere", "sub/o.txt", "fsync", "error=EIO:when=2",
       names_not_stored("DEL_WORD.!!!"), Left::kBothNew},
  };
  if (unnamed) {
    cases.push_back({"naming the new output finds the disk full", "o.txt", "linkat",
                     "error=ENOSPC:when=2", disk_full("o.txt"), Left::kBothOld});
  }
  for (const Case& c : cases) {
    put(c.out, "an old output");
    put("DEL_WORD.!!!", "an old log");
    const RunResult r = run_bounded({"A.TXT", c.out}, under_strace(c.calls, c.injection));
    EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
    EXPECT_EQ(r.err, banner() + c.err) << c.label;
    const bool both_new = c.left == Left::kBothNew;
    EXPECT_EQ(get(c.out), both_new ? new_output : "an old output") << c.label;
    EXPECT_EQ(log(), both_new ? new_log : "an old log") << c.label;
    EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{}) << c.label;
    const std::vector<std::string> in_sub =
        c.out == "o.txt" ? std::vector<std::string>{} : std::vector<std::string>{"o.txt"};
    EXPECT_EQ(names_in(dir_.file("sub")), in_sub) << c.label;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << c.label;
    erase(c.out);
  }
  expect_inputs_unchanged("after the failed commits");
}

TEST_F(Commit, FailingWithoutAnOldOutputLeavesNoOutput) {
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", input_with_a_record()}});
  put("DEL_WORD.!!!", "an old log");
  const RunResult r = run_bounded({"A.TXT", "o.txt"}, under_strace("rename", "error=EIO:when=2"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, banner() + access_error("DEL_WORD.!!!"));
  EXPECT_FALSE(has("o.txt"));
  EXPECT_EQ(log(), "an old log");
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
}

// A kill cannot be undone: between the renames it leaves the new output
// beside the old log and the old output under a hidden name, which the next
// run in the directory removes.
TEST_F(Commit, AKillBetweenTheRenamesIsSweptByTheNextRun) {
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", input_with_a_record()}});
  put("o.txt", "an old output");
  put("DEL_WORD.!!!", "an old log");
  const RunResult killed = run_bounded(
      {"A.TXT", "o.txt"}, under_strace("rename", "signal=" + std::to_string(SIGKILL) + ":when=2"));
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(log(), "an old log");
  EXPECT_NE(get("o.txt"), "an old output");
  EXPECT_NE(unfinished_outputs(), std::vector<std::string>{});

  const RunResult next = run({"A.TXT", "o.txt"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

// Another user's old output that this user may replace but not link to
// (the kernel's protected_hardlinks rule): the log is renamed first then,
// its old file kept instead, and a failure still leaves both old files.
TEST_F(Commit, AnOldOutputThatCannotBeLinkedToIsRenamedSecond) {
  constexpr uid_t kOtherUser = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", input_with_a_record()}});
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(io_.path().c_str(), 0777), 0);  // for the trace
  for (const char* name : {"", "tmp"}) {
    ASSERT_EQ(::chown(dir_.file(name).c_str(), kOtherUser, kOtherUser), 0) << name;
  }
  const auto prepare = [&] {
    put("o.txt", "root's old output");
    ASSERT_EQ(::chmod(dir_.file("o.txt").c_str(), 0644), 0);
    put("DEL_WORD.!!!", "an old log");
    ASSERT_EQ(::chown(dir_.file("DEL_WORD.!!!").c_str(), kOtherUser, kOtherUser), 0);
  };
  prepare();
  RunOptions options = under_strace("rename", "error=EIO:when=2");
  options.run_as_user = kOtherUser;
  const RunResult failed = run_bounded({"A.TXT", "o.txt"}, options);
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(failed.err, banner() + access_error("o.txt"));
  EXPECT_EQ(get("o.txt"), "root's old output");
  EXPECT_EQ(log(), "an old log");
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});

  prepare();
  options.wrapper.clear();
  const RunResult r = run({"A.TXT", "o.txt"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), as_lines(words_from(0, 20)));
  EXPECT_NE(log(), "an old log");
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace termsift::testing
