/*
 * Converts between the program's byte strings and UTF-16, puts long paths in a form that Win32
 * calls accept, and turns Win32 errors into errno values. Each conversion calls the system twice,
 * first to measure and then to fill a string of that size. errno_of_last_error reads the thread's
 * last error, so it has to run before another Win32 call replaces it.
 */
#include "platform/windows/wide_text.h"

#include <cerrno>

#include <windows.h>

namespace termsift {

unsigned console_code_page() {
  const UINT console = ::GetConsoleOutputCP();
  return console != 0 ? console : ::GetACP();
}

std::wstring to_wide(std::string_view text, unsigned code_page) {
  // The system call rejects a length of 0 as an invalid parameter, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // With an explicit size the count includes no terminator. Flags of 0 let malformed input through
  // with replacement characters instead of failing the call.
  const int length = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string from_wide(std::wstring_view text, unsigned code_page) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // UTF-8 takes no best-fit flag and no default character.
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* const unknown = code_page == CP_UTF8 ? nullptr : "?";
  const int length =
      ::WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, unknown, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, flags, text.data(), size, narrow.data(), length, unknown,
                        nullptr);
  return narrow;
}

std::wstring long_path_form(std::wstring path, size_t room_after) {
  // The shortest limit: a directory's name leaves room for an 8.3 name.
  constexpr size_t kShortLimit = MAX_PATH - 12;
  // The limit is 260 - 12 = 248: a directory path of 200 characters stays as it is with no room
  // asked for, but with 64 it counts as 264 and takes the long form.
  if (path.size() + room_after < kShortLimit || path.rfind(L"\\\\?\\", 0) == 0 ||
      path.rfind(L"\\\\.\\", 0) == 0) {
    return path;
  }
  // The long form switches off the system's own path parsing, so relative parts, ".." and forward
  // slashes must be resolved first. This size counts the terminator.
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // Success returns the length without the terminator, hence below size; a larger value means the
  // buffer no longer suffices, and the path is returned unchanged.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring wide_path(std::string_view path) { return long_path_form(to_wide(path)); }

int errno_of_last_error() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    // Also taken when the last error is 0, so a caller never gets 0, which would read as success.
    default: return EIO;
  }
}

}  // namespace termsift
