/*
 * Turns failures into thrown FatalError exceptions: write_failed goes through file_failed, which
 * picks the message by cause and throws it through fatal_error, except for a broken pipe, which
 * carries no text.
 */
#include "ui/fatal_error.h"

namespace termsift {

void fatal_error(Message message, std::string_view argument) {
  throw FatalError(format_message(message, argument), kExitFatal);
}

void file_failed(std::string_view path, FailureCause cause, Message otherwise) {
  switch (cause) {
    // No break is needed, since fatal_error never returns.
    case FailureCause::kNoRoom: fatal_error(Message::kDiskFull, path);
    case FailureCause::kTooManyOpenFiles: fatal_error(Message::kTooManyOpenFiles, path);
    case FailureCause::kBrokenPipe:
      throw FatalError("", kExitFatal, FatalError::Ending::kBrokenPipe);
    case FailureCause::kOther: break;
  }
  fatal_error(otherwise, path);
}

void write_failed(std::string_view path, FailureCause cause) {
  file_failed(path, cause, Message::kAccessError);
}

}  // namespace termsift
