// A shared Unix system, through the shipped binary: a replaced file keeps
// its ACL and extended attributes and grants no more than before; a umask
// that takes the owner's bits leaves the run working; the sweeps of
// leftovers never remove another user's files; a temp directory whose file
// system refuses locks still serves, with one directory made and none left.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

using SharedSystem = EndToEnd;

constexpr uid_t kOtherUser = 65534;

// What `command` writes to standard output, with its exit status in
// `status`.
std::string command_output(const std::string& command, int& status) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return text;
  }
  std::array<char, 4096> buffer;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    text.append(buffer.data(), got);
  }
  status = ::pclose(pipe);
  return text;
}

// The ACL and the user attributes of `path` as getfacl and getfattr show
// them; "" when either tool fails.
std::string access_of(const std::string& path) {
  int acl_status = 0;
  int xattr_status = 0;
  const std::string acl = command_output("getfacl -cp '" + path + "'", acl_status);
  const std::string xattrs =
      command_output("getfattr -d -m '^user\\.' '" + path + "'", xattr_status);
  return acl_status == 0 && xattr_status == 0 ? acl + xattrs : "";
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST_F(SharedSystem, AReplacedFileKeepsItsAclAndAttributes) {
  const std::string sub = dir_.file("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  put_inputs({{"A.TXT", as_lines(words_from(0, 20))}});
  put("o.txt", "an old output");
  put("sub/o.txt", "an old output");
  ASSERT_EQ(::chmod(dir_.file("o.txt").c_str(), 0640), 0);
  // A named user's entry widens the mask to rw-, which stat shows as the
  // group bits: the owning group itself keeps r--.
  if (!shell("setfacl -m u:" + std::to_string(kOtherUser) + ":rw '" + dir_.file("o.txt") +
             "' 2>/dev/null && setfattr -n user.note -v kept '" + dir_.file("o.txt") +
             "' 2>/dev/null && setfacl -d -m u:" + std::to_string(kOtherUser) + ":rwx '" + sub +
             "' 2>/dev/null")) {
    GTEST_SKIP() << "no setfacl and setfattr (scripts/install-deps.sh --test), or a file system "
                    "without ACLs and user attributes";
  }
  // The file in `sub` was made before its directory's default ACL: the new
  // one must not take that ACL.
  for (const std::string name : {"o.txt", "sub/o.txt"}) {
    const std::string before = access_of(dir_.file(name));
    ASSERT_NE(before, "") << name;
    const RunResult r = run({"A.TXT", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(get(name), as_lines(words_from(0, 20))) << name;
    EXPECT_EQ(access_of(dir_.file(name)), before) << name;
  }

  // Where the attributes cannot be given, the old file stays.
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put("o.txt", "an old output");
  const std::string before = access_of(dir_.file("o.txt"));
  const RunResult r =
      run_bounded({"A.TXT", "o.txt"}, under_strace("fsetxattr", "error=EOPNOTSUPP"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err,
            banner() +
                sjis("\n元のファイルのアクセス権を新しいファイルに付けられません。 FILE = ") +
                "o.txt\n");
  EXPECT_EQ(get("o.txt"), "an old output");
  EXPECT_EQ(access_of(dir_.file("o.txt")), before);
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
}

// Under a umask that takes the owner's own bits the run directory is still
// one the run can write its run files in; a leftover that such a umask
// narrowed before its run was killed is swept like any other. Root, whom
// no mode stops, runs it as another user.
TEST_F(SharedSystem, AUmaskThatTakesTheOwnersBitsChangesNothing) {
  put_inputs({{"A.TXT", as_lines(words_from(0, 2000))}, {"B.TXT", as_lines(words_from(2000, 10))}});
  const std::string leftover = dir_.file("tmp/termsift-Ab12Cd");
  ASSERT_EQ(::mkdir(leftover.c_str(), 0700), 0);
  put("tmp/termsift-Ab12Cd/SF0000.TMP", "a run file");
  RunOptions options;
  if (::geteuid() == 0) {
    for (const std::string name :
         {"", "tmp", "tmp/termsift-Ab12Cd", "tmp/termsift-Ab12Cd/SF0000.TMP"}) {
      ASSERT_EQ(::chown(dir_.file(name).c_str(), kOtherUser, kOtherUser), 0) << name;
    }
    options.run_as_user = kOtherUser;
  }
  ASSERT_EQ(::chmod(leftover.c_str(), 0500), 0);
  options.wrapper = {"bash", "-c", "umask 0277 && exec \"$0\" \"$@\""};
  const RunResult r = run_bounded({"A.TXT+B.TXT", "o.txt"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner());
  EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(words_from(0, 2010))));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

// As root in a shared temp directory: leftovers of another user, old-style
// run files directly in it or run files in a run directory of root's,
// stay; root's own go.
TEST_F(SharedSystem, SweepsNeverRemoveAnotherUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
  ASSERT_EQ(::chmod(dir_.file("tmp").c_str(), 01777), 0);
  put_inputs({{"A.TXT", as_lines(words_from(0, 20))}});
  const auto give_away = [&](const std::string& name) {
    return ::chown(dir_.file(name).c_str(), kOtherUser, kOtherUser) == 0;
  };
  put("tmp/SF0000.TMP", "theirs");
  ASSERT_TRUE(give_away("tmp/SF0000.TMP"));
  put("tmp/SF0001.TMP", "root's");
  ASSERT_EQ(::mkdir(dir_.file("tmp/termsift-Zz99Yy").c_str(), 0700), 0);
  put("tmp/termsift-Zz99Yy/SF0000.TMP", "theirs");
  ASSERT_TRUE(give_away("tmp/termsift-Zz99Yy/SF0000.TMP"));
  const RunResult r = run({"A.TXT", "o.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), as_lines(words_from(0, 20)));
  EXPECT_EQ(temp_files(), (std::vector<std::string>{"SF0000.TMP", "termsift-XXXXXX/",
                                                    "termsift-XXXXXX/SF0000.TMP"}));
}

// A file system that refuses flock (ENOLCK, as NFS without its lock daemon
// does) for the run directory and the new output alike: the run goes on
// without the locks, makes one directory and leaves nothing.
TEST_F(SharedSystem, ATempDirectoryWithoutLocksServesWithOneDirectory) {
  if (const std::string refusal = strace_refusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  put_inputs({{"A.TXT", as_lines(words_from(0, 2000))}, {"B.TXT", as_lines(words_from(2000, 10))}});
  put("o.txt", "an old output");
  const RunResult r =
      run_bounded({"A.TXT+B.TXT", "o.txt"}, under_strace("flock", "error=ENOLCK", "mkdir,mkdirat"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner());
  EXPECT_TRUE(same_bytes(get("o.txt"), as_lines(words_from(0, 2010))));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
  EXPECT_EQ(unfinished_outputs(), std::vector<std::string>{});
  const std::string calls = trace();
  EXPECT_NE(calls.find("= -1 ENOLCK"), std::string::npos) << calls;
  size_t made = 0;
  for (size_t at = 0; (at = calls.find("mkdirat(", at)) != std::string::npos; ++at) ++made;
  EXPECT_EQ(made, 1u) << calls;
}

}  // namespace
}  // namespace termsift::testing
