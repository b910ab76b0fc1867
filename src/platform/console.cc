#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace termsift {

namespace {

bool console_stopped = false;

bool names_utf8(const char* codeset) {
  return ::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0;
}

// The codeset part of a locale name, "language_TERRITORY.codeset@modifier",
// as the C library would read it: for a name it cannot load.
bool locale_name_says_utf8(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1);
  codeset.erase(std::min(codeset.find('@'), codeset.size()));
  return names_utf8(codeset.c_str());
}

// The name LC_CTYPE takes from the environment: LC_ALL, LC_CTYPE, LANG, the
// first that is set and not empty.
const char* ctype_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

}  // namespace

ConsoleEncoding console_encoding_of_locale() {
  // A locale object of its own answers as setlocale(LC_ALL, "") and
  // nl_langinfo(CODESET) would, without changing the process's locale.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    // A server often lacks the locale its users' terminals are set to; the
    // name still tells what the terminal shows.
    const char* name = ctype_locale_name();
    return name != nullptr && locale_name_says_utf8(name) ? ConsoleEncoding::kUtf8
                                                          : ConsoleEncoding::kShiftJis;
  }
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr && names_utf8(codeset);
  ::freelocale(user);
  return utf8 ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
}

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

void write_to_console(std::string_view text) {
  if (console_stopped) return;
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (stdout_is_terminal()) std::fflush(stdout);
  if (written != text.size() || std::ferror(stdout)) console_stopped = true;
}

}  // namespace termsift
