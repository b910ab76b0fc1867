#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace termsift {

namespace {

bool names_utf8(const char* codeset) {
  return ::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0;
}

// The encoding that the name of the user's locale says, as in
// "ja_JP.UTF-8@variant"; read in place, allocating nothing.
ConsoleEncoding encoding_of_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name == nullptr || *name == '\0') continue;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return ConsoleEncoding::kShiftJis;
    char codeset[16];
    size_t length = 0;
    for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
      if (length + 1 == sizeof codeset) return ConsoleEncoding::kShiftJis;
      codeset[length++] = *p;
    }
    codeset[length] = '\0';
    return names_utf8(codeset) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
  }
  return ConsoleEncoding::kShiftJis;
}

}  // namespace

ConsoleEncoding console_encoding_of_locale() {
  // A locale object of its own answers as setlocale(LC_ALL, "") and
  // nl_langinfo(CODESET) would, without changing the process's locale.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    // A server often lacks the locale its users' terminals are set to, and
    // a tight memory limit may leave no room for the character tables of
    // one that is installed (the failure says no more than for a missing
    // one): the name still tells what the terminal shows.
    return encoding_of_locale_name();
  }
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr && names_utf8(codeset);
  ::freelocale(user);
  return utf8 ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
}

std::string name_in_console_encoding(std::string_view name) { return std::string(name); }

bool stdout_is_terminal() {
  static const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  return to_terminal;
}

size_t terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(columns, &end, 10);
  return end != columns && *end == '\0' && value < 10000 ? value : 0;
}

namespace {

bool console_stopped = false;

}  // namespace

void write_to_console(std::string_view text) {
  if (console_stopped) return;
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (stdout_is_terminal()) std::fflush(stdout);
  if (written != text.size() || std::ferror(stdout)) console_stopped = true;
}

bool write_to_stdout_now(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void write_to_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

ManualForm installed_manual_form() { return ManualForm::kManualPage; }

}  // namespace termsift
