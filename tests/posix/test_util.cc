// The POSIX side of the test helpers: directories, Shift-JIS by iconv(3),
// and runs of the binary by fork and exec.
#include "test_util.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace termsift::testing {

// mkdtemp fills in the X's in place, so it gets a writable, null-terminated copy of the template.
// An empty TMPDIR counts as unset.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/termsift_test_XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  }
  path_ = buffer.data();
}

// A test may have taken its own rights off the directory. The owner's bits come back first,
// because remove_all must list the directory and unlink in it. Errors are dropped, as a destructor
// must not throw.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// True only if both steps work: opening a file without a name, and giving it one later through
// /proc/self/fd. That entry is a symbolic link, hence AT_SYMLINK_FOLLOW.
bool takes_unnamed_files(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string probe = directory + "/.unnamed-probe";
  const bool linked = ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD,
                               probe.c_str(), AT_SYMLINK_FOLLOW) == 0;
  ::close(fd);
  if (linked) ::unlink(probe.c_str());
  return linked;
}

bool locale_installed(const char* name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(locale);
  return true;
}

// Returns nullopt for text that cannot be converted, but throws if iconv does not know the pair of
// encodings at all.
std::optional<std::string> converted(std::string_view text, const char* from, const char* to) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  std::string in(text);
  // The buffer must hold the whole result, since iconv is not called again with more room: a full
  // buffer would look like inconvertible text.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t done = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  // A text cut inside a character shows only here.
  if (done != static_cast<size_t>(-1)) done = ::iconv(cd, nullptr, nullptr, &dst, &dst_left);
  ::iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return std::nullopt;
  // dst_left is the unused room. One kana of 3 UTF-8 bytes gets 3 * 4 + 16 = 28 bytes; CP932 uses
  // 2 of them, 26 are left, and the size becomes 2.
  out.resize(out.size() - dst_left);
  return out;
}

std::string convert(std::string_view text, const char* from, const char* to) {
  std::optional<std::string> out = converted(text, from, to);
  if (!out)
    throw std::runtime_error(std::string("not convertible to ") + to + ": " + std::string(text));
  return *out;
}

std::string sjis(std::string_view utf8) { return convert(utf8, "UTF-8", "CP932"); }

std::string eucjp(std::string_view utf8) { return convert(utf8, "UTF-8", "EUC-JP"); }

// Looks in `got` before each read, so text already there counts and may save the read. `got` can
// end up holding bytes past `wanted`. On end of file or an error the result is false, and what
// came so far stays in `got`.
bool read_until(int fd, const std::string& wanted, std::string& got) {
  char buffer[4096];
  while (got.find(wanted) == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

int open_fifo(const std::string& path, int flags) {
  // The alarm interrupts the open: a handler installed without SA_RESTART
  // makes it return EINTR.
  struct sigaction on_alarm {};
  struct sigaction before {};
  on_alarm.sa_handler = [](int) {};
  sigemptyset(&on_alarm.sa_mask);
  ::sigaction(SIGALRM, &on_alarm, &before);
  ::alarm(30);
  const int fd = ::open(path.c_str(), flags);
  ::alarm(0);
  ::sigaction(SIGALRM, &before, nullptr);
  return fd;
}

std::string read_to_end(int fd) {
  std::string got;
  // The wanted text starts with a NUL and is not expected in any output, so the reading goes on to
  // the end. The NUL is built by length: a plain literal starting with one would become an empty
  // string, which is found at once.
  read_until(fd, std::string(1, '\0') + "never", got);
  return got;
}

namespace {

// Reads both streams as they come: reading one to its end first could leave the child blocked on
// the other's full pipe. Closes both descriptors.
void drain(int out_fd, int err_fd, RunResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream has descriptor -1, which poll skips.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Any event leads to a read, a hang-up too, so that the last bytes are not lost. Zero or an
      // error ends the stream; a pseudo-terminal reports its closed other side as an error.
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Whether every user may run the program at `path`: it and every
// directory above it let others search and execute.
bool runnable_by_everyone(const std::filesystem::path& path) {
  for (std::filesystem::path p = path; p != p.parent_path(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// A copy of a program in a directory of its own under /tmp, which every
// user may run, removed when the tests end.
class EveryonesCopy {
 public:
  explicit EveryonesCopy(const std::filesystem::path& program) {
    char templ[] = "/tmp/termsift_binary_XXXXXX";
    if (::mkdtemp(templ) == nullptr || ::chmod(templ, 0755) != 0) {
      throw std::runtime_error("cannot make a directory for the program's copy");
    }
    directory_ = templ;
    path_ = directory_ / program.filename();
    std::filesystem::copy_file(program, path_);
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~EveryonesCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  EveryonesCopy(const EveryonesCopy&) = delete;
  EveryonesCopy& operator=(const EveryonesCopy&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path path_;
};

// The program the tests run. Tests run as root also run it as another
// user, who may not reach a build in root's own home (mode 0700): there a
// copy that everyone may run stands in.
std::string program_under_test() {
  const char* other = std::getenv("TERMSIFT_TEST_BINARY");
  const std::filesystem::path program =
      std::filesystem::absolute(other != nullptr && *other != '\0' ? other : TERMSIFT_BINARY);
  if (::geteuid() != 0 || runnable_by_everyone(program)) return program;
  static const EveryonesCopy copy(program);
  return copy.path();
}

// The binary's argv: the strings stay in `storage`.
std::vector<char*> termsift_argv(const std::vector<std::string>& args, const RunOptions& options,
                                 std::vector<std::string>& storage) {
  storage = options.wrapper;
  // TERMSIFT_TEST_BINARY runs another build of the program with the same
  // cases, such as the Windows one through Wine.
  static const std::string program = program_under_test();
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child of a fork: makes `out_fd` and `err_fd` its standard output
// and error, applies `options` and becomes the binary.
[[noreturn]] void exec_termsift(std::vector<char*>& argv, const RunOptions& options, int out_fd,
                                int err_fd) {
  const int devnull = ::open("/dev/null", O_RDONLY);
  if (out_fd < 0 || err_fd < 0 || devnull < 0) _exit(126);
  // The signals as a shell starts a program with them, whatever the test
  // process does with its own: the binary must set up its handling itself.
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  for (int sig : options.ignored_signals) ::signal(sig, SIG_IGN);
  if (!options.wrapper.empty()) ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.stdout_reader_gone) {
    int gone[2];
    if (::pipe(gone) != 0) _exit(126);
    ::close(gone[0]);
    out_fd = gone[1];
  }
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  ::dup2(devnull, STDIN_FILENO);
  // Leave the child only its three standard descriptors, so that a
  // descriptor limit means what it says.
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  if (!options.cwd.empty()) {
    if (options.cwd[0] == '/' && ::chdir("/") != 0) _exit(126);
    std::stringstream components(options.cwd);
    std::string component;
    while (std::getline(components, component, '/')) {
      if (!component.empty() && ::chdir(component.c_str()) != 0) _exit(126);
    }
  }
  // The C locale unless a test says otherwise: the console texts expected
  // are Shift-JIS, whatever the locale of the shell that runs the tests.
  ::setenv("LC_ALL", "C", 1);
  // Nor does the shell's temp directory count: a run's own is named by TMP
  // (RunOptions::env), and TMPDIR would stand in for an empty one.
  ::unsetenv("TMPDIR");
  for (const std::string& name : options.unset_env) ::unsetenv(name.c_str());
  for (const auto& [name, value] : options.env) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  if (options.open_files_limit > 0) {
    rlimit limit{static_cast<rlim_t>(options.open_files_limit),
                 static_cast<rlim_t>(options.open_files_limit)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.file_size_limit > 0) {
    rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit > 0) {
    rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                 static_cast<rlim_t>(options.address_space_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  // A crash is seen in the status; it leaves no core file.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (options.run_as_user >= 0) {
    const auto id = static_cast<uid_t>(options.run_as_user);
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) _exit(126);
  }
  if (options.close_stdout) ::close(STDOUT_FILENO);
  if (options.before_exec && !options.before_exec()) _exit(125);
  ::execvp(argv[0], argv.data());
  _exit(127);
}

// Follows the shell's convention: a run ended by SIGTERM (15) gives 143.
int exit_status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

// Runs the binary to its end with no time limit. Output is drained before the wait, since a child
// blocked on a full pipe would never end.
RunResult run_termsift(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  if (options.terminal_columns > 0) {
    // The terminal's reading side stands where a pipe's would.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    winsize size{};
    size.ws_row = 24;
    // Set before the fork, so the binary finds this width from its start. Raw mode above keeps the
    // terminal from turning "\n" into "\r\n".
    size.ws_col = options.terminal_columns;
    ::ioctl(master, TIOCSWINSZ, &size);
    out_pipe[0] = master;
    out_pipe[1] = slave;
  } else if (::pipe(out_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> storage;
  std::vector<char*> argv = termsift_argv(args, options, storage);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_termsift(argv, options, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  // Ends only when no writer is left, which is why the parent has closed its own copies of the
  // writing ends.
  drain(out_pipe[0], err_pipe[0], result);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = exit_status_of(wstatus);
  return result;
}

// Returns without waiting; the caller must reap the pid, as wait_termsift does. The child opens
// the two paths itself, so a FIFO there holds up the child and not the test, and relative paths
// are resolved before options.cwd applies.
pid_t spawn_termsift(const std::vector<std::string>& args, const RunOptions& options,
                     const std::string& out_path, const std::string& err_path) {
  std::vector<std::string> storage;
  std::vector<char*> argv = termsift_argv(args, options, storage);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    exec_termsift(argv, options, ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  }
  return pid;
}

// Polls, so that a hung run can be killed at the deadline. The test is then marked as failed but
// goes on, normally with status 137 (128 + 9).
int wait_termsift(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // A wrapper leads a group: its runs go with it.
      ::kill(::getpgid(pid) == pid ? -pid : pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the run did not end within " << timeout.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return exit_status_of(wstatus);
}

// The files are read only after the run has ended, when its output is complete.
RunResult finish_termsift(pid_t pid, const std::string& out_path, const std::string& err_path,
                          std::chrono::seconds timeout) {
  RunResult result;
  result.status = wait_termsift(pid, timeout);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace termsift::testing
