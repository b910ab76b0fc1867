#include "platform/atomic_output.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/interrupt_cleanup.h"

namespace termsift {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_the_standard_output(const struct stat& st) {
  struct stat out;
  return ::fstat(STDOUT_FILENO, &out) == 0 && same_file(st, out);
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Tells temporary names of one process apart.
unsigned temporary_serial = 0;

}  // namespace

AtomicOutput::~AtomicOutput() { abandon(); }

std::optional<FileError> AtomicOutput::open(const std::string& path) {
  path_ = path;
  struct stat target;
  if (::stat(path.c_str(), &target) == 0) {
    if (is_the_standard_output(target)) {
      fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) return FileError{path, errno};
      placement_ = Placement::kStandardOutput;
      return std::nullopt;
    }
    if (!S_ISREG(target.st_mode)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return FileError{path, errno};
      // A regular file swapped in since the stat is replaced, not written.
      struct stat opened;
      if (::fstat(fd_, &opened) == 0 && !S_ISREG(opened.st_mode)) {
        placement_ = Placement::kInPlace;
        return std::nullopt;
      }
      close_descriptor();
    }
  }

  // Permission bits of a regular file at the name itself; a link at the
  // name is no old output of ours.
  struct stat old;
  const mode_t permissions = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                                 ? old.st_mode & 0777
                                 : 0666 & ~current_umask();
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".termsift-%ld-%u.tmp", static_cast<long>(::getpid()),
                  temporary_serial++);
    temporary_path_ = directory + name;
    // Registered before it exists, so that no moment leaves it unregistered.
    if (!set_cleanup_output(temporary_path_)) {
      temporary_path_.clear();
      return FileError{path, ENAMETOOLONG};
    }
    // Only this process can read it until it is complete.
    fd_ = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ >= 0) break;
    const int error = errno;
    set_cleanup_output("");
    temporary_path_.clear();
    if (error != EEXIST) return FileError{path, error};
  }
  if (fd_ < 0) return FileError{path, EEXIST};
  // fchmod, as the umask applies at creation.
  if (::fchmod(fd_, permissions) != 0) {
    const int error = errno;
    abandon();
    return FileError{path, error};
  }
  placement_ = Placement::kReplacing;
  return std::nullopt;
}

int AtomicOutput::take_descriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<FileError> AtomicOutput::commit() {
  close_descriptor();
  if (temporary_path_.empty()) return std::nullopt;
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    abandon();
    return FileError{path_, error};
  }
  set_cleanup_output("");
  temporary_path_.clear();
  return std::nullopt;
}

void AtomicOutput::abandon() {
  close_descriptor();
  if (temporary_path_.empty()) return;
  ::unlink(temporary_path_.c_str());
  set_cleanup_output("");
  temporary_path_.clear();
}

void AtomicOutput::close_descriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace termsift
