/*
 * Answers questions about paths, environment variables and descriptors through the wide Win32
 * calls, while callers deal in narrow strings. Text is widened on the way in and brought back with
 * from_wide on the way out. What a path leads to is learnt from a handle: the path is opened for
 * query, the handle is asked for its final path, attributes or file index, and it is closed before
 * the answer is returned. canonical_path builds on this, and on file_name_offset and
 * as_directory_prefix, to name files that do not exist yet.
 */
#include "platform/file_system.h"

#include <cctype>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file_system_side.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path of an open file with every link resolved, in its DOS form.
std::string final_path(HANDLE handle) {
  // MAX_PATH is a first guess. The call returns the length without the null when the path fits,
  // else the size needed with the null, so a result not below the buffer's size asks for a second
  // call.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length);
    length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                         VOLUME_NAME_DOS);
  }
  // The second call can fall short too, if the file was moved to a longer path in between.
  if (length == 0 || length >= path.size()) return std::string();
  path.resize(length);
  // "\\?\C:\dir" and "\\?\UNC\server\share" as the user writes them.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // The prefix is 8 characters long; cutting 7 keeps its last backslash, and the one put in
    // front makes "\\server\share".
    path = L"\\" + path.substr(7);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return from_wide(path);
}

std::string existing_canonical_path(const std::string& path) {
  const HANDLE handle = open_for_query(wide_path(path));
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  std::string whole = final_path(handle);
  ::CloseHandle(handle);
  return whole;
}

// Matches a name against a pattern of '*' (any run of characters) and '?'
// (one character), letters in either case, as Windows matches file names.
bool matches(std::wstring_view pattern, std::wstring_view name) {
  const auto same = [](wchar_t a, wchar_t b) {
    return ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
  };
  size_t p = 0;
  size_t n = 0;
  // The place of the latest '*' and the end of the run it takes so far. On a mismatch that run
  // grows by one character and matching resumes after the star. For "*.txt" and "a.txt.txt" the
  // first ".txt" leaves part of the name over, so the run grows until it is "a.txt" and the second
  // one matches.
  size_t star = std::wstring_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_n = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The name is used up here, so the pattern matches only if nothing but stars was left in it.
  return p == pattern.size();
}

// The size of the file a link leads to; nothing when it leads nowhere or
// not to a regular file.
std::optional<uint64_t> size_through_link(const std::string& path) {
  const HANDLE handle = open_for_query(wide_path(path));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(handle, &info) &&
                  !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(handle);
  if (!ok) return std::nullopt;
  // Widened before the shift, which a 32-bit value could not take: high 1 and low 5 give
  // 4294967301.
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

const char* const* program_arguments(int& argc, char** argv) {
  // The C runtime's argv is in the ANSI code page, which loses every name
  // it cannot hold; the wide command line holds them all.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  // Static because the returned pointers lead into these strings after the function has returned.
  // Both vectors are appended to, so this is to be called once.
  static std::vector<std::string> arguments;
  static std::vector<const char*> pointers;
  for (int i = 0; i < count; ++i) arguments.push_back(from_wide(wide[i]));
  ::LocalFree(wide);
  // Taken only when every string is in place: growing the vector moves the strings, and a short
  // one keeps its characters inside the object.
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  argc = count;
  return pointers.data();
}

// Tells an unset variable (nullopt) from one that is set but empty (an empty string).
std::optional<std::string> get_env(const char* name) {
  const std::wstring wide_name = to_wide(name, CP_UTF8);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The size counts the null and the length does not: "abc" gives 4, then 3. A value that grew
  // between the two calls does not fit and comes back empty.
  value.resize(length < size ? length : 0);
  return from_wide(value);
}

std::optional<std::string> temp_directory_variable() {
  return first_nonempty_env({"TMP", "TEMP", "TMPDIR"});
}

// The offset equals the path's length when no file name follows, as in "dir/" or "C:";
// as_directory_prefix relies on that.
size_t file_name_offset(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  // "C:name" is name in the current directory of drive C.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return 2;
  }
  return 0;
}

// Makes a directory ready to have a name appended. An empty one and "C:" stay as they are, since a
// separator would turn the current directory into a root.
std::string as_directory_prefix(std::string directory) {
  if (!directory.empty() && file_name_offset(directory) != directory.size()) {
    // The separator the name already uses ("C:\\Temp", "//server/share/dir").
    const size_t last = directory.find_last_of("/\\");
    directory.push_back(last == std::string::npos ? '/' : directory[last]);
  }
  return directory;
}

std::string current_directory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::string();
  std::wstring path(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, path.data());
  if (length == 0 || length >= size) return std::string();
  path.resize(length);
  return from_wide(path);
}

// Two paths to one file, through links too, give equal ids.
std::optional<FileId> file_id(const std::string& path) {
  const HANDLE handle = open_for_query(wide_path(path));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A path that exists is resolved whole. Otherwise only its directory has to exist: "out/new.txt"
// splits at 4 into "out/" and "new.txt", and the name is added to the resolved directory. Empty
// when the directory cannot be resolved or no name follows it.
std::string canonical_path(const std::string& path) {
  if (std::string whole = existing_canonical_path(path); !whole.empty()) return whole;
  const size_t name_at = file_name_offset(path);
  const std::string name = path.substr(name_at);
  const std::string dir = name_at == 0 ? "." : path.substr(0, name_at);
  const std::string real_dir = existing_canonical_path(dir);
  if (real_dir.empty() || name.empty()) return std::string();
  return as_directory_prefix(real_dir) + name;
}

// A key for comparing, not a path to show. Only case is folded: links and the two kinds of
// separator are left as they are.
std::string comparable_path(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.empty()) return path;
  // The invariant upper case, as the file system's own table folds names.
  std::wstring upper(wide.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return length > 0 ? from_wide(std::wstring_view(upper.data(), static_cast<size_t>(length)))
                    : path;
}

// `directory` must be empty or end with a separator, since names are appended to it directly. The
// files come in the order the system lists them.
std::vector<FoundFile> matching_files(const std::string& directory, const std::string& pattern) {
  std::vector<FoundFile> found;
  const std::wstring wide_pattern = to_wide(pattern);
  WIN32_FIND_DATAW entry;
  // Every name, matched here: the system's own matching also looks at the
  // short 8.3 names, so "*.txt" would find "words.txta".
  const HANDLE search =
      ::FindFirstFileExW(wide_path(directory + "*").c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const DWORD attributes = entry.dwFileAttributes;
    // The dot test also drops "." and "..". The `continue` below goes to the loop's condition, so
    // the search still advances.
    if (entry.cFileName[0] == L'.' || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_HIDDEN) || !matches(wide_pattern, entry.cFileName)) {
      continue;
    }
    const std::string name = from_wide(entry.cFileName);
    uint64_t size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    // The entry's size is that of the link itself, so the file it leads to is asked instead; a
    // link to nothing or to a directory is left out.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const std::optional<uint64_t> target = size_through_link(directory + name);
      if (!target) continue;
      size = *target;
    }
    found.push_back({name, size});
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return found;
}

// True only when `fd` was closed and now leads to NUL; false when it was open already.
bool fill_standard_descriptor(int fd) {
  bool filled = false;
  if (::_get_osfhandle(fd) < 0) {
    const int null = ::_wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    // The runtime hands out the lowest free descriptor, which may be `fd` itself; then it must
    // stay open. Otherwise it is copied onto `fd` and closed. The runtime's _dup2 returns 0 on
    // success, not the descriptor.
    if (null >= 0 && null != fd) {
      filled = ::_dup2(null, fd) == 0;
      ::_close(null);
    } else {
      filled = null == fd;
    }
  }
  // Bytes as they are: the texts carry their own line ends.
  ::_setmode(fd, _O_BINARY);
  return filled;
}

bool can_open_for_reading(const std::string& path) {
  const std::wstring wide = wide_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A directory or a device counts as openable without being tried.
  if (!is_regular_file(path)) return true;
  const HANDLE handle = open_existing(wide, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

bool is_regular_file(const std::string& path) {
  const HANDLE handle = open_for_query(wide_path(path));
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // A directory's handle is of the disk type as well, hence the attribute test; `info` is read
  // only once it has been filled.
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(handle, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(handle);
  return regular;
}

bool can_open_another_file() {
  // Copying descriptor 2, which has to be open, shows whether the runtime's table has room for one
  // more.
  const int fd = ::_dup(2);
  if (fd < 0) return false;
  ::_close(fd);
  return true;
}

// The C runtime has no errno for a used-up quota, and errno_of_last_error()
// gives none.
bool is_quota_exceeded(int /*error_number*/) { return false; }

}  // namespace termsift
