// What both sides of the console share: the progress display's writes and
// the messages, which the C library's stdout and stderr carry on either
// system.
#include "platform/console.h"

#include <cstdio>

namespace termsift {

namespace {

bool console_stopped = false;

}  // namespace

void write_to_console(std::string_view text) {
  if (console_stopped) return;
  const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (stdout_is_terminal()) std::fflush(stdout);
  if (written != text.size() || std::ferror(stdout)) console_stopped = true;
}

void write_to_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace termsift
