// What an interrupted run leaves behind: nothing of its own. SIGINT, SIGTERM
// and SIGHUP remove the files this run has made and not yet handed over (its
// run files, its intermediate files, its unfinished output), then end the
// process by the same signal, so that the shell sees how it ended. The old
// output and the reject log are left as they are.
//
// The handler allocates nothing and takes no lock: the names are kept
// formatted in fixed buffers, and the registry is changed only while the
// three signals are blocked, so a signal never meets a half-made change.
// The output and the reject log each have a slot for an unfinished file.
#ifndef TERMSIFT_PLATFORM_INTERRUPT_CLEANUP_H_
#define TERMSIFT_PLATFORM_INTERRUPT_CLEANUP_H_

#include <cstddef>
#include <string_view>

namespace termsift {

// Run files and intermediate files are named in the temp directory by their
// number: "SF" and at least four digits, then ".TMP".
// Writes `directory` followed by the name of run file `number` to `out`
// with a NUL; returns the length, or 0 when it does not fit in `capacity`
// bytes. Async-signal-safe.
// REQUIRES: number >= 0.
size_t format_run_file_name(char* out, size_t capacity, std::string_view directory, int number);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ, so that a write to a closed pipe or past the file size limit
// fails with EPIPE or EFBIG and takes the program's own error path. A
// signal that was ignored when the program started (nohup, a background
// job) stays ignored.
// REQUIRES: called once, early, from the main thread; the registry below
// may be set before or after.
void install_interrupt_cleanup();

// The directory of this run's run files, as format_run_file_name takes it
// ("" for the current directory, else ending in '/'). False, and nothing
// changed, when it is too long to be kept.
bool set_cleanup_run_directory(std::string_view directory);

// This run's run files and intermediate files are those numbered first up
// to end - 1; first == end for none. The caller widens the range before it
// creates a file of a new number, and may narrow it once files are removed.
// Numbers in the range whose files are gone cost only a failed unlink.
// REQUIRES: 0 <= first <= end.
void set_cleanup_run_numbers(int first, int end);

// The files a run writes whole, each of which may have a temporary file of
// its own at a time.
enum class CleanupSlot { kOutput, kRejectLog };

// The unfinished file of `slot`, a temporary file that an interrupt
// removes; "" once it has been renamed or removed. False, and nothing
// changed, when the path is too long to be kept.
bool set_cleanup_output(std::string_view path, CleanupSlot slot = CleanupSlot::kOutput);

// Removes every file the registry names, as a signal does; for a way out
// that is not a signal. Async-signal-safe.
void remove_cleanup_files();

// Removes every file the registry names and ends the process by SIGPIPE,
// as a write into a pipe whose reader has gone would have, had SIGPIPE not
// been ignored.
[[noreturn]] void end_by_broken_pipe();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_INTERRUPT_CLEANUP_H_
