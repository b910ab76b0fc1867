#include "platform/windows/handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <windows.h>

#include "platform/file_descriptor.h"
#include "platform/windows/wide_text.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::TempDir;
using testing::write_file;

// A descriptor reads the file its handle is of, and the file can be removed
// while it is open: the interrupt clean-up removes files other threads
// still have open.
TEST(WindowsHandleTest, DescriptorOverAHandleSharedWithEveryone) {
  const TempDir dir;
  const std::string path = dir.file("words.txt");
  write_file(path, "あい\r\n");
  const HANDLE handle = open_existing(to_wide(path), GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const int fd = descriptor_of(handle, _O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(handle_of(fd), handle);
  EXPECT_TRUE(::DeleteFileW(to_wide(path).c_str()));
  char buffer[16];
  const long got = read_descriptor(fd, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "あい\r\n");
  EXPECT_TRUE(close_file_descriptor(fd));
}

// A file that cannot be opened gives no descriptor, and errno says why as
// the messages name it.
TEST(WindowsHandleTest, NoDescriptorWhenNothingOpens) {
  const TempDir dir;
  struct Case {
    std::string path;
    DWORD flags;
    int error;
  };
  const std::vector<Case> cases = {
      {dir.file("missing.txt"), FILE_ATTRIBUTE_NORMAL, ENOENT},
      {dir.file("missing/words.txt"), FILE_ATTRIBUTE_NORMAL, ENOENT},
      // A directory opens only with backup semantics.
      {dir.path(), FILE_ATTRIBUTE_NORMAL, EACCES},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(descriptor_of(open_existing(to_wide(c.path), GENERIC_READ, c.flags), _O_RDONLY), -1)
        << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

}  // namespace
}  // namespace termsift
