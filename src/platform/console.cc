#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include <unistd.h>

namespace termsift {

void show_progress(const char* format, ...) {
  static const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  if (to_terminal) std::fflush(stdout);
}

}  // namespace termsift
