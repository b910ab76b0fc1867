// What an interrupted run leaves behind: nothing of its own. Every signal
// whose default would end the process and that can be caught (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals) removes the
// files this run has made and not yet handed over (its run files and
// intermediate files with their directory, its unfinished output), then
// ends the process by the same signal, so that the shell sees how it ended.
// The old output and the reject log are left as they are. The handler
// runs on the main thread: every other thread of the program is started
// with these signals blocked (with_cleanup_signals_blocked), so that the
// work a clean-up undoes is not going on beside it on that thread.
//
// Thread safety: the registry below may be changed from any thread (the
// reject log's unfinished file is registered by the thread that writes its
// first record), and a clean-up, on whatever thread it runs and whenever,
// removes what one whole state of it names, never a mix of two changes.
// The handler allocates nothing and takes no lock: the names are kept in
// fixed buffers and the directories as descriptors. The output and the
// reject log each have a slot for an unfinished file.
#ifndef TERMSIFT_PLATFORM_INTERRUPT_CLEANUP_H_
#define TERMSIFT_PLATFORM_INTERRUPT_CLEANUP_H_

#include <cstddef>
#include <functional>
#include <string_view>

namespace termsift {

// Installs the handler of the clean-up signals, and ignores SIGPIPE and
// SIGXFSZ, so that a write to a closed pipe or past the file size limit
// fails with EPIPE or EFBIG and takes the program's own error path. A
// signal that was ignored when the program started (nohup, a background
// job) stays ignored.
// REQUIRES: called once, early, from the main thread, before any other
// thread is started; the registry below may be set before or after.
void install_interrupt_cleanup();

// Calls `create_thread` with the clean-up signals blocked in the calling
// thread, so that the thread it starts inherits them blocked, and restores
// the caller's mask afterwards, also when `create_thread` throws. Every
// thread of the program but the main one is started through it.
void with_cleanup_signals_blocked(const std::function<void()>& create_thread);

// Blocks the clean-up signals in the calling thread for the rest of the
// process: called at the commit of the output, from which point the run
// has succeeded whatever arrives. A signal sent from then on stays pending
// and never ends the process.
void block_cleanup_signals_to_the_end();

// This run's directory of run files: `run_fd` is open on it, and it is
// `name` in the directory open as `temp_fd`. A signal removes the run files
// of the range below from it, then the directory itself. -1 and "" for
// none. False, and nothing changed, when the name is too long to be kept.
bool set_cleanup_run_directory(int temp_fd, int run_fd, std::string_view name);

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
