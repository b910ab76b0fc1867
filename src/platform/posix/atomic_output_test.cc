#include "platform/atomic_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/interrupt_cleanup.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::takes_unnamed_files;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

using Unfinished = AtomicOutput::Unfinished;
constexpr Unfinished kBothRoutes[] = {Unfinished::kUnnamed, Unfinished::kNamed};

std::string route_name(Unfinished route) {
  return route == Unfinished::kUnnamed ? "unnamed" : "named";
}


mode_t permissions_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Writes `text` through a TextWriter that adopts the output's descriptor,
// and gives the descriptor back for commit(); -1 when a write failed.
int write_through(AtomicOutput& output, const std::string& text) {
  TextWriter writer;
  writer.adopt(output.take_descriptor());
  writer.write(text);
  return writer.release();
}

// Writes `text` and commits it; true when both succeed.
bool write_and_commit(AtomicOutput& output, const std::string& text) {
  const int fd = write_through(output, text);
  return fd >= 0 && !output.commit(fd).has_value();
}

class AtomicOutputTest : public ::testing::Test {
 protected:
  std::string out() const { return dir_.file("out.txt"); }
  // The route open() must take for `wanted` in the test's directory.
  Unfinished expected_route(Unfinished wanted) const {
    return wanted == Unfinished::kUnnamed && takes_unnamed_files(dir_.path()) ? Unfinished::kUnnamed
                                                                              : Unfinished::kNamed;
  }
  TempDir dir_;
};

// Until commit the old output stays whole, with nothing beside it (an
// unnamed new file) or one hidden temporary file; after commit the new
// output alone, with the old one's permission bits; after abandoning, the
// old output alone.
TEST_F(AtomicOutputTest, ReplacesARegularFileOnlyAtCommit) {
  enum class End { kCommit, kAbandon, kDestroy };
  for (Unfinished wanted : kBothRoutes) {
    for (End end : {End::kCommit, End::kAbandon, End::kDestroy}) {
      const std::string context = route_name(wanted) + " " + std::to_string(static_cast<int>(end));
      write_file(out(), "old");
      ASSERT_EQ(::chmod(out().c_str(), 0604), 0);
      {
        AtomicOutput output;
        ASSERT_FALSE(output.open(out(), wanted).has_value()) << context;
        EXPECT_EQ(output.placement(), AtomicOutput::Placement::kReplacing);
        EXPECT_EQ(output.unfinished(), expected_route(wanted)) << context;
        EXPECT_FALSE(output.is_standard_output());
        const std::vector<std::string> during = names_in(dir_.path());
        if (output.unfinished() == Unfinished::kUnnamed) {
          EXPECT_EQ(during, std::vector<std::string>{"out.txt"}) << context;
          EXPECT_EQ(output.temporary_path(), "") << context;
        } else {
          ASSERT_EQ(during.size(), 2u) << context;
          EXPECT_EQ(during[0][0], '.');  // no pattern of the program matches it
          EXPECT_EQ(dir_.file(during[0]), output.temporary_path());
        }
        const int fd = write_through(output, "new\n");
        ASSERT_GE(fd, 0) << context;
        EXPECT_EQ(read_file(out()), "old");
        if (end == End::kCommit) {
          EXPECT_FALSE(output.commit(fd).has_value()) << context;
          EXPECT_EQ(output.temporary_path(), "") << context;
          EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << context;  // closed by commit
        } else {
          ::close(fd);
          if (end == End::kAbandon) output.abandon();
        }
      }
      EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.txt"}) << context;
      EXPECT_EQ(read_file(out()), end == End::kCommit ? "new\r\n" : "old") << context;
      EXPECT_EQ(permissions_of(out()), 0604u) << context;
    }
  }
}

// A rename that fails at commit (a directory has taken the output's name)
// is reported as a naming failure, and takes the new file's name with it.
TEST_F(AtomicOutputTest, FailedRenameAtCommitLeavesNoNewFile) {
  for (Unfinished wanted : kBothRoutes) {
    AtomicOutput output;
    ASSERT_FALSE(output.open(out(), wanted).has_value());
    ASSERT_EQ(::mkdir(out().c_str(), 0700), 0);
    write_file(out() + "/keep", "");
    const int fd = write_through(output, "new\n");
    ASSERT_GE(fd, 0);
    const std::optional<AtomicOutput::CommitError> error = output.commit(fd);
    ASSERT_TRUE(error.has_value()) << route_name(wanted);
    EXPECT_EQ(error->step, AtomicOutput::CommitStep::kNaming);
    EXPECT_EQ(error->error.path, out());
    EXPECT_EQ(error->error.error_number, EISDIR) << route_name(wanted);
    EXPECT_EQ(output.temporary_path(), "");
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.txt"}) << route_name(wanted);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    std::filesystem::remove_all(out());
  }
}

TEST_F(AtomicOutputTest, NewOutputGetsTheUmasksPermissions) {
  for (Unfinished wanted : kBothRoutes) {
    ::unlink(out().c_str());
    const mode_t saved = ::umask(027);
    AtomicOutput output;
    const bool opened = !output.open(out(), wanted).has_value();
    ::umask(saved);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(write_and_commit(output, "x\n"));
    EXPECT_EQ(permissions_of(out()), 0640u) << route_name(wanted);
  }
}

TEST_F(AtomicOutputTest, LinkAtTheNameIsReplacedNeverWrittenThrough) {
  const std::string victim = dir_.file("victim");
  for (Unfinished wanted : kBothRoutes) {
    write_file(victim, "keep");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ::unlink(out().c_str());
    ASSERT_EQ(::symlink(victim.c_str(), out().c_str()), 0);
    AtomicOutput output;
    ASSERT_FALSE(output.open(out(), wanted).has_value());
    ASSERT_TRUE(write_and_commit(output, "new\n"));
    EXPECT_EQ(read_file(victim), "keep") << route_name(wanted);
    struct stat st;
    ASSERT_EQ(::lstat(out().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << route_name(wanted);
    EXPECT_EQ(read_file(out()), "new\r\n");
  }
}

TEST_F(AtomicOutputTest, PlaceThatCannotTakeTheFileFailsAtOpenWithItsName) {
  struct Case {
    std::string path;
    int error_number;
  };
  const std::vector<Case> cases = {
      {dir_.file("no/such/out.txt"), ENOENT},
      {dir_.path(), EISDIR},     // a directory is not written in place
      {"/sys/out.txt", EACCES},  // not even root creates files there
  };
  for (Unfinished wanted : kBothRoutes) {
    for (const Case& c : cases) {
      AtomicOutput output;
      const std::optional<FileError> error = output.open(c.path, wanted);
      ASSERT_TRUE(error.has_value()) << c.path;
      EXPECT_EQ(error->path, c.path);
      EXPECT_EQ(error->error_number, c.error_number) << c.path << " " << route_name(wanted);
      EXPECT_TRUE(output.temporary_path().empty());
    }
  }
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

// Two runs at once writing one output name: each has its own temporary
// file, and the last to commit wins whole.
TEST_F(AtomicOutputTest, RunsAtOnceGetTheirOwnTemporaryFiles) {
  for (Unfinished wanted : kBothRoutes) {
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AtomicOutput output;
      if (output.open(out(), wanted).has_value()) _exit(10);
      const int fd = write_through(output, "1\n");
      if (fd < 0) _exit(10);
      const std::string& name = output.temporary_path();
      if (::write(to_parent[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()))
        _exit(11);
      ::close(to_parent[1]);
      char go;
      if (::read(to_child[0], &go, 1) != 1 || output.commit(fd).has_value()) _exit(12);
      _exit(0);
    }
    ::close(to_parent[1]);
    std::string child_name;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(to_parent[0], buffer, sizeof buffer)) > 0)
      child_name.append(buffer, static_cast<size_t>(got));
    AtomicOutput output;
    ASSERT_FALSE(output.open(out(), wanted).has_value());
    if (expected_route(wanted) == Unfinished::kNamed) {
      EXPECT_NE(output.temporary_path(), child_name);
      EXPECT_TRUE(file_exists(child_name));
    } else {
      EXPECT_EQ(child_name, "");  // nothing named until commit
    }
    ASSERT_TRUE(write_and_commit(output, "2\n"));
    EXPECT_EQ(read_file(out()), "2\r\n");
    ASSERT_EQ(::write(to_child[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(out()), "1\r\n");
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.txt"});
    for (int fd : {to_parent[0], to_child[0], to_child[1]}) ::close(fd);
  }
}

// Devices and FIFOs are written in place, and stay what they are.
TEST_F(AtomicOutputTest, FilesThatAreNotRegularAreWrittenInPlace) {
  for (bool commit : {true, false}) {
    AtomicOutput output;
    ASSERT_FALSE(output.open("/dev/null").has_value());
    EXPECT_EQ(output.placement(), AtomicOutput::Placement::kInPlace);
    EXPECT_TRUE(output.temporary_path().empty());
    const int fd = write_through(output, "x\n");
    ASSERT_GE(fd, 0);
    if (commit) {
      EXPECT_FALSE(output.commit(fd).has_value());
    } else {
      ::close(fd);
      output.abandon();
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    std::string all;
    char buffer[64];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
      all.append(buffer, static_cast<size_t>(got));
    _exit(all == "words\r\n" ? 0 : 1);
  }
  {
    AtomicOutput output;
    ASSERT_FALSE(output.open(fifo).has_value());
    EXPECT_EQ(output.placement(), AtomicOutput::Placement::kInPlace);
    EXPECT_TRUE(write_and_commit(output, "words\n"));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"fifo"});
}

// Standard output is recognised by its file, whatever name leads to it: it
// is written where standard output stands, and never replaced.
TEST_F(AtomicOutputTest, StandardOutputIsToldAndWrittenInPlace) {
  const std::string captured = dir_.file("captured");
  for (const std::string& name : {std::string("/dev/stdout"), captured}) {
    write_file(captured, "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(captured.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) _exit(10);
      if (::write(STDOUT_FILENO, "before\n", 7) != 7) _exit(11);
      AtomicOutput output;
      if (output.open(name).has_value()) _exit(12);
      if (!output.is_standard_output() || !output.temporary_path().empty()) _exit(13);
      if (!write_and_commit(output, "words\n")) _exit(14);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << status;
    EXPECT_EQ(read_file(captured), "before\nwords\r\n") << name;
  }
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"captured"});
}

// An interrupt leaves the old output and no temporary file. So does SIGKILL,
// which no handler sees, where the new file has no name; a named one stays
// beside the output, never under its name.
TEST_F(AtomicOutputTest, SignalLeavesTheOldOutputAndNoTemporaryFile) {
  for (Unfinished wanted : kBothRoutes) {
    for (int sig : {SIGTERM, SIGKILL}) {
      const std::string context = route_name(wanted) + " " + strsignal(sig);
      write_file(out(), "old");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        install_interrupt_cleanup();
        AtomicOutput output;
        if (output.open(out(), wanted).has_value()) _exit(10);
        if (output.unfinished() == Unfinished::kNamed && !file_exists(output.temporary_path())) {
          _exit(10);
        }
        // Written and handed back, as just before commit.
        if (write_through(output, "partial\n") < 0) _exit(11);
        ::raise(sig);
        _exit(12);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << context << " " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      std::vector<std::string> names = names_in(dir_.path());
      if (sig == SIGKILL && expected_route(wanted) == Unfinished::kNamed) {
        ASSERT_EQ(names.size(), 2u) << context;
        EXPECT_EQ(names[0].rfind(".termsift-", 0), 0u) << names[0];
        ::unlink(dir_.file(names[0]).c_str());
        names.erase(names.begin());
      }
      EXPECT_EQ(names, std::vector<std::string>{"out.txt"}) << context;
      EXPECT_EQ(read_file(out()), "old") << context;
    }
  }
}

// prepare() stores the new file and names it, the old output still
// standing; publish() puts it under the name. Abandoned in between, the
// prepared file goes and the old output stays.
TEST_F(AtomicOutputTest, PreparedOutputIsPublishedOrAbandoned) {
  for (Unfinished wanted : kBothRoutes) {
    for (const bool publish : {true, false}) {
      const std::string context = route_name(wanted) + (publish ? " published" : " abandoned");
      write_file(out(), "old");
      {
        AtomicOutput output;
        ASSERT_FALSE(output.open(out(), wanted).has_value()) << context;
        const int fd = write_through(output, "new\n");
        ASSERT_GE(fd, 0);
        ASSERT_FALSE(output.prepare(fd).has_value()) << context;
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << context;  // closed by prepare
        EXPECT_EQ(read_file(out()), "old") << context;
        ASSERT_FALSE(output.temporary_path().empty()) << context;
        EXPECT_EQ(read_file(output.temporary_path()), "new\r\n") << context;
        if (publish) {
          EXPECT_FALSE(output.publish().has_value()) << context;
        } else {
          output.abandon();
        }
      }
      EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.txt"}) << context;
      EXPECT_EQ(read_file(out()), publish ? "new\r\n" : "old") << context;
    }
  }
}

// The output and the reject log each keep their temporary file in a slot
// of their own: an interrupt removes both.
TEST_F(AtomicOutputTest, SignalRemovesTheTemporaryFilesOfBothSlots) {
  write_file(out(), "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_interrupt_cleanup();
    AtomicOutput output(CleanupSlot::kOutput);
    AtomicOutput log(CleanupSlot::kRejectLog);
    if (output.open(out(), Unfinished::kNamed) || log.open(dir_.file("log"), Unfinished::kNamed)) {
      _exit(10);
    }
    if (!file_exists(output.temporary_path()) || !file_exists(log.temporary_path())) _exit(11);
    ::raise(SIGTERM);
    _exit(12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(read_file(out()), "old");
}

}  // namespace
}  // namespace termsift
