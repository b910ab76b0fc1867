#include "platform/run_directory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/interrupt_cleanup.h"

namespace termsift {

namespace {

// As mkdtemp(3), give up only after very many names are all taken.
constexpr int kNameAttempts = 10000;

std::string random_name() {
  unsigned char bytes[kRunDirectoryRandomBytes];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the clock and the process still give
    // names that differ; a taken one only costs another attempt.
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(::getpid()) << 32) ^
                             static_cast<unsigned long long>(now.tv_sec);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  return run_directory_name(bytes);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `parent` is still the directory open as `fd`.
bool still_named(int parent, const std::string& name, int fd) {
  struct stat by_name;
  struct stat held;
  return ::fstatat(parent, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && same_file(by_name, held);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A listing of the directory open as `fd`, which stays open; null when it
// cannot be read.
DirHandle list(int fd) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return nullptr;
  DirHandle handle(::fdopendir(copy));
  if (!handle) ::close(copy);
  return handle;
}

// The names in the directory open as `fd`; nothing when it cannot be read.
std::optional<std::vector<std::string>> names_in(int fd) {
  const DirHandle handle = list(fd);
  if (!handle) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Removes what the directory open as `fd` holds, but for directories (a
// link is removed, not followed).
void remove_contents(int fd, const std::vector<std::string>& names) {
  for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
}

// True when `name` in the directory open as `fd` is a regular file of this
// user, never followed through a link: the only kind a sweep removes.
bool is_own_regular_file(int fd, const std::string& name) {
  struct stat st;
  return ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid();
}

// Removes the old-style run files SF0000.TMP, SF0001.TMP, ... that a run
// left directly in the temp directory open as `temp_fd`, from 0 up to the
// first number missing; those of other users stay.
void remove_old_style_run_files(int temp_fd) {
  for (int k = 0;; ++k) {
    const std::string name = run_file_name(k);
    struct stat st;
    if (::fstatat(temp_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (is_own_regular_file(temp_fd, name)) ::unlinkat(temp_fd, name.c_str(), 0);
  }
}

// Removes the run directory `name` of the temp directory `temp_fd` when it
// is one a run made (the user's, granting nothing to others, nothing in it
// but the user's run files) and no process holds it: a leftover of a run
// that is gone. A directory of the user's own that only has such a name
// keeps anything else it holds. The lock taken here keeps a run that has
// just made a directory of this name from using it: such a run takes the
// lock itself, and makes another directory when it finds the name gone.
void remove_when_dead(int temp_fd, const std::string& name) {
  const int fd = ::openat(temp_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // A mode narrower than a run's own is a run's that was killed before it
  // set its mode, under a umask that takes bits from it.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07077) == 0 &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(temp_fd, name, fd)) {
    const std::optional<std::vector<std::string>> names = names_in(fd);
    if (names && std::all_of(names->begin(), names->end(), [fd](const std::string& n) {
          return is_run_file_name(n) && is_own_regular_file(fd, n);
        })) {
      // A narrowed mode may lack the write bit its names are removed by.
      ::fchmod(fd, 0700);
      remove_contents(fd, *names);
      ::unlinkat(temp_fd, name.c_str(), AT_REMOVEDIR);
    }
  }
  ::close(fd);  // drops the lock
}

void remove_dead_run_directories(int temp_fd) {
  // A temp directory that may be written but not read (mode 0733) hides
  // the leftovers; the run itself needs no listing.
  const DirHandle handle = list(temp_fd);
  if (!handle) return;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    if (is_run_directory_name(name)) remove_when_dead(temp_fd, name);
  }
}

}  // namespace

std::optional<int> RunDirectory::make(const std::string& path, const std::string& shown) {
  // A descriptor that only names the directory: it works for every *at()
  // call without read permission on the directory.
  temp_fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (temp_fd_ < 0) return errno;
  remove_old_style_run_files(temp_fd_);
  remove_dead_run_directories(temp_fd_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = random_name();
    if (::mkdirat(temp_fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      ::close(temp_fd_);
      temp_fd_ = -1;
      return error;
    }
    // Registered at once, so that an interrupt from here on removes it.
    set_cleanup_run_directory(temp_fd_, -1, name);
    const int fd =
        ::openat(temp_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    // Another run that cleared leftovers may have taken the directory for
    // one before it was locked (EWOULDBLOCK); it then holds it or has
    // removed it, and this run makes another. Where the file system has no
    // locks (ENOLCK) no other run can take the lock to sweep it either: the
    // run goes on without one. Any other failure ends the attempts at once.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK) error = errno;
    if (fd >= 0 && error == 0 && still_named(temp_fd_, name, fd)) {
      // Whatever the umask took from the mode.
      if (::fchmod(fd, 0700) == 0) {
        run_fd_ = fd;
        name_ = std::move(name);
        shown_ = shown + name_ + "/";
        set_cleanup_run_directory(temp_fd_, run_fd_, name_);
        return std::nullopt;
      }
      error = errno;
    }
    if (fd >= 0) ::close(fd);
    if (error == EWOULDBLOCK || error == 0) continue;
    ::unlinkat(temp_fd_, name.c_str(), AT_REMOVEDIR);
    set_cleanup_run_directory(-1, -1, "");
    ::close(temp_fd_);
    temp_fd_ = -1;
    return error;
  }
  set_cleanup_run_directory(-1, -1, "");
  ::close(temp_fd_);
  temp_fd_ = -1;
  return EEXIST;
}

int RunDirectory::create_file(int number) const {
  const std::string name = run_file_name(number);
  ::unlinkat(run_fd_, name.c_str(), 0);
  return ::openat(run_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}

int RunDirectory::open_file(int number) const {
  return ::openat(run_fd_, run_file_name(number).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool RunDirectory::remove_file(int number) const {
  return ::unlinkat(run_fd_, run_file_name(number).c_str(), 0) == 0;
}

bool RunDirectory::rename_file(int from, int to) const {
  return ::renameat(run_fd_, run_file_name(from).c_str(), run_fd_, run_file_name(to).c_str()) == 0;
}

void RunDirectory::remove() {
  if (run_fd_ >= 0) {
    // Each file is held open across its unlink, so that the system frees
    // it at the close, which may be left to a child once this run has
    // ended.
    std::vector<int> unnamed;
    char name[32];
    for (int number = 0; number < end_; ++number) {
      format_run_file_name(name, sizeof name, "", number);
      const int fd = ::openat(run_fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (::unlinkat(run_fd_, name, 0) == 0 && fd >= 0) {
        unnamed.push_back(fd);
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    close_after_this_process(unnamed);
    if (::unlinkat(temp_fd_, name_.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTEMPTY) {
      // Something else was put in the run's own directory: it goes too.
      if (const std::optional<std::vector<std::string>> names = names_in(run_fd_)) {
        remove_contents(run_fd_, *names);
      }
      ::unlinkat(temp_fd_, name_.c_str(), AT_REMOVEDIR);
    }
    set_cleanup_run_directory(-1, -1, "");
    set_cleanup_run_numbers(0, 0);
    ::close(run_fd_);
    run_fd_ = -1;
  }
  if (temp_fd_ >= 0) {
    ::close(temp_fd_);
    temp_fd_ = -1;
  }
}

}  // namespace termsift
