#include "platform/console.h"

#include <cstdio>
#include <optional>

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace termsift {

namespace {

// Standard output's console, with virtual-terminal sequences turned on;
// nothing for a file, a pipe, or a console that has no such sequences
// (which then gets the plain lines of a file).
HANDLE terminal_output() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
    return nullptr;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
      ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return out;
  }
  return nullptr;
}

}  // namespace

std::optional<ConsoleEncoding> console_encoding_of_code_page(unsigned code_page) {
  if (code_page == CP_UTF8) return ConsoleEncoding::kUtf8;
  if (code_page == 932) return ConsoleEncoding::kShiftJis;
  return std::nullopt;
}

ConsoleEncoding console_encoding_of_locale() {
  // Any other code page gets the texts as the C locale does on Linux.
  return console_encoding_of_code_page(console_code_page()).value_or(ConsoleEncoding::kShiftJis);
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

}  // namespace termsift
