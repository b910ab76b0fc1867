#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <windows.h>

#include "platform/windows/console_mode.h"
#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

// The mode standard output's console had before the program turned on its
// virtual-terminal sequences, put back when the program ends so that the
// programs after it find the console as they left it.
DWORD mode_before = 0;
HANDLE changed_console = nullptr;

// Standard output's console, with virtual-terminal sequences turned on;
// nothing for a file, a pipe, or a console that has no such sequences
// (which then gets the plain lines of a file).
HANDLE terminal_output() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
    return nullptr;
  }
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return out;
  if (!::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return nullptr;
  mode_before = mode;
  changed_console = out;
  std::atexit(restore_console_mode);
  return out;
}

// The handle of a standard stream, and whether it is a console: a console
// takes UTF-16 through WriteConsoleW, which shows every character of the
// text at once (WriteFile goes through the console's code page byte by
// byte, and a multi-byte character split between two calls shows as two
// wrong ones).
struct StandardStream {
  HANDLE handle;
  bool is_console;
};

StandardStream standard_stream(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  const bool console =
      handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
  return {handle, console};
}

// Calls `put(offset, count, written)` until `size` units are written, at
// most 1 Mi at a time; false when a call fails or writes nothing.
template <typename Put>
bool put_all(size_t size, Put put) {
  for (size_t done = 0; done < size;) {
    const DWORD count = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
    DWORD written = 0;
    if (!put(done, count, written) || written == 0) return false;
    done += written;
  }
  return true;
}

// Writes the whole of `text`; false when the stream takes no more.
bool write_whole(const StandardStream& stream, std::string_view text) {
  if (text.empty()) return true;
  if (stream.handle == nullptr || stream.handle == INVALID_HANDLE_VALUE) return false;
  if (stream.is_console) {
    // The texts are in the console's code page (Shift-JIS on 932, UTF-8 on
    // 65001; on any other page its bytes show as WriteFile shows them).
    const std::wstring wide = to_wide(text, ::GetConsoleOutputCP());
    return put_all(wide.size(), [&](size_t at, DWORD count, DWORD& written) {
      return ::WriteConsoleW(stream.handle, wide.data() + at, count, &written, nullptr);
    });
  }
  return put_all(text.size(), [&](size_t at, DWORD count, DWORD& written) {
    return ::WriteFile(stream.handle, text.data() + at, count, &written, nullptr);
  });
}

}  // namespace

void restore_console_mode() {
  if (changed_console != nullptr) ::SetConsoleMode(changed_console, mode_before);
}

std::optional<ConsoleEncoding> console_encoding_of_code_page(unsigned code_page) {
  if (code_page == CP_UTF8) return ConsoleEncoding::kUtf8;
  if (code_page == 932) return ConsoleEncoding::kShiftJis;
  return std::nullopt;
}

ConsoleEncoding console_encoding_of_locale() {
  // Any other code page gets the texts as the C locale does on Linux.
  return console_encoding_of_code_page(console_code_page()).value_or(ConsoleEncoding::kShiftJis);
}

std::string name_in_console_encoding(std::string_view name) {
  // On any other code page the texts are not in its encoding either, and
  // a name is shown as the program holds it.
  static const unsigned code_page = console_code_page();
  if (code_page != 932) return std::string(name);
  return from_wide(to_wide(name), code_page);
}

bool stdout_is_terminal() {
  static const bool to_terminal = terminal_output() != nullptr;
  return to_terminal;
}

size_t terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!::GetConsoleScreenBufferInfo(out, &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

namespace {

bool console_stopped = false;

}  // namespace

void write_to_console(std::string_view text) {
  if (console_stopped) return;
  static const StandardStream out = standard_stream(STD_OUTPUT_HANDLE);
  if (out.is_console) {
    if (!write_whole(out, text)) console_stopped = true;
    return;
  }
  // A file or a pipe gets whole buffers of the C runtime's stream.
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written != text.size() || std::ferror(stdout)) console_stopped = true;
}

bool write_to_stdout_now(std::string_view text) {
  static const StandardStream out = standard_stream(STD_OUTPUT_HANDLE);
  return std::fflush(stdout) == 0 && write_whole(out, text);
}

void write_to_stderr(std::string_view text) {
  // Never buffered: the order of the messages and the progress is the
  // order of the writes, and a killed run has shown all it wrote.
  static const StandardStream err = standard_stream(STD_ERROR_HANDLE);
  write_whole(err, text);
}

ManualForm installed_manual_form() { return ManualForm::kHtmlBesideProgram; }

}  // namespace termsift
