#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace termsift {

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_for_writing(const std::string& path, TextWriter::Mode mode) {
  using Mode = TextWriter::Mode;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  mode_t permissions = 0666;
  switch (mode) {
    case Mode::kTruncate: flags |= O_TRUNC; break;
    case Mode::kAppend: flags |= O_APPEND; break;
    case Mode::kAppendNoFollow: flags |= O_APPEND | O_NOFOLLOW; break;
  }
  int fd = ::open(path.c_str(), flags, permissions);
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) && !(flags & O_EXCL)) {
    // A link at the name: replaced by a file of its own. Should another link
    // be planted between the two calls, the exclusive creation fails.
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), flags | O_EXCL, permissions);
  }
  return fd;
}

long read_descriptor(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// pread leaves the descriptor's own position alone, so this does not disturb sequential reads
// through read_descriptor().
long read_descriptor_at(int fd, void* buffer, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

long write_descriptor(int fd, const void* data, size_t size) {
  for (;;) {
    const ssize_t put = ::write(fd, data, size);
    if (put >= 0 || errno != EINTR) return put;
  }
}

// Only a hint: the result is ignored and nothing waits for the disk, so it gives no durability.
void start_writeback(int fd, uint64_t offset, uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

// On Linux the number is already released when close reports EINTR; a second close could hit a
// descriptor another thread has just opened.
bool close_file_descriptor(int fd) { return ::close(fd) == 0 || errno == EINTR; }

namespace {

// Below this size files are freed in about the time a process takes to
// fork.
constexpr off_t kFreedAfterTheRun = 8 << 20;

}  // namespace

void close_after_this_process(std::span<const int> fds) {
  off_t size = 0;
  for (const int fd : fds) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size += st.st_size;
  }
  int ends[2];
  if (size < kFreedAfterTheRun || ::pipe2(ends, O_CLOEXEC) != 0) {
    for (const int fd : fds) ::close(fd);
    return;
  }
  // Made before the fork: the child may allocate nothing.
  std::vector<int> kept(fds.begin(), fds.end());
  kept.push_back(ends[0]);
  std::sort(kept.begin(), kept.end());
  const pid_t child = ::fork();
  if (child == 0) {
    // A fork of a process that may have threads: only calls safe in a
    // signal handler. Nothing but the files and the pipe is kept, so that
    // no reader of this process's output waits for the child.
    unsigned from = 0;
    for (const int fd : kept) {
      const auto at = static_cast<unsigned>(fd);
      if (at > from) ::close_range(from, at - 1, 0);
      from = at + 1;
    }
    ::close_range(from, ~0U, 0);
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  ::close(ends[0]);
  for (const int fd : fds) ::close(fd);
  // The writing end stays open to the end of the process: its close then
  // ends the child's read.
  if (child < 0) ::close(ends[1]);
}

bool is_regular_descriptor(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool descriptor_size(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

long write_descriptor_at(int fd, const void* data, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t put = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put >= 0 || errno != EINTR) return put;
  }
}

long copy_between_descriptors(int from, int to, uint64_t offset, size_t size) {
  auto at = static_cast<off_t>(offset);
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, &at, size, 0);
    if (copied >= 0 || errno != EINTR) return copied;
  }
}

bool truncate_descriptor(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool seek_descriptor(int fd, uint64_t offset) {
  const auto at = static_cast<off_t>(offset);
  return ::lseek(fd, at, SEEK_SET) == at;
}

// pread never moves the file's position.
PositionalReads positional_reads() { return PositionalReads::kAtOnce; }

}  // namespace termsift
