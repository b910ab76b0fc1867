// The few operations on open files that the text files are built on, each
// platform's in its own side. A descriptor is an int on every platform (on
// Windows a C runtime descriptor over the file's handle), so that the
// readers, the writers and the output hand files over alike. Failures set
// errno; an interrupted call is made again.
#ifndef TERMSIFT_PLATFORM_FILE_DESCRIPTOR_H_
#define TERMSIFT_PLATFORM_FILE_DESCRIPTOR_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/text_file.h"

namespace termsift {

// Opens `path` for reading; -1 when it cannot.
int open_for_reading(const std::string& path);

// Opens `path` for writing as `mode` says (TextWriter::Mode); -1 when it
// cannot.
int open_for_writing(const std::string& path, TextWriter::Mode mode);

// Reads up to `size` bytes: the number read, 0 at the end, -1 on an error.
long read_descriptor(int fd, void* buffer, size_t size);
// The same at `offset` from the file's start, leaving the file's own
// position alone (another reader may share it; on Windows, where the
// position moves and is put back, not at the same time).
long read_descriptor_at(int fd, void* buffer, size_t size, uint64_t offset);

// Writes up to `size` bytes: the number written, or -1 on an error.
long write_descriptor(int fd, const void* data, size_t size);

// Starts the writing back of `length` bytes from `offset` to the disk, and
// returns at once; a file system that cannot loses only the head start.
void start_writeback(int fd, uint64_t offset, uint64_t length);

// Closes `fd`; false when the close reported an error (an interrupted close
// has closed it all the same).
bool close_file_descriptor(int fd);

// Closes `fds`, open on files without a name. The system frees such a file
// at its last close, which for large ones takes long enough to be felt at
// the end of a run (some 20 ms for 100 MB of cached file): where it can, a
// child process holds them instead until this process has ended, and then
// closes them, so that the run is not kept waiting. Files of less than
// 8 MiB in all, or where no child can be made, are closed at once.
void close_after_this_process(std::span<const int> fds);

// True when `fd` is a regular file, which can be read again from its start.
bool is_regular_descriptor(int fd);

// The size of the open regular file `fd`; false when it cannot be told.
bool descriptor_size(int fd, uint64_t& size);

// Writes up to `size` bytes at `offset` from the file's start, leaving the
// file's position alone as read_descriptor_at does: the number written, or
// -1 on an error.
long write_descriptor_at(int fd, const void* data, size_t size, uint64_t offset);

// Copies up to `size` bytes from `from`'s position to `offset` in `to`
// inside the system, without passing them through this process, leaving
// `to`'s position alone: the number copied, 0 at `from`'s end, -1 on an
// error. ENOSYS, EXDEV, EINVAL and EOPNOTSUPP say that these two files
// cannot be copied so, before anything was.
long copy_between_descriptors(int from, int to, uint64_t offset, size_t size);

// Cuts the open regular file `fd` back to `size` bytes; false when it
// cannot.
bool truncate_descriptor(int fd, uint64_t size);
// Moves the file's position to `offset`; false when it cannot.
bool seek_descriptor(int fd, uint64_t offset);

// Whether several threads may read one descriptor by position at once
// (read_descriptor_at), each at its own offset, leaving its position alone.
enum class PositionalReads { kAtOnce, kOneAtATime };
PositionalReads positional_reads();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_FILE_DESCRIPTOR_H_
