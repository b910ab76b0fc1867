#include "base/fatal_error.h"

namespace termsift {

void fatal_error(Message message, std::string_view argument) {
  throw FatalError(format_message(message, argument), kExitFatal);
}

void internal_check_failed(std::string_view condition) {
  std::string text = "Assertion failed: ";
  text.append(condition);
  text.append(", file termsift\nAbnormal program termination\n");
  throw FatalError(std::move(text), kExitInternalCheck);
}

}  // namespace termsift
