#include "platform/interrupt_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/run_file_names.h"

namespace termsift {

namespace {

// The signals whose default ends the process and which a handler may catch,
// besides the real-time ones. Those of a fault in the program itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left at
// their default: a handler could not trust the state it would clean up
// after. SIGPIPE and SIGXFSZ are ignored instead.
constexpr int kCleanupSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

constexpr size_t kMaxRunDirectoryName = 64;

// One state of the registry: what a clean-up removes.
struct Registry {
  int temp_fd = -1;
  int run_fd = -1;
  char run_directory[kMaxRunDirectoryName] = {};  // NUL-terminated; empty for none
  int first_number = 0;
  int end_number = 0;
  // By CleanupSlot; NUL-terminated, empty for none.
  char outputs[2][PATH_MAX] = {};
};

// The registry, changed by any thread and read by a clean-up on any thread
// at any moment, in the middle of a change too: a clean-up may take no
// lock, and must never read half of one change. So a change is made on a
// copy that no clean-up reads and then published through an atomic index;
// a clean-up holds the copy it reads, so that no change is made on that
// copy until it lets go. Three copies: the published one, the one a
// clean-up may still hold from before the last change, and one to change.
//
// Thread safety: changes are made one at a time, under change_mutex (a
// clean-up that interrupts a change never waits for it: it reads the copy
// published before). A copy is written only while it is neither published
// nor held, and read only while held.
constexpr int kCopies = 3;
Registry copies[kCopies];
std::atomic<int> published = 0;
std::atomic<int> holders[kCopies] = {};
std::mutex change_mutex;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may use the indexes");

// Makes `change` on a copy of the published state and publishes the copy.
template <class Change>
void change_registry(Change change) {
  const std::lock_guard lock(change_mutex);
  const int from = published.load();
  int to = (from + 1) % kCopies;
  // Waits only while clean-ups hold both other copies: they end the
  // process.
  while (to == from || holders[to].load() != 0) to = (to + 1) % kCopies;
  copies[to] = copies[from];
  change(copies[to]);
  published.store(to);
}

// The published state, held for a clean-up while this lives.
class HeldRegistry {
 public:
  HeldRegistry() {
    for (;;) {
      held_ = published.load();
      holders[held_].fetch_add(1);
      // Held before any change could begin on it: a change picks its copy
      // after the last publication, and never the published one.
      if (published.load() == held_) return;
      holders[held_].fetch_sub(1);
    }
  }
  ~HeldRegistry() { holders[held_].fetch_sub(1); }
  HeldRegistry(const HeldRegistry&) = delete;
  HeldRegistry& operator=(const HeldRegistry&) = delete;

  const Registry& operator*() const { return copies[held_]; }
  const Registry* operator->() const { return &copies[held_]; }

 private:
  int held_;
};

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Holds the cleanup signals back in the calling thread for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleanup_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Ends the process by `sig` as it would have ended without a handler.
[[noreturn]] void end_by(int sig) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(sig, &default_action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);  // not reached: the signal ends the process
}

// Closes every descriptor above standard error but `keep_a` and `keep_b`:
// a file system that keeps an unlinked open file under a hidden name
// (FUSE's .fuse_hidden*) would otherwise keep it in the run directory.
void close_all_descriptors_but(int keep_a, int keep_b) {
  const unsigned low = static_cast<unsigned>(std::min(keep_a, keep_b));
  const unsigned high = static_cast<unsigned>(std::max(keep_a, keep_b));
  unsigned from = 3;
  for (const unsigned kept : {low, high}) {
    if (kept >= from && kept != static_cast<unsigned>(-1)) {
      if (kept > from) ::close_range(from, kept - 1, 0);
      from = kept + 1;
    }
  }
  ::close_range(from, ~0U, 0);
}

// Removes the run directory `name` of `temp_fd`. A file system that frees
// a closed file's hidden name only once it has been told of the close
// leaves the directory not yet empty for a moment.
void remove_run_directory(int temp_fd, const char* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::unlinkat(temp_fd, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
    const timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void on_cleanup_signal(int sig) {
  remove_cleanup_files();
  end_by(sig);
}

}  // namespace

void install_interrupt_cleanup() {
  struct sigaction action = {};
  action.sa_handler = on_cleanup_signal;
  action.sa_mask = cleanup_signal_set();  // one clean-up at a time
  const auto install = [&](int sig) {
    struct sigaction old = {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &action, nullptr);
  };
  for (int sig : kCleanupSignals) install(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnoredSignals) ::sigaction(sig, &ignore, nullptr);
}

void with_cleanup_signals_blocked(const std::function<void()>& create_thread) {
  const SignalsHeld held;
  create_thread();
}

void block_cleanup_signals_to_the_end() {
  const sigset_t set = cleanup_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool set_cleanup_run_directory(int temp_fd, int run_fd, std::string_view name) {
  if (name.size() + 1 > sizeof Registry::run_directory) return false;
  change_registry([&](Registry& registry) {
    registry.temp_fd = temp_fd;
    registry.run_fd = run_fd;
    std::memcpy(registry.run_directory, name.data(), name.size());
    registry.run_directory[name.size()] = '\0';
  });
  return true;
}

void set_cleanup_run_numbers(int first, int end) {
  change_registry([&](Registry& registry) {
    registry.first_number = first;
    registry.end_number = end;
  });
}

bool set_cleanup_output(std::string_view path, CleanupSlot slot) {
  if (path.size() + 1 > sizeof Registry::outputs[0]) return false;
  change_registry([&](Registry& registry) {
    char* const output = registry.outputs[static_cast<size_t>(slot)];
    std::memcpy(output, path.data(), path.size());
    output[path.size()] = '\0';
  });
  return true;
}

void remove_cleanup_files() {
  const int saved_errno = errno;
  const HeldRegistry registry;
  for (const char* output : registry->outputs) {
    if (output[0] != '\0') ::unlink(output);
  }
  if (registry->run_fd >= 0) {
    close_all_descriptors_but(registry->temp_fd, registry->run_fd);
    char name[32];
    for (int number = registry->first_number; number < registry->end_number; ++number) {
      if (format_run_file_name(name, sizeof name, "", number) != 0) {
        ::unlinkat(registry->run_fd, name, 0);
      }
    }
  }
  if (registry->temp_fd >= 0 && registry->run_directory[0] != '\0') {
    remove_run_directory(registry->temp_fd, registry->run_directory);
  }
  errno = saved_errno;
}

void end_by_broken_pipe() {
  remove_cleanup_files();
  end_by(SIGPIPE);
}

}  // namespace termsift
