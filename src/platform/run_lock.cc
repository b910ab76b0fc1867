/*
 * Takes exclusive flock locks on a set of directories and keeps them until release() or the
 * destructor closes their descriptors. acquire() first opens the directories, then sorts them, and
 * only then starts to lock, so that no lock is taken before the common order is known. A
 * descriptor sits in the local list until its lock is held and is then also listed in held_, which
 * release() empties.
 */
#include "platform/run_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace termsift {

RunLock::~RunLock() { release(); }

std::optional<FileError> RunLock::acquire(const std::vector<std::string>& directories,
                                          const std::function<void(const std::string&)>& on_wait) {
  struct Directory {
    uint64_t device;
    uint64_t inode;
    int fd;
    const std::string* name;
  };
  std::vector<Directory> found;
  auto fail = [&](const std::string& name, int error) {
    for (const Directory& d : found) ::close(d.fd);
    release();
    return FileError{name, error};
  };
  for (const std::string& name : directories) {
    const int fd = ::open(name.empty() ? "." : name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return fail(name, errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(name, error);
    }
    found.push_back(
        {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), fd, &name});
  }
  std::sort(found.begin(), found.end(), [](const Directory& a, const Directory& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  bool told = false;
  for (size_t i = 0; i < found.size(); ++i) {
    const Directory& d = found[i];
    // A second lock on one directory through another descriptor would wait
    // for this very process.
    if (i > 0 && d.device == found[i - 1].device && d.inode == found[i - 1].inode) {
      ::close(d.fd);
      continue;
    }
    if (::flock(d.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        const int error = errno;
        // Copied before the erase, which shifts the elements that d refers into.
        const std::string name = *d.name;
        // The entries before i are already closed as duplicates or listed in held_, so leaving
        // them in would make fail() close them twice. With i = 2, entries 0 and 1 go, and the
        // failed one is closed with those behind it.
        found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(i));
        return fail(name, error);
      }
      if (!told && on_wait) on_wait(*d.name);
      told = true;
      int result;
      while ((result = ::flock(d.fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result != 0) {
        const int error = errno;
        const std::string name = *d.name;
        found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(i));
        return fail(name, error);
      }
    }
    held_.push_back(d.fd);
  }
  return std::nullopt;
}

void RunLock::release() {
  // Closing the descriptor drops its lock.
  for (int fd : held_) ::close(fd);
  held_.clear();
}

}  // namespace termsift
