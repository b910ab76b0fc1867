/*
 * Both functions leave by throwing FatalError; write_failed takes its text through fatal_error
 * except for EPIPE, whose text stays empty.
 */
#include "base/fatal_error.h"

#include <cerrno>

namespace termsift {

void fatal_error(Message message, std::string_view argument) {
  throw FatalError(format_message(message, argument), kExitFatal);
}

void write_failed(std::string_view path, int error_number) {
  if (error_number == EPIPE) throw FatalError("", kExitFatal, FatalError::Ending::kBrokenPipe);
  fatal_error(Message::kDiskFull, path);
}

}  // namespace termsift
