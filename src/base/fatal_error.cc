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

void internal_check_failed(std::string_view condition) {
  std::string text = "Assertion failed: ";
  text.append(condition);
  text.append(", file termsift\nAbnormal program termination\n");
  throw FatalError(std::move(text), kExitInternalCheck);
}

}  // namespace termsift
