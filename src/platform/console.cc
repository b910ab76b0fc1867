#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace termsift {

namespace {

bool progress_stopped = false;

bool is_utf8_name(const char* codeset) {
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
    return is_utf8_name(codeset) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
  }
  return ConsoleEncoding::kShiftJis;
}

// True when the address space has room for the tables of a locale.
bool has_room_for_a_locale() {
  constexpr size_t kLocaleTables = 1 << 20;
  void* probe = ::mmap(nullptr, kLocaleTables, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, kLocaleTables);
  return true;
}

}  // namespace

ConsoleEncoding console_encoding_of_locale() {
  // A locale object of its own answers as setlocale(LC_ALL, "") and
  // nl_langinfo(CODESET) would, without changing the process's locale.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    // A locale that is not installed is C. But loading one maps its
    // character tables, some hundred KiB, which a tight memory limit may
    // not leave room for, and the failure then says no more than for a
    // locale that is missing: when not even that much could be mapped, the
    // locale's name tells, so that the limit does not change the console's
    // texts.
    return has_room_for_a_locale() ? ConsoleEncoding::kShiftJis : encoding_of_locale_name();
  }
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr && is_utf8_name(codeset);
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
