/*
 * Opens files by wide path and moves between Win32 handles and C runtime descriptors; an invalid
 * handle can go straight into descriptor_of, which turns it into -1 with errno set.
 */
#include "platform/windows/handle.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>

#include "platform/windows/wide_text.h"

namespace termsift {

HANDLE open_existing(const std::wstring& path, DWORD access, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

HANDLE open_for_query(const std::wstring& path) {
  // Access 0 is enough to ask for attributes; backup semantics admits directories.
  return open_existing(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int descriptor_of(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of_last_error();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

}  // namespace termsift
