/*
 * Checks long_path_form against a table of paths, each with the room asked for after it and the
 * exact string expected, including relative, share and already prefixed paths.
 */
#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace termsift {
namespace {

std::wstring current_directory_wide() {
  // Asked with no buffer, the call returns a size that counts the terminator; the second call
  // returns the length without it, and the resize drops the extra character.
  std::wstring path(::GetCurrentDirectoryW(0, nullptr), L'\0');
  path.resize(::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  // A drive's root already ends in a backslash.
  if (path.back() != L'\\') path.push_back(L'\\');
  return path;
}

TEST(WideTextTest, LongPathsTakeTheFormWithoutALengthLimit) {
  const std::wstring long_name(300, L'x');
  // After "C:\\" this makes 203 characters: under the limit of 248 alone, over it at 267 with room
  // for 64.
  const std::wstring near_limit(200, L'y');
  const std::wstring here = current_directory_wide();
  struct Case {
    const char* name;
    std::wstring path;
    size_t room_after;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"a short path as it is", L"words.txt", 0, L"words.txt"},
      {"a long relative path from the current folder", L"d/" + long_name, 0,
       L"\\\\?\\" + here + L"d\\" + long_name},
      {"a long share path", L"\\\\server\\share\\" + long_name, 0,
       L"\\\\?\\UNC\\server\\share\\" + long_name},
      {"a long path already in the form", L"\\\\?\\C:\\" + long_name, 0,
       L"\\\\?\\C:\\" + long_name},
      {"a folder that names are appended to", L"C:\\" + near_limit, 64,
       L"\\\\?\\C:\\" + near_limit},
      {"a folder with room left", L"C:\\" + near_limit, 0, L"C:\\" + near_limit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(long_path_form(c.path, c.room_after), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace termsift
