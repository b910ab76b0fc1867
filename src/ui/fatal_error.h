// The program's one way of ending on an error: an exception that main turns
// into a text on standard error and an exit status.
#ifndef TERMSIFT_UI_FATAL_ERROR_H_
#define TERMSIFT_UI_FATAL_ERROR_H_

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "ui/exit_status.h"
#include "ui/messages.h"

namespace termsift {

// Thrown to end the program: main writes `text` to standard error and
// returns `status`. Unwinding flushes and closes every open file, and the
// driver's clean-up (no output left from a failed run) applies on the way.
class FatalError : public std::exception {
 public:
  // How the program ends once the error has unwound the run.
  enum class Ending {
    kStatus,      // `text` on standard error, then the exit status
    kBrokenPipe,  // nothing shown: the clean-up, then the end by SIGPIPE
  };

  FatalError(std::string text, int status, Ending ending = Ending::kStatus)
      : text_(std::move(text)), status_(status), ending_(ending) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }
  int status() const { return status_; }
  Ending ending() const { return ending_; }

 private:
  std::string text_;
  int status_;
  Ending ending_;
};

// Throws the message, formatted with `argument`, with status kExitFatal.
[[noreturn]] void fatal_error(Message message, std::string_view argument = {});

// Why a file operation failed, as far as the message it gets is concerned
// (the platform tells it from its error number: file_system.h).
enum class FailureCause {
  kNoRoom,            // the disk or the quota is full, or the file size limit reached
  kTooManyOpenFiles,  // the process or the system has no descriptor left
  kBrokenPipe,        // the reader of a pipe or FIFO has gone
  kOther,             // an I/O error, a refusal, anything else
};

// Throws the message for an operation on `path` that failed for `cause`:
// disk full, too many open files, or `otherwise`; for kBrokenPipe the
// quiet kBrokenPipe ending, as a shell expects of a writer into a closed
// pipe.
[[noreturn]] void file_failed(std::string_view path, FailureCause cause, Message otherwise);

// file_failed() for a write: an error that is not one of room, descriptors
// or a pipe is an access error.
[[noreturn]] void write_failed(std::string_view path, FailureCause cause);

}  // namespace termsift

#endif  // TERMSIFT_UI_FATAL_ERROR_H_
