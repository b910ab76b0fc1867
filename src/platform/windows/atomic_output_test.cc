/*
 * Runs AtomicOutput on real files in a temporary folder, apart from the device test, and judges it
 * mainly by what the folder holds afterwards, so that a leftover hidden file shows up in the list
 * of names. A finished output takes one path: open makes the hidden file, take_descriptor hands
 * its descriptor to a TextWriter, and release gives the descriptor back. Then either commit does
 * the rest, or prepare does the flush and close and publish or publish_together the renaming.
 * Texts are written with "\n" and expected on disk with "\r\n".
 */
#include "platform/atomic_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/text_file.h"
#include "platform/windows/wide_text.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(WindowsAtomicOutputTest, NewOutputReplacesTheOldOneOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir.path() + "\\out.txt";
  write_file(path, "old\r\n");
  AtomicOutput output;
  ASSERT_FALSE(output.open(path).has_value());
  EXPECT_EQ(output.placement(), AtomicOutput::Placement::kReplacing);
  ASSERT_FALSE(output.temporary_path().empty());
  EXPECT_EQ(std::filesystem::path(output.temporary_path()).filename().string().front(), '.');
  TextWriter writer;
  writer.adopt(output.take_descriptor());
  writer.write("new\n");
  const int fd = writer.release();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_file(path), "old\r\n");  // not yet
  // The old file and the hidden new one lie side by side until the commit.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
  ASSERT_FALSE(output.commit(fd).has_value());
  EXPECT_EQ(read_file(path), "new\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(WindowsAtomicOutputTest, AbandonedOutputLeavesTheOldOneAndNothingElse) {
  TempDir dir;
  // The forward slash makes open split off the directory at the other separator Windows accepts.
  const std::string path = dir.path() + "/out.txt";
  write_file(path, "old\r\n");
  {
    AtomicOutput output;
    ASSERT_FALSE(output.open(path).has_value());
    TextWriter writer;
    writer.adopt(output.take_descriptor());
    writer.write("part of a new one\n");
    writer.close();
  }  // abandoned by the destructor, as on an error
  EXPECT_EQ(read_file(path), "old\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(WindowsAtomicOutputTest, HiddenFilesOfDeadRunsGoThoseOfLiveOnesStay) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  // Process ids on Windows are multiples of 4: no process has this one.
  const std::string dead = ".termsift-2147483643-0.tmp";
  // Kept because its process id is the running one's. The serial 999 keeps it clear of the names
  // open makes, which count up from 0 within the process.
  const std::string own = ".termsift-" + std::to_string(::GetCurrentProcessId()) + "-999.tmp";
  // The third name matches the search pattern but has no number where the process id belongs, so
  // the sweep has to pass over it.
  for (const std::string& name : {dead, own, std::string(".termsift-x-0.tmp")}) {
    write_file(d + name, "x");
  }
  AtomicOutput output;
  // The sweep comes before open makes its own hidden file, so three names remain: two of those
  // written above and the new one. out.txt is not among them, as nothing is committed.
  ASSERT_FALSE(output.open(d + "out.txt").has_value());
  std::vector<std::string> names = names_in(dir.path());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {own, ".termsift-x-0.tmp",
                                       output.temporary_path().substr(d.size())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(WindowsAtomicOutputTest, AReadOnlyOldOutputIsRefusedBeforeAnythingIsMade) {
  TempDir dir;
  const std::string path = dir.path() + "\\out.txt";
  write_file(path, "old\r\n");
  ASSERT_TRUE(::SetFileAttributesW(to_wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  // check and open share the same refusal, which in open comes before the sweep and the hidden
  // file; hence the folder still holds out.txt alone.
  const std::optional<FileError> checked = AtomicOutput::check(path);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->error_number, EACCES);
  AtomicOutput output;
  const std::optional<FileError> opened = output.open(path);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->error_number, EACCES);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  ::SetFileAttributesW(to_wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsAtomicOutputTest, PlacesThatCannotTakeTheOutputFailAtOnce) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "\\adir");
  // The two fail at different points: the folder is refused with EISDIR up front, while the
  // missing directory shows only when the hidden file cannot be created. That error is not a name
  // collision, so open gives up at the first of its 100 attempts.
  for (const std::string& path : {dir.path() + "\\missing\\out.txt", dir.path() + "\\adir"}) {
    AtomicOutput output;
    const std::optional<FileError> error = output.open(path);
    ASSERT_TRUE(error.has_value()) << path;
    EXPECT_EQ(error->path, path);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"adir"});
}

// Opens `path` and writes `text` to its new file, prepared for publishing.
void prepare_new(AtomicOutput& output, const std::string& path, const std::string& text) {
  // A failed ASSERT returns from this helper only, and needs it to return void; the calling test
  // carries on.
  ASSERT_FALSE(output.open(path).has_value());
  TextWriter writer;
  writer.adopt(output.take_descriptor());
  writer.write(text);
  const int fd = writer.release();
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(output.prepare(fd).has_value());
}

TEST(WindowsAtomicOutputTest, OutputAndLogArePublishedTogetherOrNeither) {
  struct Case {
    const char* name;
    bool old_output;
    bool log_name_taken;  // a folder takes the log's name after the run has prepared it
  };
  const std::vector<Case> cases = {
      {"both replaced", true, false},
      {"both made", false, false},
      {"the old output put back", true, true},
      {"the new output taken back", false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.path() + "\\out.txt";
    const std::string log = dir.path() + "\\DEL_WORD.!!!";
    if (c.old_output) write_file(out, "old\r\n");
    AtomicOutput output;
    // A slot of its own, so that both hidden names can be registered with the clean-up at once.
    AtomicOutput reject_log(CleanupSlot::kRejectLog);
    prepare_new(output, out, "new\n");
    prepare_new(reject_log, log, "log\n");
    // Made only after the log is prepared: open would refuse a folder at that name with EISDIR,
    // and the renaming would never be reached.
    if (c.log_name_taken) std::filesystem::create_directory(log);
    const std::optional<AtomicOutput::CommitError> error =
        AtomicOutput::publish_together(output, reject_log);
    std::vector<std::string> expected = {"DEL_WORD.!!!"};
    // out.txt is missing in the last case alone: with no old file to put back, the new output,
    // already renamed, has to be removed again. The log's name is there in every case, as the log
    // or as the folder. "D" sorts before "o", so this list is already in order.
    if (c.old_output || !c.log_name_taken) expected.push_back("out.txt");
    std::vector<std::string> names = names_in(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << c.name;  // no hidden file left
    if (c.log_name_taken) {
      ASSERT_TRUE(error.has_value()) << c.name;
      EXPECT_EQ(error->step, AtomicOutput::CommitStep::kNaming) << c.name;
      // The output is renamed first and the log second, so the error names the log.
      EXPECT_EQ(error->error.path, log) << c.name;
      if (c.old_output) {
        EXPECT_EQ(read_file(out), "old\r\n") << c.name;
      }
    } else {
      EXPECT_FALSE(error.has_value()) << c.name;
      EXPECT_EQ(read_file(out), "new\r\n") << c.name;
      EXPECT_EQ(read_file(log), "log\r\n") << c.name;
    }
  }
}

TEST(WindowsAtomicOutputTest, TheNewFileIsHiddenUntilItTakesTheOldOnesAttributes) {
  TempDir dir;
  const std::string path = dir.path() + "\\out.txt";
  write_file(path, "old\r\n");
  // System but not hidden: a hidden attribute found after publishing could only have come from the
  // unfinished file.
  ASSERT_TRUE(::SetFileAttributesW(to_wide(path).c_str(), FILE_ATTRIBUTE_SYSTEM));
  AtomicOutput output;
  prepare_new(output, path, "new\n");
  const DWORD unfinished = ::GetFileAttributesW(to_wide(output.temporary_path()).c_str());
  EXPECT_TRUE(unfinished & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_FALSE(output.publish().has_value());
  const DWORD published = ::GetFileAttributesW(to_wide(path).c_str());
  EXPECT_TRUE(published & FILE_ATTRIBUTE_SYSTEM);
  // Publishing sets the attributes afresh, as archive plus the old file's hidden and system bits;
  // here that gives archive and system, and the unfinished file's hidden bit goes.
  EXPECT_FALSE(published & FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(to_wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsAtomicOutputTest, DeviceIsWrittenInPlace) {
  AtomicOutput output;
  ASSERT_FALSE(output.open("NUL").has_value());
  // NUL is not a disk file, so open makes no hidden file, and the commit has no name to replace.
  EXPECT_EQ(output.placement(), AtomicOutput::Placement::kInPlace);
  TextWriter writer;
  writer.adopt(output.take_descriptor());
  writer.write("gone\n");
  const int fd = writer.release();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(output.commit(fd).has_value());
}

}  // namespace
}  // namespace termsift
