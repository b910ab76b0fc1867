#include "platform/interrupt_cleanup.h"

#include <cwchar>

#include <io.h>
#include <windows.h>

#include "platform/run_file_names.h"
#include "platform/windows/console_mode.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

// Windows has no signals to clean up after: the console's events (Ctrl-C,
// Ctrl-Break, the closing of its window, logoff and shutdown) come to a
// handler on a thread of their own while the program's threads go on. The
// registry is changed, and its files removed, under one lock, which the
// handler keeps until the process has ended, so no thread makes a file
// after the clean-up. The directories are kept as the paths their handles
// lead to, taken when they are registered.

namespace termsift {

namespace {

// The exit status of a console program ended by Ctrl-C or Ctrl-Break
// without a handler of its own, which is what cmd and PowerShell show.
constexpr UINT kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// What a process ended by a closed pipe returns on Windows.
constexpr UINT kBrokenPipeStatus = 0xC000014B;  // STATUS_PIPE_BROKEN

constexpr size_t kMaxWidePath = 32768;

struct Registry {
  wchar_t run_directory[kMaxWidePath] = {};  // with its separator; empty for none
  HANDLE run_handle = INVALID_HANDLE_VALUE;  // closed before the directory is removed
  int first_number = 0;
  int end_number = 0;
  wchar_t outputs[2][kMaxWidePath] = {};  // by CleanupSlot; empty for none
  bool ended = false;                     // the run has committed: an event no longer cleans up
};
Registry registry;
SRWLOCK registry_lock = SRWLOCK_INIT;

class RegistryHeld {
 public:
  RegistryHeld() { ::AcquireSRWLockExclusive(&registry_lock); }
  ~RegistryHeld() { ::ReleaseSRWLockExclusive(&registry_lock); }
  RegistryHeld(const RegistryHeld&) = delete;
  RegistryHeld& operator=(const RegistryHeld&) = delete;
};

// Removes what the registry names; allocates nothing.
// REQUIRES: the registry lock is held.
void remove_registered_files() {
  for (const wchar_t* output : registry.outputs) {
    if (output[0] != L'\0') ::DeleteFileW(output);
  }
  if (registry.run_directory[0] == L'\0') return;
  static wchar_t name[kMaxWidePath + 32];
  const size_t length = std::wcslen(registry.run_directory);
  std::wmemcpy(name, registry.run_directory, length);
  char narrow[32];
  for (int number = registry.first_number; number < registry.end_number; ++number) {
    const size_t size = format_run_file_name(narrow, sizeof narrow, "", number);
    for (size_t i = 0; i <= size; ++i) name[length + i] = static_cast<wchar_t>(narrow[i]);
    ::DeleteFileW(name);
  }
  // The run's own handle keeps others from removing the directory, and this
  // process too: it goes first.
  if (registry.run_handle != INVALID_HANDLE_VALUE) ::CloseHandle(registry.run_handle);
  registry.run_handle = INVALID_HANDLE_VALUE;
  ::RemoveDirectoryW(registry.run_directory);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  ::AcquireSRWLockExclusive(&registry_lock);
  if (registry.ended) {
    // The output is being put in place: the run finishes, then ends.
    ::ReleaseSRWLockExclusive(&registry_lock);
    return TRUE;
  }
  remove_registered_files();
  restore_console_mode();
  // At once, as the event would have ended the process without a handler:
  // the other threads must not make a file after the clean-up.
  ::TerminateProcess(::GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

// The path `handle` leads to, with a separator, into `out`; false when it
// does not fit.
bool directory_path_of(HANDLE handle, std::wstring_view name, wchar_t* out) {
  const DWORD length = ::GetFinalPathNameByHandleW(handle, out, kMaxWidePath - 1, 0);
  if (length == 0 || length + name.size() + 2 >= kMaxWidePath) return false;
  size_t at = length;
  if (out[at - 1] != L'\\') out[at++] = L'\\';
  for (wchar_t c : name) out[at++] = c;
  if (!name.empty()) out[at++] = L'\\';
  out[at] = L'\0';
  return true;
}

}  // namespace

void install_interrupt_cleanup() {
  // Where Ctrl-C was ignored when the program started (start /b, a process
  // group of its own), the system passes no Ctrl-C to the handler, so it
  // stays ignored; Ctrl-Break and the console's closing still come.
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The console's events never come to the program's own threads: nothing
// is to be held back while one starts.
void with_cleanup_signals_blocked(const std::function<void()>& create_thread) { create_thread(); }

void block_cleanup_signals_to_the_end() {
  const RegistryHeld held;
  registry.ended = true;
}

bool set_cleanup_run_directory(int temp_fd, int run_fd, std::string_view name) {
  wchar_t path[kMaxWidePath];
  path[0] = L'\0';
  if (temp_fd >= 0 && !name.empty() &&
      !directory_path_of(handle_of(temp_fd), to_wide(name), path)) {
    return false;
  }
  const RegistryHeld held;
  std::wmemcpy(registry.run_directory, path, std::wcslen(path) + 1);
  registry.run_handle = run_fd >= 0 ? handle_of(run_fd) : INVALID_HANDLE_VALUE;
  return true;
}

void set_cleanup_run_numbers(int first, int end) {
  const RegistryHeld held;
  registry.first_number = first;
  registry.end_number = end;
}

bool set_cleanup_output(std::string_view path, CleanupSlot slot) {
  static wchar_t wide[kMaxWidePath];
  const RegistryHeld held;
  int length = 0;
  if (!path.empty()) {
    length = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide,
                                   kMaxWidePath - 1);
    if (length == 0) return false;
  }
  wchar_t* const output = registry.outputs[static_cast<size_t>(slot)];
  std::wmemcpy(output, wide, static_cast<size_t>(length));
  output[length] = L'\0';
  return true;
}

void remove_cleanup_files() {
  const RegistryHeld held;
  remove_registered_files();
}

void end_by_broken_pipe() {
  ::AcquireSRWLockExclusive(&registry_lock);
  remove_registered_files();
  ::TerminateProcess(::GetCurrentProcess(), kBrokenPipeStatus);
  for (;;) ::Sleep(INFINITE);  // not reached
}

}  // namespace termsift
