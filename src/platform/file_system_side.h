// What each side of the platform gives the part of platform/file_system.h
// that both share (file_system.cc), for src/platform/ alone.
#ifndef TERMSIFT_PLATFORM_FILE_SYSTEM_SIDE_H_
#define TERMSIFT_PLATFORM_FILE_SYSTEM_SIDE_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace termsift {

// The files find_files() finds, in the order the directory lists them.
std::vector<FoundFile> matching_files(const std::string& directory, const std::string& pattern);

// Opens the null device on the standard descriptor `fd` (0, 1 or 2) when it
// is closed, and readies it for the program's bytes; true when it was
// closed and is filled in now.
bool fill_standard_descriptor(int fd);

// True when `error_number` says a disk quota is used up, where the system
// has an errno for that.
bool is_quota_exceeded(int error_number);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_FILE_SYSTEM_SIDE_H_
