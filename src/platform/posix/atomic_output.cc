#include "platform/atomic_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/hidden_name.h"

namespace termsift {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_the_standard_output(const struct stat& st) {
  struct stat out;
  return !is_stand_in_descriptor(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 &&
         same_file(st, out);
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

// Tells temporary names of one process apart; the reject log's may be made
// on a thread of the merge.
std::atomic<unsigned> temporary_serial{0};

// Gives the file that `make` creates under a name (0 or errno) a hidden name
// of this process in `directory`, trying the next one while a name is
// taken. With a `slot`, the name is registered in it of the interrupt
// clean-up before it exists, so that no moment leaves it unregistered, and
// stays registered in `path` on success; on failure `path` is "" and errno
// is returned.
template <typename Make>
int make_hidden_name(const std::string& directory, std::optional<CleanupSlot> slot,
                     std::string& path, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory + hidden_name(static_cast<unsigned long>(::getpid()), temporary_serial++);
    if (slot && !set_cleanup_output(path, *slot)) {
      path.clear();
      return ENAMETOOLONG;
    }
    const int error = make(path);
    if (error == 0) return 0;
    if (slot) set_cleanup_output("", *slot);
    path.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Removes from `directory` the hidden files of runs that are gone: named
// by a process that no longer exists, owned by this user, regular, and
// unlocked (a run holds the lock of its new file to the end, whatever
// process namespace it sees).
void remove_dead_hidden_files(const std::string& directory) {
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, DirCloser> handle(
      ::opendir(directory.empty() ? "." : directory.c_str()));
  if (!handle) return;
  const int dir_fd = ::dirfd(handle.get());
  while (const dirent* entry = ::readdir(handle.get())) {
    const long pid = pid_of_hidden_name(entry->d_name);
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // The link kept of an old output that was a symbolic link.
    struct stat at_name;
    if (::fstatat(dir_fd, entry->d_name, &at_name, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(at_name.st_mode)) {
      if (at_name.st_uid == ::geteuid()) ::unlinkat(dir_fd, entry->d_name, 0);
      continue;
    }
    const int fd =
        ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
}

// The directory of `path`, "" or ending in '/', as a name to open.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string absolute_path(const std::string& path) {
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The descriptor of this process that `path` names through links ending in
// /proc/<this process>/fd/N (as /dev/stdout, /dev/fd/N and /proc/self/fd/N
// do), or -1 when it names none.
int held_descriptor_of(const std::string& path) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    const std::string directory = directory_of(current);
    const std::string name = current.substr(directory.size());
    const std::string real_directory = absolute_path(directory.empty() ? "." : directory);
    if (all_digits(name) && name.size() < 10 && real_directory.rfind(own + "/", 0) == 0 &&
        real_directory.size() >= 3 &&
        real_directory.compare(real_directory.size() - 3, 3, "/fd") == 0) {
      return std::atoi(name.c_str());
    }
    char target[4096];
    const ssize_t size = ::readlink(current.c_str(), target, sizeof target - 1);
    if (size <= 0) return -1;
    target[size] = '\0';
    current = target[0] == '/' ? std::string(target) : directory + target;
  }
  return -1;
}

// True for a directory of the system's /dev, where nothing is ever
// replaced: /dev itself or a directory beneath it on the same file system
// (not /dev/shm, a file system of its own that users write files in).
bool is_in_dev(const std::string& directory) {
  const std::string real = absolute_path(directory.empty() ? "." : directory);
  if (real != "/dev" && real.rfind("/dev/", 0) != 0) return false;
  struct stat dev;
  struct stat here;
  return ::stat("/dev", &dev) != 0 || ::stat(real.c_str(), &here) != 0 || dev.st_dev == here.st_dev;
}

// The flags of the statx attributes that keep a file from being replaced.
bool is_unreplaceable(const std::string& path) {
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) {
    return false;
  }
  const uint64_t kept = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  return (st.stx_attributes & st.stx_attributes_mask & kept) != 0;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// True for the attributes a replaced file must keep, because they decide
// who may use it or are the user's own; others (security., trusted.) are
// the system's to set, and copied where the process may.
bool must_be_kept(std::string_view name) {
  return name.starts_with("user.") || name.starts_with("system.posix_acl_");
}

// Gives `fd` the extended attributes of the regular file at `path` (its
// access ACL among them), and takes from it an access ACL the old file does
// not have (inherited from the directory), so that the new file grants
// exactly what the old one did. 0, or the errno of an attribute that must
// be kept and could not be.
int copy_attributes(const std::string& path, int fd) {
  struct stat old;
  if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return 0;
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  bool has_acl = false;
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* const name = names.data() + at;
    has_acl |= std::strcmp(name, kAccessAcl) == 0;
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    ssize_t got = -1;
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    }
    if ((got < 0 || ::fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0) != 0) &&
        must_be_kept(name)) {
      return errno;
    }
  }
  if (!has_acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return errno;
  }
  return 0;
}

// What stands at `path` that a rename could not replace: 0 for nothing,
// else the errno the rename would fail with.
int obstacle_at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (is_unreplaceable(path)) return EPERM;
  return 0;
}

// Syncs each of `directories` ("" for the current one) once, so that the
// renames in them are on the disk: nothing, or the index of the first
// whose sync failed and its errno. A directory that
// cannot be opened, or a file system that cannot sync one (EINVAL), has
// nothing the program could sync.
struct SyncFailure {
  size_t index;
  int error;
};
std::optional<SyncFailure> sync_directories(const std::vector<const std::string*>& directories) {
  std::vector<struct stat> synced;
  for (size_t k = 0; k < directories.size(); ++k) {
    const std::string& directory = *directories[k];
    const int dir_fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) continue;
    struct stat st;
    const bool seen = ::fstat(dir_fd, &st) == 0 &&
                      std::any_of(synced.begin(), synced.end(),
                                  [&](const struct stat& other) { return same_file(st, other); });
    const int error = seen || ::fsync(dir_fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dir_fd);
    if (error != 0) return SyncFailure{k, error};
    synced.push_back(st);
  }
  return std::nullopt;
}

// True when a component of `path`, the last or one on the way, is a link
// planted by another user in a shared directory: followed by no one and
// replaced by no one, as the kernel's protected_symlinks rule has it for
// a link of any place in a path.
bool has_protected_link(const std::string& path) {
  for (size_t start = 0; start < path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) {
      const std::string component = path.substr(0, slash);
      struct stat link;
      struct stat dir;
      const std::string directory = directory_of(component);
      if (::lstat(component.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
          link.st_uid != ::geteuid() &&
          ::stat(directory.empty() ? "." : directory.c_str(), &dir) == 0 &&
          (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && link.st_uid != dir.st_uid) {
        return true;
      }
    }
    start = slash + 1;
  }
  return false;
}

// How the name of an output leads, as open() and check() decide it.
struct Route {
  AtomicOutput::Placement placement = AtomicOutput::Placement::kReplacing;
  int error = 0;             // errno when the name is refused
  int held = -1;             // the descriptor a held name leads to
  bool writable = false;     // that descriptor is open for writing
  bool read_write = false;   // and for reading as well, not for appending
  bool old_regular = false;  // a regular file stands at the name itself
  struct stat old {};        // that file
  bool target_regular = false;
  bool target_fifo = false;
};

Route route_of(const std::string& path) {
  Route route;
  if (path.empty()) {
    route.error = ENOENT;
    return route;
  }
  const std::string directory = directory_of(path);
  struct stat at_name;
  const bool named = ::lstat(path.c_str(), &at_name) == 0;
  struct stat target;
  const bool leads = ::stat(path.c_str(), &target) == 0;
  if (has_protected_link(path)) {
    route.error = EACCES;
    return route;
  }
  route.held = held_descriptor_of(path);
  if (route.held >= 0) {
    struct stat held;
    const int flags = ::fcntl(route.held, F_GETFL);
    if (is_stand_in_descriptor(route.held) || flags < 0 || ::fstat(route.held, &held) != 0) {
      route.error = EBADF;
      return route;
    }
    route.writable = (flags & O_ACCMODE) != O_RDONLY;
    route.read_write = (flags & O_ACCMODE) == O_RDWR && (flags & O_APPEND) == 0;
    route.target_regular = S_ISREG(held.st_mode);
    route.target_fifo = S_ISFIFO(held.st_mode);
    route.placement = is_the_standard_output(held) ? AtomicOutput::Placement::kStandardOutput
                                                   : AtomicOutput::Placement::kInPlace;
    return route;
  }
  if (leads && is_the_standard_output(target)) {
    route.placement = AtomicOutput::Placement::kStandardOutput;
    route.held = STDOUT_FILENO;
    route.writable = true;
    route.target_regular = S_ISREG(target.st_mode);
    return route;
  }
  if (leads && S_ISDIR(target.st_mode)) {
    route.error = EISDIR;
    return route;
  }
  route.target_regular = leads && S_ISREG(target.st_mode);
  route.target_fifo = leads && S_ISFIFO(target.st_mode);
  if ((leads && !route.target_regular) || is_in_dev(directory)) {
    route.placement = AtomicOutput::Placement::kInPlace;
    return route;
  }
  route.placement = AtomicOutput::Placement::kReplacing;
  if (named) {
    struct stat dir;
    // Renaming over another user's file in a sticky directory is for the
    // owner of the file or of the directory (or a process that may do
    // anything); the rename at the end would fail.
    if (::stat(directory.empty() ? "." : directory.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) &&
        ::geteuid() != 0 && at_name.st_uid != ::geteuid() && dir.st_uid != ::geteuid()) {
      route.error = EACCES;
      return route;
    }
    if (is_unreplaceable(path)) {
      route.error = EPERM;
      return route;
    }
  }
  route.old_regular = named && S_ISREG(at_name.st_mode);
  if (route.old_regular) route.old = at_name;
  return route;
}

// Opens `path` in place as the shell's `>` would, but never creating it; a
// FIFO that no one reads yet is waited for, after `notice`. -1 and errno
// when it cannot be opened.
int open_in_place(const std::string& path, const Route& route,
                  const AtomicOutput::WaitingNotice& notice) {
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (route.target_regular ? O_TRUNC : 0);
  if (route.target_fifo) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    if (notice) notice(path);
  }
  for (;;) {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::optional<FileError> AtomicOutput::check(const std::string& path) {
  const Route route = route_of(path);
  if (route.error != 0) return FileError{path, route.error};
  // The new file of a replacement is made in the name's directory.
  const std::string directory = directory_of(path);
  if (route.placement == Placement::kReplacing &&
      ::faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK, AT_EACCESS) !=
          0) {
    return FileError{path, errno};
  }
  return std::nullopt;
}

std::optional<FileError> AtomicOutput::open(const std::string& path, Unfinished wanted,
                                            const WaitingNotice& notice) {
  path_ = path;
  const Route route = route_of(path);
  if (route.error != 0) return FileError{path, route.error};
  placement_ = route.placement;
  if (placement_ != Placement::kReplacing) {
    // A file held open for reading and writing was not truncated by the
    // shell's `>`: it is opened afresh through its name, as `>` would, so
    // that no old tail outlasts the dictionary.
    const bool reopened = route.read_write && route.target_regular;
    fd_ = route.held >= 0 && route.writable && !reopened ? ::fcntl(route.held, F_DUPFD_CLOEXEC, 0)
                                                         : open_in_place(path, route, notice);
    if (fd_ < 0) return FileError{path, errno};
    // A regular file swapped in since the look is not written over in part.
    struct stat opened;
    if (!route.target_regular && (::fstat(fd_, &opened) != 0 || S_ISREG(opened.st_mode))) {
      close_descriptors();
      return FileError{path, EAGAIN};
    }
    return std::nullopt;
  }

  // Permission bits and owner of a regular file at the name itself; a
  // link at the name is no old output of ours.
  const mode_t permissions = route.old_regular ? route.old.st_mode & 0777 : 0666 & ~current_umask();
  directory_ = directory_of(path);
  remove_dead_hidden_files(directory_);
  unfinished_ = Unfinished::kNamed;
  if (wanted == Unfinished::kUnnamed) {
    // Only this process can read it until it is complete.
    fd_ = ::open(directory_.empty() ? "." : directory_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC,
                 0600);
    if (fd_ < 0 && !lacks_unnamed_files(errno)) return FileError{path, errno};
    if (fd_ >= 0 && proc_names(fd_)) {
      unfinished_ = Unfinished::kUnnamed;
    } else {
      close_descriptors();
    }
  }
  if (unfinished_ == Unfinished::kNamed) {
    const int error =
        make_hidden_name(directory_, slot_, temporary_path_, [this](const std::string& name) {
          fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
          return fd_ >= 0 ? 0 : errno;
        });
    if (error != 0) return FileError{path, error};
  }
  // Where the file system has no locks (ENOLCK) no other run can lock the
  // file either, so none takes it for a dead run's: the process id alone
  // tells it is not.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK) {
    const int error = errno;
    abandon();
    return FileError{path, error};
  }
  // The old owner where the process may give it (root), else at least the
  // group where it may; a process that may do neither keeps its own.
  if (route.old_regular && ::fchown(fd_, route.old.st_uid, route.old.st_gid) != 0) {
    static_cast<void>(::fchown(fd_, static_cast<uid_t>(-1), route.old.st_gid));
  }
  // fchmod after fchown, which may clear bits; and as the umask applies at
  // creation.
  if (::fchmod(fd_, permissions) != 0) {
    const int error = errno;
    abandon();
    return FileError{path, error};
  }
  return std::nullopt;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::prepare(int fd) {
  fd_ = fd;
  const auto fail = [this](CommitStep step, int error) {
    abandon();
    return CommitError{step, FileError{path_, error}};
  };
  if (placement_ == Placement::kReplacing) {
    // Taken now, not at open(), so that a change made to the old file's
    // access while the run went on is not lost.
    if (const int error = copy_attributes(path_, fd_)) {
      return fail(CommitStep::kKeepingAccess, error);
    }
    // On the disk before it can be seen under the name: a rename is not
    // ordered after the data by every file system.
    if (::fdatasync(fd_) != 0) return fail(CommitStep::kStoring, errno);
    if (unfinished_ == Unfinished::kUnnamed) {
      // Named only now that it is whole; the name is cleared like a named
      // temporary file's should the close or the rename fail, or a signal
      // come.
      const std::string proc_name = proc_name_of(fd_);
      const int error =
          make_hidden_name(directory_, slot_, temporary_path_, [&](const std::string& name) {
            return ::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
          });
      if (error != 0) return fail(CommitStep::kNaming, error);
    }
  }
  // Without a second descriptor only the process id tells the file is not
  // a dead run's until the rename.
  if (placement_ == Placement::kReplacing) lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return fail(CommitStep::kStoring, errno);
  return std::nullopt;
}

int AtomicOutput::keep_old_file() {
  struct stat old;
  if (::lstat(path_.c_str(), &old) != 0) return errno == ENOENT ? 0 : errno;
  // A symbolic link is kept as a link of its own to the same target: a
  // hard link to it would be owned by whoever made the link at the name.
  std::string target;
  if (S_ISLNK(old.st_mode)) {
    char buffer[4096];
    const ssize_t size = ::readlink(path_.c_str(), buffer, sizeof buffer);
    if (size < 0 || static_cast<size_t>(size) >= sizeof buffer)
      return size < 0 ? errno : ENAMETOOLONG;
    target.assign(buffer, static_cast<size_t>(size));
  }
  // Not registered with the interrupt clean-up: removed by a signal after
  // the first rename, it could not be put back.
  const int error =
      make_hidden_name(directory_, std::nullopt, kept_path_, [&](const std::string& name) {
        const int made = S_ISLNK(old.st_mode)
                             ? ::symlink(target.c_str(), name.c_str())
                             : ::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), 0);
        return made == 0 ? 0 : errno;
      });
  if (error != 0) return error;
  // Locked, like a new file, so that no run of another process namespace
  // takes it for a dead run's; a file this process may not read goes
  // unlocked, known by the process id alone.
  if (S_ISREG(old.st_mode)) {
    kept_fd_ =
        ::open(kept_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (kept_fd_ >= 0) static_cast<void>(::flock(kept_fd_, LOCK_EX | LOCK_NB));
  }
  return 0;
}

int AtomicOutput::remove_name(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int AtomicOutput::rename_name(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::optional<AtomicOutput::CommitError> AtomicOutput::rename_parts(
    std::span<AtomicOutput*> parts) {
  const auto fail = [&](const AtomicOutput& failed, CommitStep step, int error) {
    CommitError result{step, FileError{failed.path_, error}};
    for (AtomicOutput* part : parts) part->abandon();
    return result;
  };
  // What can be known to fail is found while nothing has changed.
  for (AtomicOutput* part : parts) {
    if (const int error = obstacle_at(part->path_)) return fail(*part, CommitStep::kNaming, error);
  }
  // The first's old file is kept so that it can be put back should the
  // second rename fail; alone, so that the rename does not wait while the
  // old file is freed. One that cannot be linked (another user's file that
  // protected_hardlinks keeps from this user) is renamed second instead,
  // when the other's can be kept.
  if (const int error = parts.front()->keep_old_file(); error != 0 && parts.size() > 1) {
    if (parts.back()->keep_old_file() != 0) {
      return fail(*parts.front(), CommitStep::kNaming, error);
    }
    std::swap(parts.front(), parts.back());
  }
  // Back to back, with no call between them that could wait: the moment in
  // which a kill leaves a new output beside an old log is as short as it
  // can be made.
  for (size_t k = 0; k < parts.size(); ++k) {
    if (const int error = rename_name(parts[k]->temporary_path_, parts[k]->path_)) {
      for (size_t done = 0; done < k; ++done) {
        parts[done]->named();
        parts[done]->put_kept_file_back();
      }
      return fail(*parts[k], CommitStep::kNaming, error);
    }
  }
  std::vector<const std::string*> directories;
  for (AtomicOutput* part : parts) {
    part->named();
    directories.push_back(&part->directory_);
  }
  const std::optional<SyncFailure> unsynced = sync_directories(directories);
  for (AtomicOutput* part : parts) {
    // The kept name is now the old file's last: a large one is freed by a
    // child process once this one has ended.
    if (part->kept_fd_ >= 0 && remove_name(part->kept_path_) == 0) {
      part->kept_path_.clear();
      const int kept[] = {part->kept_fd_};
      close_after_this_process(kept);
      part->kept_fd_ = -1;
    }
    part->drop_kept_file();
  }
  if (unsynced) {
    return CommitError{CommitStep::kSyncingNames,
                       FileError{parts[unsynced->index]->path_, unsynced->error}};
  }
  return std::nullopt;
}

}  // namespace termsift
