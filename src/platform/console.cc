#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include <unistd.h>

namespace termsift {

namespace {

bool progress_stopped = false;

}  // namespace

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
