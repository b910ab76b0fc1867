/*
 * Runs the path, environment and file search functions against the real system, with files made in
 * temporary directories. Where many inputs matter, a table of cases is looped over and the failing
 * input is printed. The environment variables are shared by the whole process, so the test that
 * changes them saves them first and puts them back at the end.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/text_file.h"
#include "platform/windows/wide_text.h"
#include "test_util.h"

namespace termsift {
namespace {

using testing::TempDir;
using testing::write_file;

// TMP, else TEMP, as Windows programs take them, else TMPDIR as on Unix;
// an empty one counts as unset.
TEST(WindowsTempDirectoryTest, TmpElseTempElseTmpdir) {
  struct Case {
    const wchar_t* tmp;  // nullptr: unset
    const wchar_t* temp;
    const wchar_t* tmpdir;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {L"C:\\a", L"C:\\b", L"C:\\c", "C:\\a"}, {L"", L"C:\\b", L"C:\\c", "C:\\b"},
      {nullptr, L"", L"C:\\c", "C:\\c"},       {nullptr, nullptr, L"C:\\c", "C:\\c"},
      {L"", L"", L"", std::nullopt},           {nullptr, nullptr, nullptr, std::nullopt},
  };
  const wchar_t* const names[] = {L"TMP", L"TEMP", L"TMPDIR"};
  std::vector<std::optional<std::wstring>> saved;
  for (const wchar_t* name : names) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    // A length of 0 can mean empty or unset; the last error tells them apart, so that each
    // variable can be put back as it was.
    saved.push_back(length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND
                        ? std::optional<std::wstring>(std::wstring(value, length))
                        : std::nullopt);
  }
  for (const Case& c : cases) {
    const wchar_t* const values[] = {c.tmp, c.temp, c.tmpdir};
    // A null value removes the variable, which is how a case's nullptr makes it unset.
    for (int k = 0; k < 3; ++k) ::SetEnvironmentVariableW(names[k], values[k]);
    // EXPECT, not ASSERT: a failing case must not leave the test before the variables are
    // restored.
    EXPECT_EQ(temp_directory_variable(), c.expected) << c.expected.value_or("(none)");
  }
  for (int k = 0; k < 3; ++k) {
    ::SetEnvironmentVariableW(names[k], saved[k] ? saved[k]->c_str() : nullptr);
  }
}

TEST(WindowsPathTest, FileNamesFollowTheLastSeparatorOrTheDrive) {
  struct Case {
    std::string path;
    size_t offset;
  };
  // "C:" gets 2 from the drive rule and "C:\" 3 from its separator. "//srv/share/" is 12
  // characters long, so its offset is its whole length: no file name follows.
  const std::vector<Case> cases = {
      {"", 0},
      {"a.txt", 0},
      {"dir/a.txt", 4},
      {"dir\\a.txt", 4},
      {"a/b\\c.txt", 4},
      {"a\\b/c.txt", 4},
      {"C:a.txt", 2},
      {"C:\\a.txt", 3},
      {"C:", 2},
      {"C:\\", 3},
      {"\\\\srv\\share\\a", 12},
      {"//srv/share/", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name_offset(c.path), c.offset) << c.path;
}

TEST(WindowsPathTest, DirectoryPrefixKeepsTheSeparatorInUse) {
  struct Case {
    std::string directory;
    std::string prefix;
  };
  // What is a prefix already, such as "C:\Temp\", must come back unchanged, so applying the
  // function twice adds nothing.
  const std::vector<Case> cases = {
      {"", ""},
      {"C:\\Temp", "C:\\Temp\\"},
      {"C:\\Temp\\", "C:\\Temp\\"},
      {"D:/x", "D:/x/"},
      {"C:", "C:"},
      {"\\\\srv\\tmp", "\\\\srv\\tmp\\"},
      {"rel", "rel/"},
      {"/tmp", "/tmp/"},
  };
  for (const Case& c : cases) EXPECT_EQ(as_directory_prefix(c.directory), c.prefix) << c.directory;
}

// Joins each name and size into one string such as "a.txt:1", so a single comparison checks names,
// sizes and order, and a failure prints readably.
std::vector<std::string> names_of(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& f : found) names.push_back(f.name + ":" + std::to_string(f.size));
  return names;
}

TEST(WindowsFindFilesTest, RegularVisibleFilesInByteOrderMatchedInEitherCase) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  write_file(d + "a.txt", "1");
  write_file(d + "B.TXT", "22");
  write_file(d + "c.txt", "");  // empty: listed, the caller drops it
  write_file(d + ".dot.txt", "1");
  write_file(d + "hidden.txt", "1");
  ASSERT_TRUE(::SetFileAttributesW(to_wide(d + "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::CreateDirectoryW(to_wide(d + "sub.txt").c_str(), nullptr));
  write_file(d + "long.txta", "1");  // its short name ends in .TXT
  struct Case {
    std::string directory;
    std::string pattern;
    std::vector<std::string> expected;
  };
  // In byte order 'B' (0x42) comes before 'a' (0x61). The dot file, the hidden file and the
  // directory also end in ".txt" but are expected nowhere, and "long.txta" turns up only where its
  // long name matches.
  const std::vector<Case> cases = {
      {d, "*.txt", {"B.TXT:2", "a.txt:1", "c.txt:0"}},
      {d, "*.TXT", {"B.TXT:2", "a.txt:1", "c.txt:0"}},
      {dir.path() + "/", "?.txt", {"B.TXT:2", "a.txt:1", "c.txt:0"}},
      {d, "*a*", {"a.txt:1", "long.txta:1"}},
      {d, "nothing*", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(find_files(c.directory, c.pattern)), c.expected) << c.pattern;
  }
}

TEST(WindowsFindFilesTest, JapaneseNamesAreFoundAndOpened) {
  TempDir dir;
  // In the program's narrow code page, as the command line gives it.
  const std::string name = from_wide(L"\u8f9e\u66f8.txt");
  // A second file that the pattern must pass over, so that a count of 1 below says something.
  write_file(dir.path() + "\\x", "");
  const std::wstring wide = to_wide(dir.path() + "\\") + L"\u8f9e\u66f8.txt";
  // Made through the wide call, so the name on disk is exactly these characters. It is opened
  // without sharing, so the handle has to be closed before the reader can open the file.
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(h, "\x82\xa0\r\n", 4, &put, nullptr));
  ::CloseHandle(h);
  const std::vector<FoundFile> found = find_files(dir.path() + "\\", "*.txt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, name);
  TextReader reader;
  ASSERT_TRUE(reader.open(dir.path() + "\\" + found[0].name));
  uint8_t line[256];
  EXPECT_EQ(reader.read_line(line, sizeof line), 3u);
}

TEST(WindowsPathTest, NamesCompareWhateverTheCaseOfTheirLetters) {
  struct Case {
    std::string a;
    std::string b;
  };
  // The accented and full-width letters show that folding goes beyond ASCII.
  const std::vector<Case> cases = {
      {"C:\\tmp\\sf0000.tmp", "C:\\TMP\\SF0000.TMP"},
      {from_wide(L"\u00e9t\u00e9.txt"), from_wide(L"\u00c9T\u00c9.TXT")},
      {from_wide(L"\uff41.txt"), from_wide(L"\uff21.TXT")},  // full-width a and A
  };
  for (const Case& c : cases) EXPECT_EQ(comparable_path(c.a), comparable_path(c.b)) << c.a;
  // Guards against a key that is the same for every path; the next check pins the direction of the
  // folding, with digits and separators untouched.
  EXPECT_NE(comparable_path("a.txt"), comparable_path("b.txt"));
  EXPECT_EQ(comparable_path("C:\\tmp\\sf0000.tmp"), "C:\\TMP\\SF0000.TMP");
}

TEST(WindowsFileIdTest, EitherSeparatorNamesTheSameFile) {
  TempDir dir;
  write_file(dir.path() + "\\a.txt", "1");
  const std::optional<FileId> back = file_id(dir.path() + "\\a.txt");
  const std::optional<FileId> forward = file_id(dir.path() + "/a.txt");
  // Without this, two empty results would compare equal below and the test would pass with no file
  // found.
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back, forward);
  EXPECT_FALSE(file_id(dir.path() + "\\missing.txt").has_value());
  EXPECT_EQ(canonical_path(dir.path() + "/a.txt"), canonical_path(dir.path() + "\\a.txt"));
  // A name that does not exist yet: its directory's path and the name.
  EXPECT_EQ(canonical_path(dir.path() + "/new.txt"),
            as_directory_prefix(canonical_path(dir.path())) + "new.txt");
}

}  // namespace
}  // namespace termsift
