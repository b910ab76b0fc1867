#include "platform/interrupt_cleanup.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace termsift {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Read by the handler, written only while the cleanup signals are blocked.
struct Registry {
  char run_directory[PATH_MAX] = {};
  size_t run_directory_size = 0;
  int first_number = 0;
  int end_number = 0;
  // By CleanupSlot; NUL-terminated, empty for none.
  char outputs[2][PATH_MAX] = {};
};
Registry registry;

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Holds the cleanup signals back while the registry changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleanup_signal_set();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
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
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);  // not reached: the signal ends the process
}

void on_cleanup_signal(int sig) {
  remove_cleanup_files();
  end_by(sig);
}

}  // namespace

size_t format_run_file_name(char* out, size_t capacity, std::string_view directory, int number) {
  char digits[16];
  size_t count = 0;
  unsigned value = static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < 4);
  static constexpr char kPrefix[] = "SF";
  static constexpr char kSuffix[] = ".TMP";
  const size_t length = directory.size() + 2 + count + 4;
  if (length + 1 > capacity) return 0;
  char* p = out;
  std::memcpy(p, directory.data(), directory.size());
  p += directory.size();
  std::memcpy(p, kPrefix, 2);
  p += 2;
  while (count > 0) *p++ = digits[--count];
  std::memcpy(p, kSuffix, 5);  // with its NUL
  return length;
}

void install_interrupt_cleanup() {
  struct sigaction action = {};
  action.sa_handler = on_cleanup_signal;
  action.sa_mask = cleanup_signal_set();  // one clean-up at a time
  for (int sig : kCleanupSignals) {
    struct sigaction old = {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnoredSignals) ::sigaction(sig, &ignore, nullptr);
}

bool set_cleanup_run_directory(std::string_view directory) {
  // Room for the longest name after it, as format_run_file_name writes it.
  if (directory.size() + 32 > sizeof registry.run_directory) return false;
  const SignalsHeld held;
  std::memcpy(registry.run_directory, directory.data(), directory.size());
  registry.run_directory_size = directory.size();
  return true;
}

void set_cleanup_run_numbers(int first, int end) {
  const SignalsHeld held;
  registry.first_number = first;
  registry.end_number = end;
}

bool set_cleanup_output(std::string_view path, CleanupSlot slot) {
  char* const output = registry.outputs[static_cast<size_t>(slot)];
  if (path.size() + 1 > sizeof registry.outputs[0]) return false;
  const SignalsHeld held;
  std::memcpy(output, path.data(), path.size());
  output[path.size()] = '\0';
  return true;
}

void remove_cleanup_files() {
  const int saved_errno = errno;
  for (const char* output : registry.outputs) {
    if (output[0] != '\0') ::unlink(output);
  }
  const std::string_view directory(registry.run_directory, registry.run_directory_size);
  char name[PATH_MAX + 32];
  for (int number = registry.first_number; number < registry.end_number; ++number) {
    if (format_run_file_name(name, sizeof name, directory, number) != 0) ::unlink(name);
  }
  errno = saved_errno;
}

void end_by_broken_pipe() {
  remove_cleanup_files();
  end_by(SIGPIPE);
}

}  // namespace termsift
