// How the Windows side opens files and hands them to the rest of the
// program: every file shared with everyone, and a C runtime descriptor
// over each handle, so that the readers, the writers and the output take
// an int as they do on POSIX.
#ifndef TERMSIFT_PLATFORM_WINDOWS_HANDLE_H_
#define TERMSIFT_PLATFORM_WINDOWS_HANDLE_H_

#include <string>

#include <windows.h>

namespace termsift {

// Every file is opened so that it can be removed while open: the clean-up
// of an interrupted run removes run files and the unfinished output that
// another thread still writes (the names go when the handles close).
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what exists at `path` for `access`, shared with everyone, with the
// FILE_FLAG_* bits `flags` (FILE_ATTRIBUTE_NORMAL for none); an invalid
// handle, with the last error set, when it cannot.
HANDLE open_existing(const std::wstring& path, DWORD access, DWORD flags);

// What is at `path`, followed if it is a link, a directory too; opened for
// neither reading nor writing. An invalid handle for nothing.
HANDLE open_for_query(const std::wstring& path);

// The handle a C runtime descriptor is over.
HANDLE handle_of(int fd);

// A binary C runtime descriptor over `handle`, opened as the _O_* bits
// `flags` say, which then owns the handle. -1 with errno set when there is
// none: from the last error when `handle` is invalid, else EMFILE (the
// runtime's table is full), with the handle closed.
int descriptor_of(HANDLE handle, int flags);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_WINDOWS_HANDLE_H_
