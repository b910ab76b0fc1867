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

// The name through which an unnamed file can be linked into a directory:
// linkat() with AT_SYMLINK_FOLLOW on it needs no privilege, where
// AT_EMPTY_PATH on the descriptor itself does.
std::string proc_name_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// True when the unnamed file `fd` can be named through /proc at commit,
// so that commit cannot fail for want of /proc.
bool proc_names(int fd) {
  struct stat by_name;
  struct stat by_descriptor;
  return ::stat(proc_name_of(fd).c_str(), &by_name) == 0 && ::fstat(fd, &by_descriptor) == 0 &&
         same_file(by_name, by_descriptor);
}

// A file system without unnamed files answers one of these (a kernel that
// predates them sees only O_DIRECTORY on a directory opened for writing).
bool lacks_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Tells temporary names of one process apart.
unsigned temporary_serial = 0;

// Gives the file that `make` creates under a name (0 or errno) a hidden name
// of this process in `directory`, trying the next one while a name is
// taken. The name is registered with the interrupt clean-up before it
// exists, so that no moment leaves it unregistered, and stays registered in
// `path` on success; on failure `path` is "" and errno is returned.
template <typename Make>
int make_hidden_name(const std::string& directory, std::string& path, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".termsift-%ld-%u.tmp", static_cast<long>(::getpid()),
                  temporary_serial++);
    path = directory + name;
    if (!set_cleanup_output(path)) {
      path.clear();
      return ENAMETOOLONG;
    }
    const int error = make(path);
    if (error == 0) return 0;
    set_cleanup_output("");
    path.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

AtomicOutput::~AtomicOutput() { abandon(); }

std::optional<FileError> AtomicOutput::open(const std::string& path, Unfinished wanted) {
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
  directory_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  placement_ = Placement::kReplacing;
  unfinished_ = Unfinished::kNamed;
  if (wanted == Unfinished::kUnnamed) {
    // Only this process can read it until it is complete.
    fd_ = ::open(directory_.empty() ? "." : directory_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC,
                 0600);
    if (fd_ < 0 && !lacks_unnamed_files(errno)) return FileError{path, errno};
    if (fd_ >= 0 && proc_names(fd_)) {
      unfinished_ = Unfinished::kUnnamed;
    } else {
      close_descriptor();
    }
  }
  if (unfinished_ == Unfinished::kNamed) {
    const int error =
        make_hidden_name(directory_, temporary_path_, [this](const std::string& name) {
          fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
          return fd_ >= 0 ? 0 : errno;
        });
    if (error != 0) return FileError{path, error};
  }
  // fchmod, as the umask applies at creation.
  if (::fchmod(fd_, permissions) != 0) {
    const int error = errno;
    abandon();
    return FileError{path, error};
  }
  return std::nullopt;
}

int AtomicOutput::take_descriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::commit(int fd) {
  fd_ = fd;
  const auto fail = [this](CommitStep step, int error) {
    abandon();
    return CommitError{step, FileError{path_, error}};
  };
  if (placement_ == Placement::kReplacing && unfinished_ == Unfinished::kUnnamed) {
    // Named only now that it is whole; the name is cleared like a named
    // temporary file's should the close or the rename fail, or a signal come.
    const std::string proc_name = proc_name_of(fd_);
    const int error = make_hidden_name(directory_, temporary_path_, [&](const std::string& name) {
      return ::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                 ? 0
                 : errno;
    });
    if (error != 0) return fail(CommitStep::kNaming, error);
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return fail(CommitStep::kStoring, errno);
  if (temporary_path_.empty()) return std::nullopt;
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    return fail(CommitStep::kNaming, errno);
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
