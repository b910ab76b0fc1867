/*
 * Runs the throwing functions through a table of calls and compares the text and status of the
 * FatalError each one throws. Expected texts mostly come from format_message, so the test follows
 * the wording of the messages instead of repeating it.
 */
#include "ui/fatal_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace termsift {
namespace {

// What each way of ending throws: the text main writes and its status.
TEST(FatalErrorTest, EachEndCarriesItsTextAndStatus) {
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string text;
    int status;
  };
  // The cases short of room or descriptors also pass kCannotOpen, which shows that the cause wins
  // over the fallback message. The case without an argument is compared with the raw format, which
  // holds only while that format has no %s.
  const std::vector<Case> cases = {
      {"a message with its file", [] { fatal_error(Message::kDiskFull, "o.txt"); },
       format_message(Message::kDiskFull, "o.txt"), kExitFatal},
      {"a message without an argument", [] { fatal_error(Message::kOutOfMemory); },
       std::string(message_format(Message::kOutOfMemory)), kExitFatal},
      {"a file operation short of room",
       [] { file_failed("o.txt", FailureCause::kNoRoom, Message::kCannotOpen); },
       format_message(Message::kDiskFull, "o.txt"), kExitFatal},
      {"a file operation short of descriptors",
       [] { file_failed("tmp", FailureCause::kTooManyOpenFiles, Message::kCannotOpen); },
       format_message(Message::kTooManyOpenFiles, "tmp"), kExitFatal},
      {"a file operation that failed otherwise",
       [] { file_failed("o.txt", FailureCause::kOther, Message::kCannotOpen); },
       format_message(Message::kCannotOpen, "o.txt"), kExitFatal},
      {"a write whose reader has gone", [] { write_failed("o.txt", FailureCause::kBrokenPipe); },
       "", kExitFatal},
      {"a write that failed otherwise", [] { write_failed("o.txt", FailureCause::kOther); },
       format_message(Message::kAccessError, "o.txt"), kExitFatal},
  };
  for (const Case& c : cases) {
    try {
      c.end();
      // Reached only if the call threw nothing, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.name << ": returned";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.text(), c.text) << c.name;
      EXPECT_EQ(error.status(), c.status) << c.name;
    }
  }
}

}  // namespace
}  // namespace termsift
