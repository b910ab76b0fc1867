// The program's fixed texts and its one way of ending on an error.
#ifndef TERMSIFT_DRIVER_MESSAGES_H_
#define TERMSIFT_DRIVER_MESSAGES_H_

#include <exception>
#include <string>
#include <string_view>

namespace termsift {

// The message table, in its order.
enum class Message {
  msg_cannot_open,
  msg_access_error,
  msg_bad_file_spec,
  msg_disk_full,
  msg_out_of_memory,
  msg_too_many_files,
  msg_file_not_found,
  // Refusal of a command line whose output would overwrite one of its inputs.
  msg_output_is_input,
};

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInternalCheck = 3;

// Shift-JIS texts.
std::string_view banner_text();
std::string_view usage_text();
std::string_view message_format(Message message);

// The message with its "%s" replaced by `argument` (taken as bytes, never as
// a format).
std::string format_message(Message message, std::string_view argument = {});

// Thrown to end the program: main writes `text` to standard error and
// returns `status`. Unwinding flushes and closes every open file.
class FatalError : public std::exception {
 public:
  FatalError(std::string text, int status)
      : text_(std::move(text)), status_(status) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }
  int status() const { return status_; }

 private:
  std::string text_;
  int status_;
};

[[noreturn]] void fatal_error(Message message, std::string_view argument = {});

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_MESSAGES_H_
