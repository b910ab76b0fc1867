#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

namespace termsift {

namespace {

bool progress_stopped = false;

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

void show_progress(const char* format, ...) {
  if (progress_stopped) return;
  static const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stdout, format, args);
  va_end(args);
  if (to_terminal) std::fflush(stdout);
  if (written < 0 || std::ferror(stdout)) stop_progress();
}

void stop_progress() { progress_stopped = true; }

}  // namespace termsift
