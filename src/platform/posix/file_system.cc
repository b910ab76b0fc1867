/*
 * Answers questions about paths, files, descriptors and the environment through POSIX calls.
 * Failures come back as values, not exceptions: an empty string, an empty optional or false, so a
 * caller must test for these. No state is kept between calls, and an answer about a file holds
 * only for the moment it was asked.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system_side.h"

namespace termsift {

const char* const* program_arguments(int& /*argc*/, char** argv) { return argv; }

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> temp_directory_variable() {
  return first_nonempty_env({"TMP", "TMPDIR"});
}

// "dir/a.txt" gives 4 and "a.txt" gives 0; "dir/" gives 4, its length, so the name is empty.
size_t file_name_offset(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// An empty directory stays empty: a slash added to it would turn the current directory into the
// root.
std::string as_directory_prefix(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
  return directory;
}

namespace {

// A string that the C library allocated.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocedString = std::unique_ptr<char, FreeDeleter>;

std::string real_path(const std::string& path) {
  const MallocedString resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string current_directory() {
  const MallocedString cwd(::getcwd(nullptr, 0));
  return cwd ? std::string(cwd.get()) : std::string();
}

// Inode numbers are unique only within one file system, hence the device too. stat follows links,
// so a link and its target give the same id.
std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// realpath fails for a file not yet made, so then only the directory is resolved: for
// "out/new.txt" with "out" at "/data/out", the result is "/data/out/new.txt". The result is empty
// if the directory does not resolve either, or if the path ends in a slash.
std::string canonical_path(const std::string& path) {
  if (std::string whole = real_path(path); !whole.empty()) return whole;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string real_dir = real_path(dir);
  if (real_dir.empty() || name.empty()) return std::string();
  return real_dir == "/" ? "/" + name : real_dir + "/" + name;
}

std::string comparable_path(const std::string& path) { return path; }

std::vector<FoundFile> matching_files(const std::string& directory, const std::string& pattern) {
  std::vector<FoundFile> found;
  const std::string dir = directory.empty() ? "." : directory;
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return found;
  while (const dirent* entry = ::readdir(handle.get())) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    // A backslash is an ordinary file-name character here, not an escape.
    if (::fnmatch(pattern.c_str(), name, FNM_NOESCAPE) != 0) continue;
    struct stat st;
    // `directory` is joined as it stands, so it must be empty or end in a slash.
    const std::string path = directory + name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({name, static_cast<uint64_t>(st.st_size)});
  }
  return found;
}

// True only if `fd` was closed and now leads to /dev/null. Lower descriptors must be open already,
// so fill 0 before 1 and 1 before 2.
bool fill_standard_descriptor(int fd) {
  if (::fcntl(fd, F_GETFD) != -1) return false;
  // open() takes the lowest free number, which is this one.
  return ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == fd;
}

bool can_open_for_reading(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Anything else, such as a pipe, is not opened to find out, as opening it can block or affect
  // its other end.
  if (!S_ISREG(st.st_mode)) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool can_open_another_file() {
  // Duplicating standard error needs a free descriptor but no file; should standard error be
  // closed, opening /dev/null decides.
  int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool is_quota_exceeded(int error_number) { return error_number == EDQUOT; }

}  // namespace termsift
