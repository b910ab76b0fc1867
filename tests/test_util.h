// Helpers shared by the tests: temporary directories, whole-file I/O,
// Shift-JIS conversion of readable test texts, and running the built binary.
#ifndef TERMSIFT_TESTS_TEST_UTIL_H_
#define TERMSIFT_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace termsift::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with all its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names of the entries of `directory`, in byte order.
std::vector<std::string> names_in(const std::string& directory);

// True when a file without a name (O_TMPFILE) made in `directory` can be
// linked there under a name through /proc/self/fd, as an unfinished output
// is; where it cannot, the output's new file is named from the start.
bool takes_unnamed_files(const std::string& directory);

// Converts `text` from the iconv(3) encoding `from` to `to` strictly (no
// character dropped or replaced); nullopt when it is not convertible, so
// that a text can be checked to decode strictly in its encoding.
std::optional<std::string> converted(std::string_view text, const char* from, const char* to);
// The same, throwing when the text is not convertible.
std::string convert(std::string_view text, const char* from, const char* to);

// Converts UTF-8 text to Shift-JIS (code page 932) or EUC-JP with iconv(3),
// so that expected bytes are written independently of the program's own
// tables.
std::string sjis(std::string_view utf8);
std::string eucjp(std::string_view utf8);

// True when the C library has the locale `name` (for LC_CTYPE).
bool locale_installed(const char* name);

// `text` `count` times over.
std::string repeated(std::string_view text, size_t count);

// The bytes as two hex digits each, with a space after each, for a trace;
// beyond `limit` bytes cut, with "..." after them.
std::string hex(std::string_view bytes, size_t limit = std::string_view::npos);

// UTF-8 text as a DOS text file: Shift-JIS with every "\n" as CR LF.
std::string dos_text(std::string_view utf8);

// The pieces a DOS text stream gives for `bytes`, byte by byte: CRs are
// dropped, a Ctrl-Z ends the file, and a piece ends after a '\n' or at
// `max_len` bytes. The model the reader and the whole runs are checked by.
std::vector<std::string> dos_line_pieces(const std::string& bytes, size_t max_len);

// Equality of two byte strings that may be large: on a difference, reports
// the offset and a little context instead of both strings whole.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// Reads `fd` until it has given `wanted` (true) or ends first (false),
// keeping what it read in `got`.
bool read_until(int fd, const std::string& wanted, std::string& got);
// Reads `fd` to its end.
std::string read_to_end(int fd);
// Opens the FIFO `path` with `flags` (O_RDONLY or O_WRONLY), which waits
// for the other end; -1 when no other end comes within 30 seconds, so
// that a run that never opens it fails its test rather than holding it
// for ctest's timeout.
int open_fifo(const std::string& path, int flags);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string cwd;  // "" keeps the current; reached a component at a time, so of any length
  // LC_ALL is C and TMPDIR unset, then unset_env is removed and env set,
  // before exec.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;
  long open_files_limit = 0;  // RLIMIT_NOFILE when > 0
  long file_size_limit = 0;   // RLIMIT_FSIZE when > 0
  bool close_stdout = false;  // run with standard output closed
  // Standard output a pipe whose reading end is closed, as after `| head -c1`.
  bool stdout_reader_gone = false;
  long address_space_limit = 0;  // RLIMIT_AS in bytes when > 0
  // Signals ignored when the binary starts, as under nohup; the others are
  // at their default and none is blocked.
  std::vector<int> ignored_signals;
  // A user id (and the same group id) the run switches to; -1 for none.
  // REQUIRES: the tests run as root when it is set.
  long run_as_user = -1;
  // A command the binary is run under, such as {"strace", ...} or
  // {"bash", "-c", script} (where the binary's path is then $0 and its
  // arguments $1, ...). The command leads a process group of its own,
  // which a hang kills whole.
  std::vector<std::string> wrapper;
  // Called in the child just before the binary is started, after the rest
  // of its set-up: descriptors of its own, a mount namespace, another user.
  // Exits the child with status 125 by returning false.
  std::function<bool()> before_exec;
  // Standard output a pseudo-terminal this many columns wide when > 0, in
  // raw mode, so that RunResult::out holds the bytes as the program wrote
  // them (run_termsift only).
  unsigned short terminal_columns = 0;
};

// Runs the termsift binary that the build made, with `args` after argv[0].
RunResult run_termsift(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the binary as run_termsift would, with its standard output and
// error going to the files `out_path` and `err_path`, and returns at once.
pid_t spawn_termsift(const std::vector<std::string>& args, const RunOptions& options,
                     const std::string& out_path, const std::string& err_path);

// Waits for a spawned run and returns its exit status (128 + signal for a
// run ended by a signal). A run that has not ended within `timeout` is
// killed and reported as a hang.
int wait_termsift(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(30));

// Waits for a spawned run and reads what it wrote. A run that has not ended
// within `timeout` is killed and reported as a hang.
RunResult finish_termsift(pid_t pid, const std::string& out_path, const std::string& err_path,
                          std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace termsift::testing

#endif  // TERMSIFT_TESTS_TEST_UTIL_H_
