#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

namespace termsift {

namespace {

bool progress_stopped = false;

}  // namespace

ConsoleEncoding console_encoding_of_locale() {
  // A locale object of its own answers as setlocale(LC_ALL, "") and
  // nl_langinfo(CODESET) would, without changing the process's locale.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return ConsoleEncoding::kShiftJis;
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr &&
                    (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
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
