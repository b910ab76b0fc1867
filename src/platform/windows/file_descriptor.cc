#include "platform/file_descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

bool is_link(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

int open_for_reading(const std::string& path) {
  const std::wstring wide = wide_path(path);
  HANDLE handle = open_existing(wide, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  // A directory opens, as on POSIX, and fails at its first read: an access
  // error rather than a file that cannot be opened.
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      handle = open_existing(wide, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
    }
    if (handle == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_ACCESS_DENIED);
  }
  return descriptor_of(handle, _O_RDONLY);
}

int open_for_writing(const std::string& path, TextWriter::Mode mode) {
  using Mode = TextWriter::Mode;
  const std::wstring wide = wide_path(path);
  // A link at the name is replaced by a file of its own.
  if (mode == Mode::kAppendNoFollow && is_link(wide)) ::DeleteFileW(wide.c_str());
  const bool append = mode != Mode::kTruncate;
  const DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
  const HANDLE handle = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  // Emptied in place rather than made anew (CREATE_ALWAYS), so that the
  // file keeps its attributes and security, as the POSIX side keeps its mode.
  if (handle != INVALID_HANDLE_VALUE && !append && ::GetFileType(handle) == FILE_TYPE_DISK &&
      !::SetEndOfFile(handle)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return descriptor_of(INVALID_HANDLE_VALUE, 0);
  }
  return descriptor_of(handle, append ? _O_APPEND : _O_WRONLY);
}

long read_descriptor(int fd, void* buffer, size_t size) {
  DWORD got = 0;
  const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (::ReadFile(handle_of(fd), buffer, wanted, &got, nullptr)) return static_cast<long>(got);
  // A pipe whose writer has gone has ended.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  errno = errno_of_last_error();
  return -1;
}

// Reads or writes (`transfer`, ReadFile or WriteFile with its OVERLAPPED
// offset) at `offset`: on a handle opened for synchronous use this moves the
// file's position, which is put back, so that the other user of the file
// finds it where it had it. The bytes moved, 0 at the end, -1 on an error.
template <class Transfer>
long transfer_at(int fd, size_t size, uint64_t offset, Transfer transfer) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD moved = 0;
  const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    errno = errno_of_last_error();
    return -1;
  }
  const BOOL done = transfer(handle, wanted, &moved, &at);
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (done) return static_cast<long>(moved);
  if (error == ERROR_HANDLE_EOF) return 0;
  ::SetLastError(error);
  errno = errno_of_last_error();
  return -1;
}

long read_descriptor_at(int fd, void* buffer, size_t size, uint64_t offset) {
  return transfer_at(fd, size, offset,
                     [&](HANDLE handle, DWORD wanted, DWORD* got, OVERLAPPED* at) {
                       return ::ReadFile(handle, buffer, wanted, got, at);
                     });
}

long write_descriptor(int fd, const void* data, size_t size) {
  DWORD put = 0;
  const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::WriteFile(handle_of(fd), data, wanted, &put, nullptr)) {
    errno = errno_of_last_error();
    return -1;
  }
  if (put == 0) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<long>(put);
}

// Windows writes a file back on its own schedule; FlushFileBuffers at the
// commit is the one wait.
void start_writeback(int /*fd*/, uint64_t /*offset*/, uint64_t /*length*/) {}

bool close_file_descriptor(int fd) { return ::_close(fd) == 0; }

// A file without a name is freed by the system as it closes; there is no
// child to hand it to.
void close_after_this_process(std::span<const int> fds) {
  for (const int fd : fds) ::_close(fd);
}

bool is_regular_descriptor(int fd) {
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE handle = handle_of(fd);
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool descriptor_size(int fd, uint64_t& size) {
  LARGE_INTEGER got{};
  if (!::GetFileSizeEx(handle_of(fd), &got) || got.QuadPart < 0) return false;
  size = static_cast<uint64_t>(got.QuadPart);
  return true;
}

// The system has no copy between two open files that keeps the bytes out
// of the process: the caller copies them through its buffer.
long copy_between_descriptors(int, int, uint64_t, size_t) {
  errno = ENOSYS;
  return -1;
}

bool truncate_descriptor(int fd, uint64_t size) {
  return ::_chsize_s(fd, static_cast<long long>(size)) == 0;
}

bool seek_descriptor(int fd, uint64_t offset) {
  const auto at = static_cast<long long>(offset);
  return ::_lseeki64(fd, at, SEEK_SET) == at;
}

long write_descriptor_at(int fd, const void* data, size_t size, uint64_t offset) {
  return transfer_at(fd, size, offset,
                     [&](HANDLE handle, DWORD wanted, DWORD* put, OVERLAPPED* at) {
                       return ::WriteFile(handle, data, wanted, put, at);
                     });
}

// A positional read moves the handle's position and puts it back, which two
// readers at once would leave wherever the later one found it.
PositionalReads positional_reads() { return PositionalReads::kOneAtATime; }

}  // namespace termsift
