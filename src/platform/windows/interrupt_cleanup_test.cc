/*
 * Registers a run directory, a range of run files and two outputs, then runs the clean-up twice
 * and compares the names left on disk. The registry belongs to the whole process, so the test
 * empties it at the end.
 */
#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::names_in;
using testing::TempDir;
using testing::write_file;

TEST(WindowsInterruptCleanupTest, RemovesTheRegisteredFilesEvenWhileTheyAreOpen) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  const std::string run = d + "termsift-abc123\\";
  std::filesystem::create_directory(run);
  for (const char* name : {"SF0000.TMP", "SF0001.TMP", "SF0002.TMP", "SF0003.TMP"}) {
    write_file(run + name, "x");
  }
  for (const char* name : {".out.tmp", ".log.tmp", "keep.txt"}) write_file(d + name, "x");
  // A worker thread still writes a run file when the console's event comes.
  const HANDLE open_run = ::CreateFileW(to_wide(run + "SF0002.TMP").c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open_run, INVALID_HANDLE_VALUE);
  const HANDLE temp =
      ::CreateFileW(to_wide(d).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(temp, INVALID_HANDLE_VALUE);
  const int temp_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(temp), _O_RDONLY);
  ASSERT_GE(temp_fd, 0);
  // The run directory is given as its parent's descriptor and its name; -1 means there is no
  // handle of its own to close first.
  ASSERT_TRUE(set_cleanup_run_directory(temp_fd, -1, "termsift-abc123"));
  // The end is exclusive: 1 and 3 cover SF0001.TMP and SF0002.TMP. The two files outside the range
  // keep the directory from being removed.
  set_cleanup_run_numbers(1, 3);
  ASSERT_TRUE(set_cleanup_output(d + ".out.tmp", CleanupSlot::kOutput));
  ASSERT_TRUE(set_cleanup_output(d + ".log.tmp", CleanupSlot::kRejectLog));
  // SF0002.TMP is still open here, and its name may last until that handle closes, so the
  // directory is listed only afterwards.
  remove_cleanup_files();
  ::CloseHandle(open_run);
  EXPECT_EQ(names_in(run), (std::vector<std::string>{"SF0000.TMP", "SF0003.TMP"}));
  EXPECT_EQ(names_in(d), (std::vector<std::string>{"keep.txt", "termsift-abc123"}));
  // Once only its run files were in it, the directory goes too.
  set_cleanup_run_numbers(0, 4);
  remove_cleanup_files();
  EXPECT_EQ(names_in(d), (std::vector<std::string>{"keep.txt"}));
  // Cleared so that a later clean-up in this process finds nothing to remove.
  set_cleanup_run_directory(-1, -1, "");
  set_cleanup_run_numbers(0, 0);
  set_cleanup_output("", CleanupSlot::kOutput);
  set_cleanup_output("", CleanupSlot::kRejectLog);
  ::_close(temp_fd);
}

}  // namespace
}  // namespace termsift
